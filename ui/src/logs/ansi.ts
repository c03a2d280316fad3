// ANSI colour codes of tunnel output into HTML spans.
//
// Our own converter rather than a library: the result has to be exactly the
// markup that the log view's allow-list renders (flat, balanced spans with
// colour styles, line breaks), a line carries no state into the next, and
// parts of the text (the tokens it holds) are cut out by their place in the
// plain text, wherever the colour codes fall.
import { escapeHtml } from './html'

export const ANSI_PALETTE = [
  '#000', '#FB9FB1', '#ACC267', '#DDB26F', '#6FC2EF', '#E1A3EE', '#12CFC0', '#D0D0D0',
  '#555', '#F6363F', '#5F5', '#FF5', '#55F', '#F5F', '#5FF', '#FFF',
] as const

const DEFAULT_FG = '#FFF'
const DEFAULT_BG = '#000'
const CUBE_LEVELS = [0, 95, 135, 175, 215, 255]

const hex = (r: number, g: number, b: number) =>
  '#' + [r, g, b].map((v) => Math.max(0, Math.min(255, v)).toString(16).padStart(2, '0')).join('')

// The xterm 256-colour table: the palette, a 6×6×6 cube, a grey ramp.
export function xterm256(index: number): string | null {
  if (!Number.isInteger(index) || index < 0 || index > 255) return null
  if (index < 16) return ANSI_PALETTE[index]
  if (index < 232) {
    const n = index - 16
    return hex(CUBE_LEVELS[Math.floor(n / 36)], CUBE_LEVELS[Math.floor(n / 6) % 6], CUBE_LEVELS[n % 6])
  }
  const grey = 8 + (index - 232) * 10
  return hex(grey, grey, grey)
}

interface Style {
  fg?: string
  bg?: string
  bold?: boolean
  italic?: boolean
  underline?: boolean
  strike?: boolean
  inverse?: boolean
}

function css(style: Style): string {
  const fg = style.inverse ? (style.bg ?? DEFAULT_BG) : style.fg
  const bg = style.inverse ? (style.fg ?? DEFAULT_FG) : style.bg
  const parts: string[] = []
  if (fg) parts.push(`color:${fg}`)
  if (bg) parts.push(`background-color:${bg}`)
  if (style.bold) parts.push('font-weight:bold')
  if (style.italic) parts.push('font-style:italic')
  const lines = [style.underline && 'underline', style.strike && 'line-through'].filter(Boolean)
  if (lines.length) parts.push(`text-decoration:${lines.join(' ')}`)
  return parts.join(';')
}

// An extended colour (38/48): "5;n" or "2;r;g;b". Returns the colour and
// how many parameters it used.
function extendedColour(params: number[], at: number): [string | null, number] {
  if (params[at] === 5) return [xterm256(params[at + 1]), 2]
  if (params[at] === 2) {
    const [r, g, b] = params.slice(at + 1, at + 4)
    if ([r, g, b].every((v) => Number.isInteger(v))) return [hex(r, g, b), 4]
    return [null, 4]
  }
  return [null, 1]
}

function applySgr(style: Style, params: number[]): Style {
  const next: Style = { ...style }
  if (params.length === 0) params = [0]
  for (let i = 0; i < params.length; i++) {
    const p = params[i]
    if (p === 0) for (const key of Object.keys(next)) delete next[key as keyof Style]
    else if (p === 1) next.bold = true
    else if (p === 3) next.italic = true
    else if (p === 4) next.underline = true
    else if (p === 7) next.inverse = true
    else if (p === 9) next.strike = true
    else if (p === 22) next.bold = false
    else if (p === 23) next.italic = false
    else if (p === 24) next.underline = false
    else if (p === 27) next.inverse = false
    else if (p === 29) next.strike = false
    else if (p >= 30 && p <= 37) next.fg = ANSI_PALETTE[p - 30]
    else if (p >= 90 && p <= 97) next.fg = ANSI_PALETTE[p - 90 + 8]
    else if (p >= 40 && p <= 47) next.bg = ANSI_PALETTE[p - 40]
    else if (p >= 100 && p <= 107) next.bg = ANSI_PALETTE[p - 100 + 8]
    else if (p === 39) delete next.fg
    else if (p === 49) delete next.bg
    else if (p === 38 || p === 48) {
      const [colour, used] = extendedColour(params, i + 1)
      if (colour) next[p === 38 ? 'fg' : 'bg'] = colour
      i += used
    }
  }
  return next
}

