import type { TunnelRecord } from './entries'

// What the details of one tunnel show, block by block. A piece with `copy`
// is a button that copies that text.
export interface InfoPiece {
  text: string
  copy?: string
  tooltip?: string
}

export interface InfoRow {
  label: string
  note?: string
  lines: InfoPiece[][]
}

export interface TunnelInformation {
  summary: Array<{ label: string; value: string }>
  rows: InfoRow[]
}

const PORT_TYPES = new Set(['tcp', 'udp'])

// The bound domains: the domain text read as a JSON list; anything else
// counts as none.
export function boundDomains(domain: string): string[] {
  try {
    const value = JSON.parse(domain)
    return Array.isArray(value) ? value.map(String) : []
  } catch {
    return []
  }
}

export function tunnelInformation(record: TunnelRecord): TunnelInformation {
  const type = record.proxyType.toLowerCase()
  const port = Number(record.remotePort)
  const portType = PORT_TYPES.has(type)
  const summary = [
    { label: 'ID', value: String(record.id) },
    { label: '映射对象', value: `${record.proxyType.toUpperCase()} ${record.localIp}:${record.localPort}` },
    { label: '节点', value: ` #${record.nid ?? ''} ${record.friendlyNode}` },
  ]
  if (!portType && port > 0) summary.push({ label: '远程端口', value: String(record.remotePort) })

  const rows: InfoRow[] = []
  const link = (address: string): InfoPiece => ({ text: address, copy: address, tooltip: '点击复制链接' })
  if (portType) {
    const lines: InfoPiece[][] = [[link(record.connectAddress)]]
    const below: InfoPiece[] = []
    if (record.nodeHostname)
      below.push({ text: `${record.nodeHostname} (CNAME) `, copy: record.nodeHostname, tooltip: '点击复制CNAME地址' })
    if (port > 0) below.push({ text: ` 远程端口: ${record.remotePort}` })
    if (below.length > 0) lines.push(below)
    rows.push({ label: '链接地址', lines })
  } else {
    const withPort = (type === 'http' || type === 'https') && port > 0 && port !== 80 && port !== 443
    // A domain text that lists no domain counts as empty, so the address
    // is shown rather than an empty list.
    const domains = boundDomains(record.domain)
    if (domains.length === 0) {
      const lines: InfoPiece[][] = [[link(record.connectAddress)]]
      if (withPort) {
        const address = `${record.connectAddress}:${record.remotePort}`
        lines.push([{ text: address, copy: address, tooltip: '点击复制带端口的链接' }])
      }
      rows.push({ label: '链接地址', lines })
    } else {
      rows.push({
        label: '绑定域名',
        lines: domains.map((domain) => {
          const line: InfoPiece[] = [{ text: domain, copy: domain, tooltip: '点击复制域名' }]
          if (withPort) {
            const address = `${domain}:${record.remotePort}`
            line.push({ text: address, copy: address, tooltip: '点击复制带端口的域名' })
          }
          return line
        }),
      })
      if (record.nodeHostname)
        rows.push({
          label: 'CNAME地址',
          lines: [[{ text: record.nodeHostname, copy: record.nodeHostname, tooltip: '点击复制CNAME地址' }]],
        })
    }
  }
  if (record.extAddress.length > 0)
    rows.push({
      label: '扩展地址',
      note: ' (如果您不知道这是什么意思, 请忽略它) ',
      lines: record.extAddress.map((address) => [{ text: address, copy: address, tooltip: '点击复制扩展地址' }]),
    })
  return { summary, rows }
}
