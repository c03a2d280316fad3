import { invoke, listen, type UnlistenFn } from './core'

// Opens an address in the system's browser (or mail program).
export function openUrl(url: string): Promise<null> {
  return invoke('plugin:opener|open_url', { url })
}

export function revealItemInDir(path: string): Promise<null> {
  return invoke('plugin:opener|reveal_item_in_dir', { path })
}

export function notify(options: { title: string; body?: string }): Promise<null> {
  return invoke('plugin:notification|notify', { options })
}

export type NotificationPermission = 'granted' | 'denied' | 'default' | 'prompt' | 'prompt-with-rationale'

export const notificationPermission = {
  isGranted: () => invoke<boolean>('plugin:notification|is_permission_granted'),
  request: () => invoke<NotificationPermission>('plugin:notification|request_permission'),
  state: () => invoke<NotificationPermission>('plugin:notification|permission_state'),
}

export const deepLink = {
  // The links the launcher was started with, or null.
  getCurrent: () => invoke<string[] | null>('plugin:deep-link|get_current'),
  // Whether the system hands links of the scheme to this launcher.
  isRegistered: (protocol = 'pelmora') => invoke<boolean>('plugin:deep-link|is_registered', { protocol }),
  onOpenUrl: (handler: (urls: string[]) => void): Promise<UnlistenFn> =>
    listen<string[]>('deep-link://new-url', (urls) => handler(urls)),
}

export const paths = {
  // One of the shell's named folders ("AppData", "AppLocalData", ...).
  resolveDirectory: (directory: string) => invoke<string>('plugin:path|resolve_directory', { directory }),
  join: (...parts: string[]) => invoke<string>('plugin:path|join', { paths: parts }),
}

export const files = {
  mkdir: (path: string, options: { recursive?: boolean } = {}) => invoke<null>('plugin:fs|mkdir', { path, options }),
  exists: (path: string) => invoke<boolean>('plugin:fs|exists', { path }),
  remove: (path: string, options: { recursive?: boolean } = {}) => invoke<null>('plugin:fs|remove', { path, options }),
  readTextFile: (path: string) => invoke<string>('plugin:fs|read_text_file', { path }),
  writeTextFile: (path: string, data: string) => invoke<null>('plugin:fs|write_text_file', { path, data }),
  // Bytes travel as base64 text.
  writeFile: (path: string, data: Uint8Array) => invoke<null>('plugin:fs|write_file', { path, data: toBase64(data) }),
  readFile: async (path: string) => fromBase64(await invoke<string>('plugin:fs|read_file', { path })),
}

export interface HttpAnswer {
  status: number
  headers: Array<[string, string]>
  body: string
  url: string
}

// A request through the shell's HTTP plugin (outside the page's own origin
// rules, inside the plugin's allowed addresses).
export function httpFetch(
  url: string,
  init: { method?: string; headers?: Record<string, string>; body?: string } = {},
): Promise<HttpAnswer> {
  const args: Record<string, unknown> = { url, method: init.method ?? 'GET', headers: Object.entries(init.headers ?? {}) }
  if (init.body !== undefined) args.body = init.body
  return invoke<HttpAnswer>('plugin:http|fetch', args)
}

// Bytes as base64 text and back; fromCharCode takes them in pieces, since
// one call takes only so many arguments.
function toBase64(bytes: Uint8Array): string {
  let text = ''
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(text)
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text)
  const bytes = new Uint8Array(raw.length)
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i)
  return bytes
}

// The address under which the web view shows a local file: the asset
// protocol's own scheme, or on Windows, whose engine answers requests of
// its own schemes only, the protocol's plain-HTTP form on its own host name.
export function assetAddress(absolutePath: string, onWindows: boolean): string {
  return `${onWindows ? 'http://asset.localhost/' : 'asset://localhost/'}${encodeURIComponent(absolutePath)}`
}

export function runsOnWindows(): boolean {
  return (navigator.platform ?? '').startsWith('Win') || (navigator.userAgent ?? '').includes('Windows')
}

export function assetUrl(absolutePath: string): string {
  return assetAddress(absolutePath, runsOnWindows())
}