// Escape sequences: CSI (ESC [ ... final byte), OSC (ESC ] ... BEL or ESC \),
// other two-byte escapes, a lone ESC; and "[0m" whose ESC was lost.
const SEQUENCE = /\x1b\[([0-?]*)[ -/]*([@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[@-Z\\-_]?|\[0m|\r\n|\r|\n/g

// What a style and an SGR parameter text lead to, kept because a client's
// lines repeat the same few codes: the next style and its CSS.
interface Step {
  next: Style
  rule: string
}
const steps = new Map<string, Step>()
const MAX_STEPS = 512
const flag = (on: boolean | undefined) => (on ? '1' : '0')
const styleKey = (s: Style) =>
  `${s.fg ?? ''}|${s.bg ?? ''}|${flag(s.bold)}${flag(s.italic)}${flag(s.underline)}${flag(s.strike)}${flag(s.inverse)}`

function step(style: Style, paramText: string): Step {
  const key = `${styleKey(style)}|${paramText}`
  let found = steps.get(key)
  if (!found) {
    const params = paramText === '' ? [] : paramText.split(/[;:]/).map((p) => (p === '' ? 0 : Number(p)))
    const next = applySgr(style, params)
    found = { next, rule: css(next) }
    if (steps.size >= MAX_STEPS) steps.clear()
    steps.set(key, found)
  }
  return found
}

const RESET: Step = { next: {}, rule: '' }
const ANY_SEQUENCE = /[\x1b\r\n]|\[0m/

// [start, end) in the plain text, in order and apart.
export type TextRange = readonly [number, number]

// A piece of output as a reader sees it (escape sequences gone, each line
// end one "\n") and as HTML (its text escaped).
export interface ReadText {
  plain: string
  html: string
}

// The escaped `piece`, which starts at `at` in the plain text, with what
// `hidden` covers of it left out and `mark` where a range begins.
function hiddenPiece(piece: string, at: number, hidden: readonly TextRange[], mark: string): string {
  let out = ''
  let from = 0
  for (const [start, end] of hidden) {
    if (end <= at + from) continue
    if (start >= at + piece.length) break
    if (start > at + from) out += escapeHtml(piece.slice(from, start - at))
    if (start >= at) out += mark
    from = Math.min(piece.length, end - at)
  }
  return out + escapeHtml(piece.slice(from))
}

// Reads one piece of output text. Each range of `hidden` (places in its
// plain text) is shown in the HTML as `mark`, once.
export function readAnsi(text: string, hidden: readonly TextRange[] = [], mark = ''): ReadText {
  const escape = (piece: string, at: number) => (hidden.length === 0 ? escapeHtml(piece) : hiddenPiece(piece, at, hidden, mark))
  if (!ANY_SEQUENCE.test(text)) return { plain: text, html: escape(text, 0) }
  let html = ''
  let plain = ''
  let style: Style = {}
  let open = false
  let last = 0
  const apply = ({ next, rule }: Step) => {
    if (open) html += '</span>'
    open = rule !== ''
    if (open) html += `<span style="${rule}">`
    style = next
  }
  SEQUENCE.lastIndex = 0
  for (let match = SEQUENCE.exec(text); match !== null; match = SEQUENCE.exec(text)) {
    if (match.index > last) {
      const piece = text.slice(last, match.index)
      html += escape(piece, plain.length)
      plain += piece
    }
    last = match.index + match[0].length
    const token = match[0]
    if (token === '\r\n' || token === '\r' || token === '\n') {
      // A line end inside a hidden range goes with it.
      const at = plain.length
      const covering = hidden.find(([start, end]) => start <= at && at < end)
      html += covering === undefined ? '<br/>' : covering[0] === at ? mark : ''
      plain += '\n'
    } else if (token === '[0m') apply(RESET)
    else if (match[2] === 'm') apply(step(style, match[1]))
  }
  if (last < text.length) {
    const piece = text.slice(last)
    html += escape(piece, plain.length)
    plain += piece
  }
  if (open) html += '</span>'
  return { plain, html }
}

export const ansiToHtml = (text: string): string => readAnsi(text).html
