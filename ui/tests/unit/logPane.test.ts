import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BURST_GAP_MS, LONG_LINE_CHARS, LONG_LINE_END, LogPane, lineHtml } from '@/logs/logPane'

// A set of numbered lines; the pane draws a window of 10, moving by 5.
let keys: string[]
let area: HTMLElement
const line = (key: string) => `[10:00:00] [系统] line ${key}`
const source = { keys: () => keys, line: (key: string) => (keys.includes(key) ? line(key) : undefined) }
const drawn = () => Array.from(area.children).map((el) => el.textContent!.replace('[10:00:00] [系统] line ', ''))
const add = (pane: LogPane, count: number, following: boolean) => {
  const fresh = Array.from({ length: count }, (_, i) => String(keys.length + i))
  keys = keys.concat(fresh)
  pane.appended(fresh, following)
}
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => String(from + i))

describe('log pane', () => {
  beforeEach(() => {
    keys = []
    area = document.createElement('div')
    document.body.replaceChildren(area)
    vi.useFakeTimers()
  })
  afterEach(() => vi.useRealTimers())

  it('while following keeps only the newest lines drawn, and in a flood only the newest few', () => {
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 8 })
    add(pane, 4, true)
    add(pane, 8, true)
    expect(drawn()).toEqual(range(2, 12))
    add(pane, 25, true)
    expect(drawn()).toEqual(range(29, 37))
    // Floods are drawn at most every BURST_GAP_MS; what comes meanwhile waits.
    add(pane, 20, true)
    add(pane, 3, true)
    expect(drawn()).toEqual(range(29, 37))
    vi.advanceTimersByTime(BURST_GAP_MS)
    expect(drawn()).toEqual(range(52, 60))
    add(pane, 3, true)
    expect(drawn()).toEqual(range(53, 63))
    expect(pane.scrolled()).toBe(false) // the event of its own scroll to the end
    area.scrollTop = 0
    pane.scrolled()
    expect(drawn()).toEqual(range(48, 63)) // what the flood passed by is still there above
  })

  it('lays the area out to scroll to the end only when something was drawn or scrolled since', () => {
    const height = vi.fn(() => 1000)
    Object.defineProperty(area, 'scrollHeight', { get: height, configurable: true })
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 8 })
    add(pane, 3, true)
    pane.scrollToEnd()
    pane.scrollToEnd()
    expect(height).toHaveBeenCalledTimes(1)
    add(pane, 1, true)
    pane.scrollToEnd()
    expect(height).toHaveBeenCalledTimes(2)
    area.scrollTop = 0
    pane.scrolled()
    pane.scrollToEnd()
    expect(height).toHaveBeenCalledTimes(3)
  })

  it('a flood draw that is due when the reader stops following leaves the window whole', () => {
    let following = true
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 8, following: () => following })
    add(pane, 20, true)
    add(pane, 20, true)
    following = false
    add(pane, 2, false)
    vi.advanceTimersByTime(BURST_GAP_MS)
    expect(drawn()).toEqual(range(12, 20))
    expect(pane.showsTail).toBe(false)
    add(pane, 2, false)
    expect(drawn()).toEqual(range(12, 20))
  })

  it('when not following grows a little, then stays until it is asked for the end', () => {
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 100 })
    add(pane, 8, false)
    add(pane, 10, false)
    expect(drawn()).toEqual(range(0, 15))
    expect(pane.showsTail).toBe(false)
    add(pane, 3, false)
    expect(drawn()).toEqual(range(0, 15))
    pane.showTail()
    expect(drawn()).toEqual(range(11, 21))
    add(pane, 101, false)
    expect(drawn()).toEqual(range(11, 21)) // a flood below a reader is not drawn
    pane.showTail()
    expect(drawn()).toEqual(range(112, 122))
    expect(pane.showsTail).toBe(true)
  })

  it('brings earlier lines in above when the reader scrolls to the top', () => {
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 100 })
    add(pane, 30, true)
    area.scrollTop = 0
    expect(pane.scrolled()).toBe(true)
    expect(drawn()).toEqual(range(15, 30))
    // The scroll event of its own move is not the reader's.
    expect(pane.scrolled()).toBe(false)
    pane.scrolled()
    expect(drawn()).toEqual(range(10, 25))
    expect(pane.showsTail).toBe(false)
  })

  it('after a prune keeps its place when not following, and redraws replaced lines', () => {
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 100 })
    add(pane, 30, true)
    area.scrollTop = 0
    pane.scrolled()
    keys = keys.slice(12) // the window's first line is still there
    pane.rebuild(false)
    expect(drawn()).toEqual(range(15, 25))
    keys = keys.slice(6) // and now it is gone: the window starts at the start
    pane.rebuild(false)
    expect(drawn()).toEqual(range(18, 28))
    pane.rebuild(true)
    expect(drawn()).toEqual(range(20, 30))
    pane.replaced('29', '[10:00:01] [系统] <span style="color: #d03050">again</span><img src=x>')
    expect(area.lastElementChild!.innerHTML).toBe('[10:00:01] [系统] <span style="color: #d03050">again</span>&lt;img src=x&gt;')
  })

  // Lines of `long` characters (keys in `long`), the others short; a window
  // of 1000 characters, a flood being a frame of more than 500.
  describe('with long lines', () => {
    let long: Map<string, number>
    const sized = {
      keys: () => keys,
      line: (key: string) => (keys.includes(key) ? line(key).padEnd(long.get(key) ?? 0, '.') : undefined),
    }
    const addSized = (pane: LogPane, lengths: number[], following: boolean) => {
      const fresh = lengths.map((length, i) => {
        const key = String(keys.length + i)
        long.set(key, length)
        return key
      })
      keys = keys.concat(fresh)
      pane.appended(fresh, following)
    }
    const make = () => new LogPane(area, sized, { lines: 10, step: 5, burst: 8, chars: 1000, burstChars: 500 })
    beforeEach(() => (long = new Map()))

    it.each([
      // [case, following, frames of line lengths, drawn]
      ['following keeps the newest that fit', true, [[200, 200], [200, 200], [200, 200]], range(1, 6)],
      ['a line longer than the window is drawn alone', true, [[200, 200], [400], [1500]], range(3, 4)],
      ['a frame of many characters is a flood: only its newest that fit in a flood draw', true, [[200, 200], [200, 200, 200]], range(3, 5)],
      ['not following grows to the window, then stays', false, [[200, 200], [200, 200], [200, 200]], range(0, 5)],
      ['not following a flood is not drawn', false, [[200], [600]], range(0, 1)],
    ] as const)('%s', (_, following, frames, expected) => {
      const pane = make()
      for (const frame of frames) addSized(pane, [...frame], following)
      expect(drawn().map((text) => text.replace(/\.+$/, ''))).toEqual(expected)
    })

    it('the newest, a rebuilt window and lines brought in by scrolling stay within the characters', () => {
      const pane = make()
      const shown = () => drawn().map((text) => text.replace(/\.+$/, ''))
      for (let i = 0; i < 6; i++) addSized(pane, [200, 200], false)
      expect(shown()).toEqual(range(0, 5))
      pane.showTail()
      expect(shown()).toEqual(range(7, 12))
      area.scrollTop = 0
      pane.scrolled()
      expect(shown()).toEqual(range(2, 7))
      pane.rebuild(false, false)
      expect(shown()).toEqual(range(0, 5))
      pane.showTail()
      // A line that grows in place counts with its new length.
      long.set('11', 900)
      pane.replaced('11', sized.line('11')!)
      addSized(pane, [200], true)
      expect(shown()).toEqual(['12'])
    })
  })

  it.each([
    // [case, line, what is drawn]
    ['a short line as it is, coloured', '<span style="color: #2080f0">隧道 1</span> a &lt;b&gt;', '<span style="color: #2080f0">隧道 1</span> a &lt;b&gt;'],
    ['a line of the most text as it is', 'a'.repeat(LONG_LINE_CHARS), 'a'.repeat(LONG_LINE_CHARS)],
    ['markup does not make a line long', `<span style="color: #FFF">${'a'.repeat(LONG_LINE_CHARS - 10)}</span>`, `<span style="color: #FFF">${'a'.repeat(LONG_LINE_CHARS - 10)}</span>`],
    ['a long line as its ends, plain', `<span style="color: #FFF">&lt;${'a'.repeat(LONG_LINE_END)}</span>${'b'.repeat(LONG_LINE_END)}&amp;`, `&lt;${'a'.repeat(LONG_LINE_END - 1)} … ${'b'.repeat(LONG_LINE_END - 1)}&amp;`],
    ['no cut inside a character', `${'a'.repeat(LONG_LINE_END - 1)}😀${'b'.repeat(10)}😀${'c'.repeat(LONG_LINE_END - 1)}`, `${'a'.repeat(LONG_LINE_END - 1)} … ${'c'.repeat(LONG_LINE_END - 1)}`],
  ] as const)('draws %s', (_, line, html) => {
    expect(lineHtml(line)).toBe(html)
  })

  it('draws a long line as its ends, and a replaced one too', () => {
    const long = `[10:00:00] [系统] ${'x'.repeat(60_000)}end`
    const pane = new LogPane(area, { keys: () => keys, line: (key) => (key === 'long' ? long : line(key)) })
    keys = ['long']
    pane.showTail()
    expect(area.textContent).toBe(`[10:00:00] [系统] ${'x'.repeat(LONG_LINE_END - 16)} … ${'x'.repeat(LONG_LINE_END - 3)}end`)
    keys = ['long', '1']
    pane.appended(['1'], true)
    pane.replaced('1', long)
    expect(area.lastElementChild!.textContent).toBe(area.firstElementChild!.textContent)
  })

  it('in a flood draws only a flood draw of lines anew after a prune or for a reader who follows again', () => {
    const pane = new LogPane(area, source, { lines: 10, step: 5, burst: 8 })
    add(pane, 40, false) // not drawn: the reader is not following
    keys = keys.slice(25) // the prune took the lines the reader had
    pane.rebuild(false)
    expect(drawn()).toEqual(range(25, 33))
    expect(pane.showsTail).toBe(false)
    pane.showTail()
    expect(drawn()).toEqual(range(32, 40))
    // A second after the flood a whole window is drawn again.
    vi.advanceTimersByTime(1000)
    pane.rebuild(false, false)
    expect(drawn()).toEqual(range(25, 35))
    pane.showTail()
    expect(drawn()).toEqual(range(30, 40))
  })
})
