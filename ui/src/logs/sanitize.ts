// Stored log lines are HTML, and browser storage is outside text: a line is
// shown only through this allow-list. What passes is our own markup (colour
// spans, line breaks) and character references; every other "<" and "&"
// shows as itself.

const COLOUR = '(?:#[0-9a-fA-F]{3,8}|rgba?\\(\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*,\\s*\\d{1,3}\\s*(?:,\\s*[\\d.]+\\s*)?\\))'
const DECLARATION = new RegExp(
  '^(?:' +
    [
      `color\\s*:\\s*${COLOUR}`,
      `background-color\\s*:\\s*${COLOUR}`,
      'font-weight\\s*:\\s*(?:bold|normal|\\d{3})',
      'font-style\\s*:\\s*(?:italic|normal)',
      'text-decoration\\s*:\\s*(?:(?:underline|line-through)\\s*)+',
    ].join('|') +
    ')$',
)
const SPAN_OPEN = /^<span(?:\s+style\s*=\s*(?:"([^"<>]*)"|'([^'<>]*)'))?\s*>/
const SPAN_CLOSE = /^<\/span\s*>/
const BREAK = /^<br\s*\/?>/
const REFERENCE = /^&(?:#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z][a-zA-Z0-9]{1,31});/

function allowedStyle(style: string): string | null {
  const declarations = style
    .split(';')
    .map((d) => d.trim())
    .filter(Boolean)
  if (!declarations.every((d) => DECLARATION.test(d))) return null
  return declarations.join('; ')
}

export function sanitizeLogHtml(html: string): string {
  let out = ''
  let depth = 0
  let i = 0
  while (i < html.length) {
    const c = html[i]
    if (c === '<') {
      const rest = html.slice(i, i + 400)
      const open = SPAN_OPEN.exec(rest)
      if (open) {
        const style = open[1] ?? open[2]
        const allowed = style === undefined ? '' : allowedStyle(style)
        if (allowed !== null) {
          out += allowed ? `<span style="${allowed}">` : '<span>'
          depth++
          i += open[0].length
          continue
        }
      }
      const close = SPAN_CLOSE.exec(rest)
      if (close) {
        if (depth > 0) {
          out += '</span>'
          depth--
        }
        i += close[0].length
        continue
      }
      const br = BREAK.exec(rest)
      if (br) {
        out += '<br/>'
        i += br[0].length
        continue
      }
      out += '&lt;'
      i++
    } else if (c === '>') {
      out += '&gt;'
      i++
    } else if (c === '&') {
      const reference = REFERENCE.exec(html.slice(i, i + 40))
      out += reference ? reference[0] : '&amp;'
      i += reference ? reference[0].length : 1
    } else {
      // Copy the run up to the next special character at once.
      let j = i + 1
      while (j < html.length && html[j] !== '<' && html[j] !== '>' && html[j] !== '&') j++
      out += html.slice(i, j)
      i = j
    }
  }
  while (depth-- > 0) out += '</span>'
  return out
}
