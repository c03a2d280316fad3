// How node host names and the public IP address are shown: enough to tell
// them apart, not enough to read them off a shared screen.

const cut = (text: string) => Array.from(text)

function maskLabel(label: string): string {
  const chars = cut(label)
  if (chars.length <= 4) return `${chars[0] ?? ''}***${chars[chars.length - 1] ?? ''}`
  return `${chars.slice(0, 5).join('')}***${chars.slice(-5).join('')}`
}

function maskShortName(name: string): string {
  const chars = cut(name)
  if (chars.length <= 8) return `${chars[0] ?? ''}***${chars[chars.length - 3] ?? ''}`
  return `${chars.slice(0, 3).join('')}***${chars.slice(-3).join('')}`
}

// A name of three or more labels keeps all but its first label; a shorter
// name is masked whole.
export function maskHost(host: string): string {
  const labels = host.split('.')
  if (labels.length >= 3) return [maskLabel(labels[0]), ...labels.slice(1)].join('.')
  return maskShortName(host)
}

// An IPv4 address loses its third part; anything else is shown whole.
export function maskIp(address: string): string {
  const parts = address.split('.')
  return parts.length === 4 ? [parts[0], parts[1], 'xxx', parts[3]].join('.') : address
}
