// The tunnels of the account as the list shows them, built from the
// service's `getUserProxies` elements, and the record in the service's own
// names that the menu, the details and the edit form take.

export type RunStatus = 'stopped' | 'starting' | 'running'

// One element of `list` in the `getUserProxies` answer.
export interface ServiceTunnel {
  id: number
  proxyName?: string
  proxyType?: string
  friendlyNode?: string
  nid?: number
  localIp?: string
  localPort?: number | string
  connectAddress?: string
  remotePort?: number | null
  status?: boolean
  online?: boolean
  useCompression?: boolean
  useEncryption?: boolean
  domain?: string
  custom?: string
  autoTls?: string
  forceHttps?: boolean
  proxyProtocolVersion?: string | boolean
  extAddress?: unknown
  nodeHostname?: string
  [member: string]: unknown
}

export interface TunnelEntry {
  id: number
  name: string
  type: string
  node: string
  nodeId: number | undefined
  local: string
  remote: string
  status: RunStatus
  apiStatus: boolean
  apiOnline: boolean
  useCompression?: boolean
  useEncryption?: boolean
  domain?: string
  remotePort?: number | null
  custom?: string
  autoTls?: string
  forceHttps?: boolean
  proxyProtocolVersion?: string | boolean
  extAddress?: unknown
  nodeHostname?: string
}

// The record handed to the menu, the details and the edit form. The two
// time stamps are plain numbers: the record is sent as JSON.
export interface TunnelRecord {
  id: number
  proxyName: string
  proxyType: string
  friendlyNode: string
  localIp: string
  localPort: number
  nid: number | undefined
  connectAddress: string
  remotePort: number
  status: boolean
  online: boolean
  useCompression: boolean
  useEncryption: boolean
  domain: string
  custom: string
  autoTls: string
  forceHttps: boolean
  proxyProtocolVersion: string | boolean
  extAddress: string[]
  nodeHostname: string
  lastLogin: number
  lastupdate: number
}

const WEB_TYPES = new Set(['http', 'https'])

// The address a client connects to: a port tunnel whose address names no
// port gets the remote port appended.
export function remoteAddress(type: string | undefined, connectAddress: string | undefined, remotePort: unknown): string {
  const address = connectAddress ?? ''
  if (WEB_TYPES.has(String(type ?? '').toLowerCase())) return address
  if (address.includes(':') || remotePort === undefined || remotePort === null || remotePort === '') return address
  return `${address}:${remotePort}`
}

export function toEntry(tunnel: ServiceTunnel): TunnelEntry {
  return {
    id: Number(tunnel.id),
    name: tunnel.proxyName ?? '',
    type: tunnel.proxyType ?? '',
    node: tunnel.friendlyNode ?? '',
    nodeId: tunnel.nid,
    local: `${tunnel.localIp ?? ''}:${tunnel.localPort ?? ''}`,
    remote: remoteAddress(tunnel.proxyType, tunnel.connectAddress, tunnel.remotePort),
    status: 'stopped',
    apiStatus: tunnel.status === true,
    apiOnline: tunnel.online === true,
    useCompression: tunnel.useCompression,
    useEncryption: tunnel.useEncryption,
    domain: tunnel.domain,
    remotePort: tunnel.remotePort,
    custom: tunnel.custom,
    autoTls: tunnel.autoTls,
    forceHttps: tunnel.forceHttps,
    proxyProtocolVersion: tunnel.proxyProtocolVersion,
    extAddress: tunnel.extAddress,
    nodeHostname: tunnel.nodeHostname,
  }
}

// The entries of a `getUserProxies` list, sorted by id.
export function toEntries(list: unknown): TunnelEntry[] {
  if (!Array.isArray(list)) return []
  return list
    .filter((item): item is ServiceTunnel => item !== null && typeof item === 'object')
    .map(toEntry)
    .sort((a, b) => a.id - b.id)
}

// Address and port of "address:port"; the port follows the last colon, so
// an IPv6 address keeps its own colons.
export function splitHostPort(text: string): { host: string; port: string } {
  const colon = text.lastIndexOf(':')
  if (colon < 0) return { host: text, port: '' }
  return { host: text.slice(0, colon), port: text.slice(colon + 1) }
}

export function toRecord(entry: TunnelEntry): TunnelRecord {
  const { host, port } = splitHostPort(entry.local)
  return {
    id: entry.id,
    proxyName: entry.name,
    proxyType: entry.type,
    friendlyNode: entry.node,
    localIp: host,
    localPort: Number.parseInt(port, 10),
    nid: entry.nodeId,
    connectAddress: entry.remote,
    remotePort: Number(entry.remotePort) || -1,
    status: entry.apiStatus,
    online: entry.apiOnline,
    useCompression: entry.useCompression || false,
    useEncryption: entry.useEncryption || false,
    domain: entry.domain || '[]',
    custom: entry.custom || '',
    autoTls: entry.autoTls || 'false',
    forceHttps: entry.forceHttps || false,
    proxyProtocolVersion: entry.proxyProtocolVersion || false,
    extAddress: Array.isArray(entry.extAddress) && entry.extAddress.length > 0 ? entry.extAddress.map(String) : [],
    nodeHostname: entry.nodeHostname || '',
    lastLogin: 0,
    lastupdate: 0,
  }
}

// Whether the entry can be run here: it runs here already, or it is enabled
// on the service and no client of it is connected from elsewhere.
export function canRun(entry: TunnelEntry): boolean {
  return entry.status === 'running' || (entry.apiStatus === true && entry.apiOnline === false)
}

// Why the run switch is disabled, or '' when it is not.
export function switchTooltip(entry: TunnelEntry): string {
  if (canRun(entry)) return ''
  if (entry.apiStatus !== true) return '隧道已被禁用'
  if (entry.apiOnline === true) return '隧道已在其它地方启动'
  return ''
}

const TYPE_TAGS: Record<string, 'success' | 'warning' | 'info' | 'primary'> = {
  tcp: 'success',
  udp: 'warning',
  http: 'info',
  https: 'primary',
}

export function typeTag(type: string): 'success' | 'warning' | 'info' | 'primary' | 'default' {
  return TYPE_TAGS[type.toLowerCase()] ?? 'default'
}

// The first non-empty line of an address (lines trimmed), or the address.
export function firstLine(text: string): string {
  return (
    text
      .split(/\r?\n/)
      .map((line) => line.trim())
      .find((line) => line !== '') ?? text
  )
}
