// The key under which a log line is stored: a 32-bit hash of the line
// without its colour spans, so a line and its coloured twin are one line.

const SPAN_OPEN = /<span[^>]*>/g
const SPAN_CLOSE = /<\/span>/g

export function normalizeLine(line: string): string {
  return line.replace(SPAN_OPEN, '').replace(SPAN_CLOSE, '').trim()
}

// h = h * 31 + c over the UTF-16 code units, wrapped to a signed 32-bit
// integer; written in decimal.
export function hashCode(text: string): string {
  let h = 0
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0
  return String(h)
}

export function lineKey(line: string): string {
  return scannedKey(line) ?? hashCode(normalizeLine(line))
}

// What String.prototype.trim removes.
function isTrimmed(c: number): boolean {
  return (
    c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  )
}

// The same hash in one pass, without the copies that the replacements and
// the trim make (a flooding client brings thousands of lines a second). It
// gives up (null) on a "<" that starts no span tag: only then could taking
// the tags out one after the other join text into a new tag.
function scannedKey(line: string): string | null {
  let hash = 0
  // The hash up to the last character that is not trimmed away.
  let kept = 0
  let started = false
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i)
    if (c === 60 /* < */) {
      if (line.startsWith('<span', i)) {
        const end = line.indexOf('>', i + 5)
        if (end < 0) return null
        i = end
        continue
      }
      if (line.startsWith('</span>', i)) {
        i += 6
        continue
      }
      return null
    }
    if (isTrimmed(c)) {
      if (started) hash = (Math.imul(hash, 31) + c) | 0
      continue
    }
    started = true
    hash = (Math.imul(hash, 31) + c) | 0
    kept = hash
  }
  return String(kept)
}
