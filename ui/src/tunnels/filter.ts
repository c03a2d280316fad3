import { splitHostPort, type TunnelEntry } from './entries'

export type TypeFilter = 'all' | 'tcp' | 'udp'

function port(text: string): number | undefined {
  const value = Number.parseInt(text, 10)
  return Number.isNaN(value) ? undefined : value
}

function remotePortOf(entry: TunnelEntry): number | undefined {
  if (entry.remotePort !== undefined && entry.remotePort !== null && String(entry.remotePort) !== '')
    return Number(entry.remotePort)
  return entry.remote.includes(':') ? port(splitHostPort(entry.remote).port) : undefined
}

// The entries of the chosen type that match the search text: in the id,
// name or addresses, or, for a number, as the local or remote port.
export function filterEntries(entries: TunnelEntry[], search: string, type: TypeFilter): TunnelEntry[] {
  const ofType = type === 'all' ? entries : entries.filter((entry) => entry.type.toLowerCase() === type)
  const text = search.trim().toLowerCase()
  if (text === '') return ofType
  const number = Number(text)
  const asNumber = Number.isFinite(number) ? number : undefined
  return ofType.filter((entry) => {
    if (
      String(entry.id).includes(text) ||
      entry.name.toLowerCase().includes(text) ||
      entry.local.includes(text) ||
      entry.remote.includes(text)
    )
      return true
    if (asNumber === undefined) return false
    return port(splitHostPort(entry.local).port) === asNumber || remotePortOf(entry) === asNumber
  })
}
