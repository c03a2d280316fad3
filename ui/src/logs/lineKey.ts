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
  return hashCode(normalizeLine(line))
}
