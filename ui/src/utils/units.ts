// Units of the account summary, as the service counts them.

function amount(value: unknown): number {
  const number = typeof value === 'number' ? value : Number(value)
  return Number.isFinite(number) ? number : 0
}

// A bandwidth limit of the service (KiB/s... as it sends it) in Mbps: the
// limit × 8 ÷ 1024 with every decimal of the quotient ("10", "7.8125").
export function mbps(limit: unknown): string {
  return String((amount(limit) * 8) / 1024)
}

// "10 Mbps / 7.8125 Mbps " (upload, then download, a blank at the end).
export function bandwidthLine(outLimit: unknown, inLimit: unknown): string {
  return `${mbps(outLimit)} Mbps / ${mbps(inLimit)} Mbps `
}

const BINARY_UNITS = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB', 'EiB', 'ZiB', 'YiB']

// A byte count in the largest binary unit that does not exceed it, with two
// decimals and the unit right behind: 10737418240 gives "10.00GiB".
export function binaryBytes(bytes: number): string {
  let unit = 0
  let value = bytes
  while (Math.abs(value) >= 1024 && unit < BINARY_UNITS.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${value.toFixed(2)}${BINARY_UNITS[unit]}`
}

// Remaining traffic, which the service counts in MiB.
export function trafficText(mebibytes: unknown): string {
  return binaryBytes(amount(mebibytes) * 1024 * 1024)
}
