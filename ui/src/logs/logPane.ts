import { escapeHtml, htmlToText } from './html'
import { sanitizeLogHtml } from './sanitize'

// The log area draws a window of the chosen lines, one element per line,
// not all of them: a flooding client adds thousands of lines a second, and
// an element for each line in the log made the web process grow by
// hundreds of MB and take seconds to lay out. While following, the window
// is the newest lines; a scroll near its top or bottom moves it, so every
// line can still be reached.
export const WINDOW_LINES = 1000
// Lines brought in at once when the window moves.
export const WINDOW_STEP = 250
// A frame that brings more new lines than this draws, while following,
// only the newest of them in place of the window, and none when not: no
// one reads lines that pass by that fast, and each drawn line costs the
// web process time and memory. The window grows back when the flood ebbs.
export const BURST_LINES = 60
// And such draws come at most this often.
export const BURST_GAP_MS = 250
// The same in characters, for lines that are long (a client that writes
// without line feeds sends lines of 64 KiB, each of which wraps into
// hundreds of rows): the window holds at most WINDOW_CHARS of them (the
// newest line at least), and a frame that brings more than BURST_CHARS is
// a flood, whose draw holds no more than that.
export const WINDOW_CHARS = 256 << 10
export const BURST_CHARS = 64 << 10
// A line of more text than this is drawn as its first and last
// LONG_LINE_END characters, plain, with an ellipsis between: the web view
// takes some 5 µs a character to lay out a line that wraps (a third of a
// second for a line of 64 KiB, during which the page answers nothing). The
// log itself, its export and "全选" keep the whole line.
export const LONG_LINE_CHARS = 4096
export const LONG_LINE_END = 2048
// How close to the window's top or bottom a scroll moves it.
const EDGE_PX = 400

export interface PaneSource {
  // The keys of the chosen set, in log order.
  keys(): string[]
  line(key: string): string | undefined
}

export interface PaneOptions {
  lines?: number
  step?: number
  burst?: number
  chars?: number
  burstChars?: number
  // Whether the view follows the end when a deferred draw comes.
  following?: () => boolean
}

// The pane holds no reference to a line's element: a script reference
// keeps an element that left the page alive until the next collection of
// the script heap, which knows nothing of the memory the element holds.
export class LogPane {
  private drawn: string[] = []
  // The length of each drawn line, and their sum.
  private sizes: number[] = []
  private drawnChars = 0
  private readonly present = new Set<string>()
  private atTail = true
  // Where our own last change left the scroll position, so that the
  // scroll event it causes is not taken for the reader's.
  private ownTop: number | null = null
  // Something was drawn, or the reader scrolled, since the last scroll to
  // the end.
  private movedSinceEnd = true
  private burstTimer: ReturnType<typeof setTimeout> | null = null
  private lastBurst = -Infinity
  // When a frame last brought more than a flood draw's worth of lines.
  private lastFlood = -Infinity

  private readonly limit: number
  private readonly step: number
  private readonly burst: number
  private readonly chars: number
  private readonly burstChars: number
  private readonly following: () => boolean

  constructor(
    private readonly area: HTMLElement,
    private readonly source: PaneSource,
    options: PaneOptions = {},
  ) {
    this.limit = options.lines ?? WINDOW_LINES
    this.step = options.step ?? WINDOW_STEP
    this.burst = options.burst ?? BURST_LINES
    this.chars = options.chars ?? WINDOW_CHARS
    this.burstChars = options.burstChars ?? BURST_CHARS
    this.following = options.following ?? (() => true)
  }

  dispose(): void {
    this.cancelBurst()
  }

  // The window ends with the newest line of the set.
  get showsTail(): boolean {
    return this.atTail
  }

  // The newest lines: in a flood only as many as a flood draws.
  showTail(): void {
    const keys = this.source.keys()
    const flood = this.flooding()
    this.draw(this.newest(keys, flood ? this.burstLines : this.limit, flood ? this.burstCharsDrawn : this.chars))
    this.atTail = true
  }

  // The set changed as a whole (load, prune, clear) or another was
  // chosen: the newest lines when following, else the window from its
  // first line that is still there at the same scroll position, or from
  // the start (in a flood only as many lines as a flood draws: a flood
  // prunes the log every second or so, and a whole window drawn anew each
  // time held the page up for a tenth of a second).
  rebuild(following: boolean, keepPlace = true): void {
    if (following) return this.showTail()
    const keys = this.source.keys()
    const first = keepPlace && this.drawn.length > 0 ? keys.indexOf(this.drawn[0]) : -1
    const from = Math.max(0, first)
    const top = first >= 0 ? this.area.scrollTop : 0
    const flood = first < 0 && this.flooding()
    const count = this.oldest(keys, from, flood ? this.burstLines : this.limit, flood ? this.burstCharsDrawn : this.chars)
    this.draw(keys.slice(from, from + count))
    this.atTail = from + count >= keys.length
    this.scrollTo(top)
  }

