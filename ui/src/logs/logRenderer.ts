import { sanitizeLogHtml } from './sanitize'

// Draws log lines into a container, one element per line, so that a frame
// with new lines adds only those (a flooding client must not make the whole
// log be drawn again many times a second).
export class LogRenderer {
  private readonly elements = new Map<string, HTMLElement>()

  constructor(private readonly container: HTMLElement) {}

  reset(entries: Iterable<[string, string]>): void {
    this.elements.clear()
    const keys: string[] = []
    let html = ''
    for (const [key, line] of entries) {
      keys.push(key)
      html += lineHtml(line)
    }
    this.container.innerHTML = html
    const children = this.container.children
    for (let i = 0; i < keys.length; i++) this.elements.set(keys[i], children[i] as HTMLElement)
  }

  append(entries: Iterable<[string, string]>): void {
    const keys: string[] = []
    let html = ''
    for (const [key, line] of entries) {
      if (this.elements.has(key)) continue
      keys.push(key)
      html += lineHtml(line)
    }
    if (keys.length === 0) return
    const first = this.container.children.length
    this.container.insertAdjacentHTML('beforeend', html)
    const children = this.container.children
    for (let i = 0; i < keys.length; i++) this.elements.set(keys[i], children[first + i] as HTMLElement)
  }

  replace(key: string, line: string): void {
    const element = this.elements.get(key)
    if (element) element.innerHTML = sanitizeLogHtml(line.trim())
  }

  get size(): number {
    return this.elements.size
  }
}

function lineHtml(line: string): string {
  return `<div class="log-line">${sanitizeLogHtml(line.trim())}</div>`
}
