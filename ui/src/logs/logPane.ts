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
  // Whether the view follows the end when a deferred draw comes.
  following?: () => boolean
}

// The pane holds no reference to a line's element: a script reference
// keeps an element that left the page alive until the next collection of
// the script heap, which knows nothing of the memory the element holds.
export class LogPane {
  private drawn: string[] = []
  private readonly present = new Set<string>()
  private atTail = true
  // Where our own last change left the scroll position, so that the
  // scroll event it causes is not taken for the reader's.
  private ownTop: number | null = null
  private burstTimer: ReturnType<typeof setTimeout> | null = null
  private lastBurst = -Infinity
  // When a frame last brought more than a flood draw's worth of lines.
  private lastFlood = -Infinity

  private readonly limit: number
  private readonly step: number
  private readonly burst: number
  private readonly following: () => boolean

  constructor(
    private readonly area: HTMLElement,
    private readonly source: PaneSource,
    options: PaneOptions = {},
  ) {
    this.limit = options.lines ?? WINDOW_LINES
    this.step = options.step ?? WINDOW_STEP
    this.burst = options.burst ?? BURST_LINES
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
    const count = this.flooding() ? Math.min(this.burst, this.limit) : this.limit
    this.draw(keys.slice(Math.max(0, keys.length - count)))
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
    const count = first < 0 && this.flooding() ? Math.min(this.burst, this.limit) : this.limit
    this.draw(keys.slice(from, from + count))
    this.atTail = from + count >= keys.length
    this.scrollTo(top)
  }

  // Keys added at the end of the set. While following, the window keeps
  // the newest lines; otherwise it grows a little, then stays where the
  // reader is.
  appended(keys: string[], following: boolean): void {
    if (keys.length > this.burst) this.lastFlood = Date.now()
    // A draw of the newest lines is due anyway.
    if (this.burstTimer !== null) return
    if (!this.atTail || keys.length === 0) return
    if (following) {
      if (keys.length > this.burst) return this.drawBurst(keys)
      this.append(keys)
      this.trimFront(this.drawn.length - this.limit)
      return
    }
    // A flood goes on below the reader without being drawn; scrolling down
    // or following again brings it.
    if (keys.length > this.burst) {
      this.atTail = false
      return
    }
    const room = Math.max(0, this.limit + this.step - this.drawn.length)
    this.append(keys.length > room ? keys.slice(0, room) : keys)
    if (keys.length > room) this.atTail = false
  }

  replaced(key: string, line: string): void {
    if (!this.present.has(key)) return
    const element = this.area.children[this.drawn.indexOf(key)]
    if (element) element.innerHTML = sanitizeLogHtml(line.trim())
  }

  // Scrolls to the end of what is drawn.
  scrollToEnd(): void {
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
    const excess = this.drawn.length - (this.limit + this.step)
    if (excess > 0) {
      this.trimBack(excess)
      this.atTail = false
    }
  }

  private extendDown(): void {
    const keys = this.source.keys()
    const last = keys.lastIndexOf(this.drawn[this.drawn.length - 1])
    if (last < 0) return this.showTail()
    const to = Math.min(keys.length, last + 1 + this.step)
    this.append(keys.slice(last + 1, to))
    this.atTail = to >= keys.length
    const excess = this.drawn.length - (this.limit + this.step)
    if (excess > 0) {
      const height = this.area.scrollHeight
      const top = this.area.scrollTop
      this.trimFront(excess)
      this.scrollTo(top - (height - this.area.scrollHeight))
    }
  }

  // A frame in the last second brought a flood.
  private flooding(): boolean {
    return Date.now() - this.lastFlood < 1000
  }

  private drawBurst(keys: string[]): void {
    const wait = this.lastBurst + BURST_GAP_MS - Date.now()
    if (wait <= 0) {
      this.draw(keys.slice(keys.length - this.burst))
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
      const all = this.source.keys()
      this.draw(all.slice(Math.max(0, all.length - this.burst)))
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

  private draw(keys: string[]): void {
    this.cancelBurst()
    this.present.clear()
    this.drawn = []
    this.area.innerHTML = ''
    this.append(keys)
  }

  private append(keys: string[]): void {
    const { added, html } = this.html(keys)
    if (added.length === 0) return
    this.area.insertAdjacentHTML('beforeend', html)
    for (const key of added) {
      this.drawn.push(key)
      this.present.add(key)
    }
  }

  private prepend(keys: string[]): void {
    const { added, html } = this.html(keys)
    if (added.length === 0) return
    const parsed = document.createElement('template')
    parsed.innerHTML = html
    this.area.prepend(parsed.content)
    for (const key of added) this.present.add(key)
    this.drawn = added.concat(this.drawn)
  }

  private trimFront(count: number): void {
    if (count <= 0) return
    this.removeChildren(0, count)
    for (const key of this.drawn.splice(0, count)) this.present.delete(key)
  }

  private trimBack(count: number): void {
    if (count <= 0) return
    this.removeChildren(this.drawn.length - count, this.drawn.length)
    for (const key of this.drawn.splice(this.drawn.length - count, count)) this.present.delete(key)
  }

  // The area holds nothing but the line elements, in the order of `drawn`.
  private removeChildren(from: number, to: number): void {
    const range = document.createRange()
    range.setStart(this.area, from)
    range.setEnd(this.area, to)
    range.deleteContents()
  }

  private html(keys: string[]): { added: string[]; html: string } {
    const added: string[] = []
    let html = ''
    for (const key of keys) {
      if (this.present.has(key)) continue
      const line = this.source.line(key)
      if (line === undefined) continue
      added.push(key)
      html += `<div class="log-line">${sanitizeLogHtml(line.trim())}</div>`
    }
    return { added, html }
  }
}