  // Keys added at the end of the set. While following, the window keeps
  // the newest lines; otherwise it grows a little, then stays where the
  // reader is.
  appended(keys: string[], following: boolean): void {
    const flood = keys.length > this.burst || this.charsOf(keys) > this.burstChars
    if (flood) this.lastFlood = Date.now()
    // A draw of the newest lines is due anyway.
    if (this.burstTimer !== null) return
    if (!this.atTail || keys.length === 0) return
    if (following) {
      if (flood) return this.drawBurst(keys)
      this.append(keys)
      this.trimFrontTo(this.limit)
      return
    }
    // A flood goes on below the reader without being drawn; scrolling down
    // or following again brings it.
    if (flood) {
      this.atTail = false
      return
    }
    const room = Math.max(0, this.limit + this.step - this.drawn.length)
    const fits = Math.min(room, this.oldest(keys, 0, keys.length, Math.max(0, this.chars - this.drawnChars), false))
    this.append(keys.length > fits ? keys.slice(0, fits) : keys)
    if (keys.length > fits) this.atTail = false
  }

  replaced(key: string, line: string): void {
    if (!this.present.has(key)) return
    const at = this.drawn.indexOf(key)
    const element = this.area.children[at]
    if (!element) return
    element.innerHTML = lineHtml(line)
    this.movedSinceEnd = true
    this.drawnChars += line.length - this.sizes[at]
    this.sizes[at] = line.length
  }

  // The area changed its size: the end may have left the sight.
  resized(): void {
    this.movedSinceEnd = true
  }

  // Scrolls to the end of what is drawn.
  // Views ask for it after every change; with nothing drawn and no scroll
  // since the last time the area is there already, and asking its height
  // would only lay it out again (in a flood, some sixty times a second).
  scrollToEnd(): void {
    if (!this.movedSinceEnd) return
    this.movedSinceEnd = false
    this.scrollTo(this.area.scrollHeight)
  }

  // A scroll event of the area: false when our own change caused it.
  // Near the window's edges the window moves.
  scrolled(): boolean {
    const top = this.area.scrollTop
    if (this.ownTop !== null && top === this.ownTop) {
      this.ownTop = null
      return false
    }
    this.ownTop = null
    this.movedSinceEnd = true
    if (top < EDGE_PX) this.extendUp()
    else if (!this.atTail && this.distanceToEnd() < EDGE_PX) this.extendDown()
    return true
  }

  distanceToEnd(): number {
    return this.area.scrollHeight - this.area.scrollTop - this.area.clientHeight
  }

  private extendUp(): void {
    if (this.drawn.length === 0) return
    const keys = this.source.keys()
    const first = keys.indexOf(this.drawn[0])
    if (first <= 0) return
    const from = Math.max(0, first - this.step)
    const height = this.area.scrollHeight
    const top = this.area.scrollTop
    this.prepend(keys.slice(from, first))
    this.scrollTo(top + this.area.scrollHeight - height)
    if (this.trimBackTo(this.limit + this.step)) this.atTail = false
  }

  private extendDown(): void {
    const keys = this.source.keys()
    const last = keys.lastIndexOf(this.drawn[this.drawn.length - 1])
    if (last < 0) return this.showTail()
    const to = Math.min(keys.length, last + 1 + this.step)
    this.append(keys.slice(last + 1, to))
    this.atTail = to >= keys.length
    const height = this.area.scrollHeight
    const top = this.area.scrollTop
    if (this.trimFrontTo(this.limit + this.step)) this.scrollTo(top - (height - this.area.scrollHeight))
  }

  // A frame in the last second brought a flood.
  private flooding(): boolean {
    return Date.now() - this.lastFlood < 1000
  }

  private drawBurst(keys: string[]): void {
    const wait = this.lastBurst + BURST_GAP_MS - Date.now()
    if (wait <= 0) {
      this.draw(this.newest(keys, this.burstLines, this.burstCharsDrawn))
      this.lastBurst = Date.now()
      return
    }
    this.burstTimer = setTimeout(() => {
      this.burstTimer = null
      // The reader stopped following meanwhile: the window stays where it
      // is, and no longer ends with the newest line.
      if (!this.following()) {
        this.atTail = false
        return
      }
      this.draw(this.newest(this.source.keys(), this.burstLines, this.burstCharsDrawn))
      this.atTail = true
      this.lastBurst = Date.now()
      this.scrollToEnd()
    }, wait)
  }

  private cancelBurst(): void {
    if (this.burstTimer !== null) clearTimeout(this.burstTimer)
    this.burstTimer = null
  }

  private scrollTo(top: number): void {
    this.area.scrollTop = top
    this.ownTop = this.area.scrollTop
  }

  // What a flood draws: no more than the window either.
  private get burstLines(): number {
    return Math.min(this.burst, this.limit)
  }

