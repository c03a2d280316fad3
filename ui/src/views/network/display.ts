import type { ServiceEntry } from './services'
import { checkPort } from './portCheck'
import { maskHost, maskIp } from './masking'

export type RowIcon = 'spinner' | 'alert' | 'check' | 'close' | 'circle'

export interface RowState {
  icon: RowIcon
  text: string
  color: string
  iconColor: string
}

const SLOW_MS = 500

const row = (icon: RowIcon, text: string, color: string, iconColor = color): RowState => ({ icon, text, color, iconColor })

// What a service row shows at its right.
export function serviceRow(entry: Pick<ServiceEntry, 'checking' | 'status' | 'error' | 'latency'>): RowState {
  if (entry.checking) return row('spinner', '测试中...', '#999')
  if (entry.status === true) {
    if (entry.latency === null) return row('check', ' 已连接 ', '#266e48')
    const text = ` 已连接，延迟 ${entry.latency}ms `
    return entry.latency > SLOW_MS ? row('alert', text, '#cc8800') : row('check', text, '#266e48')
  }
  if (entry.status === false) return row('close', entry.error || '无法访问', '#d03050')
  return row('circle', '待检测', '#999', '#ccc')
}

export type NodeOption = {
  label: string
  value: number | string
}

export interface NodeEntry {
  id: number | string
  name: string
  hostname: string
  // Null for a node that names no usable port: the field stays empty.
  port: number | null
  status: unknown
  description: string
}

// A node of getNodeList reduced to what the view uses.
function nodePort(value: unknown): number | null {
  const port = checkPort(value)
  return port.ok ? port.port : null
}

export function toNodeEntry(node: Record<string, unknown>): NodeEntry {
  return {
    id: node.id as number | string,
    name: String(node.name ?? ''),
    hostname: String(node.hostname ?? ''),
    port: nodePort(node.port),
    status: node.status,
    description: String(node.description ?? ''),
  }
}

export function nodeOption(node: NodeEntry): NodeOption {
  return { label: `#${node.id} ${node.name} (${maskHost(node.hostname)})`, value: node.id }
}

// The IP lookup's answer { ret, data: { ip, location } } as the view keeps it.
export type IpLookup = { kind: 'found'; ip: string; location: string[] } | { kind: 'text'; text: string }

export function readIpLookup(answer: unknown): IpLookup {
  const value = answer as { ret?: unknown; data?: { ip?: unknown; location?: unknown } } | null
  if (value?.ret === 'ok') {
    const location = Array.isArray(value.data?.location) ? value.data.location.map(String) : []
    return { kind: 'found', ip: String(value.data?.ip ?? ''), location }
  }
  return { kind: 'text', text: JSON.stringify(answer) }
}

export function ipInfoText(lookup: IpLookup | null, fullAddress: boolean): string {
  if (!lookup) return ''
  if (lookup.kind === 'text') return lookup.text
  return `${fullAddress ? lookup.ip : maskIp(lookup.ip)} (${lookup.location.join(' ')}) `
}

export function dohText(enabled: boolean | null, address: string | null): string {
  return enabled ? `已启用 DoH (${address ?? ''})` : '未启用 DoH'
}

export function forceTlsText(enabled: boolean | null): string {
  return enabled ? '已启用 Force TLS' : '未启用 Force TLS'
}

export function launcherVersionText(version: string, build: string): string {
  return `Beta v${version} / ${build}`
}
