import { ALL } from './logBook'
import { htmlToText } from './html'

export interface TunnelOption {
  label: string
  value: string
}

const isLink = (id: string) => id.startsWith('link-')

// "全部日志" first, then tunnels with numeric ids in ascending order, then
// the others in the order they first appeared.
export function tunnelOptions(ids: Iterable<string>): TunnelOption[] {
  const numeric: string[] = []
  const other: string[] = []
  for (const id of ids) {
    if (id === ALL) continue
    ;(/^\d+$/.test(id) ? numeric : other).push(id)
  }
  numeric.sort((a, b) => Number(a) - Number(b))
  return [
    { label: '全部日志', value: ALL },
    ...[...numeric, ...other].map((id) => ({ label: `${isLink(id) ? '快速隧道 ' : '隧道 '}${id}`, value: id })),
  ]
}

// Rows of the log area for a window's inner height.
export function logRows(innerHeight: number): number {
  return Math.max(23, Math.floor((innerHeight - 300) / 16))
}

// The lines of one index set as the view shows them.
export function displayedLines(lines: string[]): string[] {
  return lines.map((line) => line.trim())
}

// "2024-05-06T03-04-05" of an instant, in UTC.
export function exportStamp(now: Date): string {
  return now.toISOString().slice(0, 19).replace(/[:.]/g, '-')
}

export function exportFileName(scope: string, now: Date): string {
  return scope === ALL
    ? `pelmora-dkz-logs-${exportStamp(now)}.txt`
    : `pelmora-dkz-logs-tunnel-#${scope}-${exportStamp(now)}.txt`
}

export interface ExportFacts {
  version: string
  build: string
  platform: string
  userAgent: string
  scope: string
  now: Date
}

// The exported file: a header, then the shown log as plain text.
export function exportText(facts: ExportFacts, shownHtml: string): string {
  const body = htmlToText(shownHtml)
  const count = body.split('\n').filter((line) => line.trim() !== '').length
  const scope =
    facts.scope === ALL ? '全部隧道' : isLink(facts.scope) ? `快速隧道 #${facts.scope}` : `隧道 #${facts.scope}`
  const header = [
    'Pelmora 跨平台启动器 日志文件',
    `DKZ版本: Beta v${facts.version} 构建号：${facts.build}`,
    `生成时间: ${facts.now.toISOString()}`,
    `平台: ${facts.platform}`,
    `用户代理: ${facts.userAgent}`,
    `日志范围: ${scope}`,
    `日志条目数: ${count}`,
    '='.repeat(80),
  ]
    .map((line) => line + '\n')
    .join('')
  return `${header}\n${body}`
}