  private get burstCharsDrawn(): number {
    return Math.min(this.burstChars, this.chars)
  }

  private charsOf(keys: string[]): number {
    let chars = 0
    for (const key of keys) chars += this.source.line(key)?.length ?? 0
    return chars
  }

  // The newest of `keys`, at most `lines` of them in at most `chars`
  // characters (the newest one at least).
  private newest(keys: string[], lines: number, chars: number): string[] {
    let from = keys.length
    for (let used = 0; from > 0 && keys.length - from < lines; from--) {
      used += this.source.line(keys[from - 1])?.length ?? 0
      if (used > chars && from < keys.length) break
    }
    return keys.slice(from)
  }

  // How many of `keys` from `from` on fit in `lines` lines and `chars`
  // characters (the first one at least, when `one`).
  private oldest(keys: string[], from: number, lines: number, chars: number, one = true): number {
    let count = 0
    for (let used = 0; from + count < keys.length && count < lines; count++) {
      used += this.source.line(keys[from + count])?.length ?? 0
      if (used > chars && (count > 0 || !one)) break
    }
    return count
  }

  private draw(keys: string[]): void {
    this.cancelBurst()
    this.present.clear()
    this.drawn = []
    this.sizes = []
    this.drawnChars = 0
    this.area.innerHTML = ''
    this.movedSinceEnd = true
    this.append(keys)
  }

  private append(keys: string[]): void {
    const { added, sizes, html } = this.html(keys)
    if (added.length === 0) return
    this.area.insertAdjacentHTML('beforeend', html)
    this.movedSinceEnd = true
    for (const key of added) {
      this.drawn.push(key)
      this.present.add(key)
    }
    this.sizes.push(...sizes)
    for (const size of sizes) this.drawnChars += size
  }

  private prepend(keys: string[]): void {
    const { added, sizes, html } = this.html(keys)
    if (added.length === 0) return
    const parsed = document.createElement('template')
    parsed.innerHTML = html
    this.area.prepend(parsed.content)
    this.movedSinceEnd = true
    for (const key of added) this.present.add(key)
    this.drawn = added.concat(this.drawn)
    this.sizes = sizes.concat(this.sizes)
    for (const size of sizes) this.drawnChars += size
  }

  // Takes the oldest lines out until the window is within `lines` and its
  // characters; true when it took any.
  private trimFrontTo(lines: number): boolean {
    let count = 0
    for (let chars = this.drawnChars; this.drawn.length - count > lines || (chars > this.chars && this.drawn.length - count > 1); count++)
      chars -= this.sizes[count]
    if (count === 0) return false
    this.removeChildren(0, count)
    for (const key of this.drawn.splice(0, count)) this.present.delete(key)
    for (const size of this.sizes.splice(0, count)) this.drawnChars -= size
    return true
  }

  // The same from the newest end.
  private trimBackTo(lines: number): boolean {
    let count = 0
    for (let chars = this.drawnChars; this.drawn.length - count > lines || (chars > this.chars && this.drawn.length - count > 1); count++)
      chars -= this.sizes[this.sizes.length - 1 - count]
    if (count === 0) return false
    const from = this.drawn.length - count
    this.removeChildren(from, this.drawn.length)
    for (const key of this.drawn.splice(from, count)) this.present.delete(key)
    for (const size of this.sizes.splice(from, count)) this.drawnChars -= size
    return true
  }

  // The area holds nothing but the line elements, in the order of `drawn`.
  private removeChildren(from: number, to: number): void {
    const range = document.createRange()
    range.setStart(this.area, from)
    range.setEnd(this.area, to)
    range.deleteContents()
    this.movedSinceEnd = true
  }

  private html(keys: string[]): { added: string[]; sizes: number[]; html: string } {
    const added: string[] = []
    const sizes: number[] = []
    let html = ''
    for (const key of keys) {
      if (this.present.has(key)) continue
      const line = this.source.line(key)
      if (line === undefined) continue
      added.push(key)
      sizes.push(line.length)
      html += `<div class="log-line">${lineHtml(line)}</div>`
    }
    return { added, sizes, html }
  }
}

// What the area shows of a line (see LONG_LINE_CHARS).
export function lineHtml(line: string): string {
  const html = sanitizeLogHtml(line.trim())
  if (html.length <= LONG_LINE_CHARS) return html
  const text = htmlToText(html)
  if (text.length <= LONG_LINE_CHARS) return html
  // Neither cut falls inside a surrogate pair.
  const isLow = (at: number) => (text.charCodeAt(at) & 0xfc00) === 0xdc00
  const head = isLow(LONG_LINE_END) ? LONG_LINE_END - 1 : LONG_LINE_END
  const tail = isLow(text.length - LONG_LINE_END) ? text.length - LONG_LINE_END + 1 : text.length - LONG_LINE_END
  return `${escapeHtml(text.slice(0, head))} … ${escapeHtml(text.slice(tail))}`
}
