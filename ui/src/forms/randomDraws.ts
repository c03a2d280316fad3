// The dice of the tunnel form: a random tunnel name and a random remote port.

export const NAME_ALPHABET = 'Aa1Bb2Cc3Dd4Ff6Gg7Hh8Ii9Jj2Ll3Mm4Nn5Oo6Pp7Qq8Rr9Ss1Tt2Uu3Vv4Ww5Xx6Yy7Zz'
export const NAME_PREFIX = 'DKZ_'
export const NEVER_DRAWN = [25565, 19132, 8233, 80, 443]
export const DEFAULT_RANGE: [number, number] = [20000, 65535]
// Enough for any range where a free port is not rare; then the free ports
// are looked for one by one.
const MAX_DRAWS = 64

export function randomName(random: () => number = Math.random): string {
  let name = NAME_PREFIX
  for (let i = 0; i < 7; i++) name += NAME_ALPHABET[Math.round(random() * 70)]
  return name
}

// The range of a node's `allowPort` text "(a,b)"; null when it is missing,
// empty or not two numbers.
export function allowedRange(allowPort: string | null | undefined): [number, number] | null {
  if (typeof allowPort !== 'string' || allowPort.trim() === '') return null
  const parts = allowPort.replace('(', '').replace(')', '').split(',')
  const a = Number(parts[0]?.trim())
  const b = Number(parts[1]?.trim())
  if (parts.length < 2 || parts[0].trim() === '' || parts[1].trim() === '' || !Number.isInteger(a) || !Number.isInteger(b))
    return null
  return [a, b]
}

// A whole number from a + 1 to b - 2 inclusive that is a port and not one of
// the ports never drawn; null when the range has none.
function drawIn(a: number, b: number, random: () => number): number | null {
  const low = Math.max(a + 1, 1)
  const high = Math.min(b - 2, 65535)
  if (high < low) return null
  const allowed = (port: number) => !NEVER_DRAWN.includes(port)
  for (let i = 0; i < MAX_DRAWS; i++) {
    const port = low + Math.floor(random() * (high - low + 1))
    if (allowed(port)) return port
  }
  for (let port = low; port <= high; port++) if (allowed(port)) return port
  return null
}

// The remote port for a node: within its allowed range when that has a
// usable port, else within the default range. Always ends.
export function randomRemotePort(allowPort: string | null | undefined, random: () => number = Math.random): number {
  const range = allowedRange(allowPort)
  const drawn = range ? drawIn(range[0], range[1], random) : null
  return drawn ?? drawIn(DEFAULT_RANGE[0], DEFAULT_RANGE[1], random)!
}
