// Which tunnel a stored log line belongs to, read back from its text.

export interface ParsedLine {
  // The line without its leading "[hh:mm:ss] ".
  rest: string
  tunnelId: string | null
  system: boolean
}

const TIMESTAMP = /^\[\d{1,2}:\d{1,2}:\d{1,2}\]\s*/
const ID = '(\\d+|link-[A-Za-z0-9_-]+)'
const TUNNEL_TAG = new RegExp(`^\\[(?:<span[^>]*>)?隧道\\s+${ID}(?:<\\/span>)?\\]`)
const TUNNEL_MENTION = new RegExp(`隧道\\s+#?${ID}`)

export function parseLogText(line: string): ParsedLine {
  const rest = line.replace(TIMESTAMP, '')
  if (rest.startsWith('[系统]')) return { rest, tunnelId: null, system: true }
  const tagged = TUNNEL_TAG.exec(rest)
  if (tagged) return { rest, tunnelId: tagged[1], system: false }
  const mentioned = TUNNEL_MENTION.exec(rest)
  return { rest, tunnelId: mentioned ? mentioned[1] : null, system: false }
}
