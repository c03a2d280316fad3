// Links of the launcher's scheme: "pelmora://<action>?<query>". Any web
// page can open one, so every part of it is outside input.

export const LINK_SCHEME = 'pelmora'

export interface Link {
  action: string
  params: URLSearchParams
}

export function parseLink(text: unknown): Link | null {
  if (typeof text !== 'string') return null
  let url: URL
  try {
    url = new URL(text)
  } catch {
    return null
  }
  if (url.protocol !== `${LINK_SCHEME}:`) return null
  const rest = text.slice(text.indexOf(':') + 1).replace(/^\/\//, '')
  const action = rest.split(/[/?#]/, 1)[0]
  if (action === '') return null
  return { action, params: url.searchParams }
}

export interface QuickStart {
  user: string
  proxy: string
  remote: string
  name: string
}

const TUNNEL_ID = /^[A-Za-z0-9_-]+$/

// The four parameters of a quick-start link, or null when one is missing or
// the tunnel id is not an id (it names an event and a log).
export function quickStartOf(params: URLSearchParams): QuickStart | null {
  const value = (key: string) => params.get(key) ?? ''
  const start = { user: value('user'), proxy: value('proxy'), remote: value('remote'), name: value('name') }
  if (!start.user || !start.proxy || !start.remote || !start.name) return null
  if (!TUNNEL_ID.test(start.proxy)) return null
  return start
}

// A quick start runs without asking only for the signed-in user's own
// token; any other link was made by someone else and asks first.
export function quickStartNeedsConfirmation(linkUser: string, signedInToken: string | undefined | null): boolean {
  return !signedInToken || linkUser !== signedInToken
}

// The link for logs: the user's token is masked.
export function linkForLog(text: string): string {
  return text.replace(/([?&]user=)[^&#]*/gi, '$1***')
}

// "/oauth_callback?code=<code>", the code encoded.
export function loginRoute(code: string): string {
  return `/oauth_callback?code=${encodeURIComponent(code)}`
}

// The log line of a quick start that reports success, or the failure that
// a line holding "启动失败" reports.
const SUCCESS = [/start.*success/i, /启动成功/, /隧道.*启动成功/i, /success for proxy/i, /proxy.*start.*success/i]

export function isSuccessLine(line: string): boolean {
  return SUCCESS.some((pattern) => pattern.test(line))
}

export function failureOfLine(line: string): string | null {
  if (!line.includes('启动失败')) return null
  return /启动失败:\s*(.+)/.exec(line)?.[1] ?? line
}
