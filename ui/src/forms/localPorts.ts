// The local-port picker: the machine's listening ports from get_local_ports.

export interface PortEntry {
  port: number
  pid: number | null
  process: string | null
  type: 'TCP' | 'UDP'
}

export interface LocalPortList {
  tcp?: Array<{ port: number; pid?: number | null; process?: string | null }>
  udp?: Array<{ port: number; pid?: number | null; process?: string | null }>
}

const BASE_SYSTEM_SERVICES = [
  'system', 'svchost', 'services', 'idle', 'init', 'systemd', 'launchd', 'root', 'spoolsv', 'lsass',
  'kernel_task', 'kthreadd', 'kworker', 'rcu_sched', 'rcu_bh', 'migration', 'watchdog', 'kswapd', 'bioset', 'cpuhp',
]
export const SYSTEM_SERVICES: string[] = [...BASE_SYSTEM_SERVICES, ...Array.from({ length: 256 }, (_, i) => `cpuhp/${i}`)]

export type PortTypeFilter = '全部' | 'TCP' | 'UDP'

export function portEntries(list: LocalPortList | null | undefined): PortEntry[] {
  const entries = (items: LocalPortList['tcp'], type: PortEntry['type']) =>
    (items ?? []).map((item) => ({ port: item.port, pid: item.pid ?? null, process: item.process ?? null, type }))
  return [...entries(list?.tcp, 'TCP'), ...entries(list?.udp, 'UDP')]
}

function isSystemService(process: string | null): boolean {
  if (!process) return true
  const name = process.toLowerCase()
  return SYSTEM_SERVICES.some((service) => name === service || name.startsWith(service + ' ') || name.includes(service + '.exe'))
}

export function shownPorts(
  entries: PortEntry[],
  options: { type: PortTypeFilter; hideSystem: boolean; search: string },
): PortEntry[] {
  const search = options.search.trim().toLowerCase()
  const seen = new Set<string>()
  return entries.filter((entry) => {
    if (options.type !== '全部' && entry.type !== options.type) return false
    if (options.hideSystem && isSystemService(entry.process)) return false
    if (
      search &&
      ![String(entry.port), (entry.process ?? '').toLowerCase(), entry.type.toLowerCase(), String(entry.pid ?? '')].some((field) =>
        field.includes(search),
      )
    )
      return false
    const key = `${entry.type}|${entry.port}|${entry.pid}|${entry.process}`
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}
