import { lineKey } from './lineKey'
import { parseLogText } from './parseLogText'

export const MAX_LOGS_PER_TUNNEL = 500
export const MAX_LOG_COUNT = 10_000
export const STORED_LINES = 1000
// The book also holds at most this many characters of lines: a client that
// writes without line feeds sends lines of 64 KiB, and 10,000 of them would
// be gigabytes in the web process. Past it the oldest lines go at once,
// whatever the line limits say; lines of the usual length reach the line
// limits long before.
export const MAX_LOG_CHARS = 4 << 20
// A flooding client adds lines far faster than the minute's pruning: past
// this many lines the oldest go as each new one comes, so memory stays
// bounded at no cost of its own (a pruning at once of some ten thousand
// lines, and the redraw after it, held the page up for a tenth of a second
// every second).
export const HARD_LOG_LIMIT = MAX_LOG_COUNT + MAX_LOG_COUNT / 5
export const ALL = 'all'

// Lines that hold "隧道" and one of these are kept even when repeated: a
// tunnel's start and connection lines come again at each restart.
const REPEATABLE = ['client/service.go', '启动于配置', '连接到节点', 'start']

export function isRepeatable(line: string): boolean {
  return line.includes('隧道') && REPEATABLE.some((marker) => line.includes(marker))
}

// What changed in the book since the last look, for views that draw only
// what is new.
export interface BookChanges {
  // Keys added at the end of each index set, in order.
  appended: Map<string, string[]>
  // Keys already present whose line was replaced in place.
  replaced: Set<string>
  // The order of the sets changed otherwise (load, prune, clear): redraw.
  rebuilt: boolean
}

const noChanges = (): BookChanges => ({ appended: new Map(), replaced: new Set(), rebuilt: false })

// The log in memory: lines by key in log order, and the keys of each tunnel.
export class LogBook {
  readonly store = new Map<string, string>()
  readonly indices = new Map<string, Set<string>>([[ALL, new Set()]])
  private changes = noChanges()
  // The characters of the lines in `store`.
  private chars = 0

  constructor(
    private readonly maxChars = MAX_LOG_CHARS,
    private readonly maxLines = HARD_LOG_LIMIT,
  ) {}

  get characters(): number {
    return this.chars
  }

  // Stores a line; false when it was dropped as a duplicate. `tunnelId`,
  // when given, is what parsing the line would give.
  add(line: string, tunnelId?: string): boolean {
    const key = lineKey(line)
    const present = this.store.has(key)
    if (present && !isRepeatable(line)) {
      console.debug('避免添加重复日志:', line)
      return false
    }
    this.chars += line.length - (present ? this.store.get(key)!.length : 0)
    this.store.set(key, line)
    if (present) this.changes.replaced.add(key)
    this.index(ALL, key)
    const id = tunnelId ?? parseLogText(line).tunnelId
    if (id !== null) this.index(id, key)
    this.dropOldest()
    return true
  }

  ensureIndex(id: string): void {
    if (!this.indices.has(id)) {
      this.indices.set(id, new Set())
      this.changes.appended.set(id, this.changes.appended.get(id) ?? [])
    }
  }

  // Replaces the book with stored text, lines split at "\n".
  load(text: string | null): void {
    this.reset()
    if (!text) return
    for (const line of text.split('\n')) {
      if (line.trim() === '') continue
      const key = lineKey(line)
      if (this.store.has(key)) continue
      this.store.set(key, line)
      this.chars += line.length
      this.indices.get(ALL)!.add(key)
      const id = parseLogText(line).tunnelId
      if (id !== null) this.indexSet(id).add(key)
    }
    this.dropOldest()
  }

  clear(): void {
    this.reset()
  }

  // Above MAX_LOG_COUNT lines: every index set keeps its newest
  // MAX_LOGS_PER_TUNNEL keys, and lines in no set go. True when it pruned.
  // In place, without copies of the sets or the store: in a flood this
  // runs every second or so over some ten thousand lines.
  prune(): boolean {
    if (this.store.size <= MAX_LOG_COUNT) return false
    const sets = Array.from(this.indices.values())
    for (const keys of sets) {
      let excess = keys.size - MAX_LOGS_PER_TUNNEL
      for (const key of keys) {
        if (excess-- <= 0) break
        keys.delete(key)
      }
    }
    for (const [key, line] of this.store) {
      if (sets.some((keys) => keys.has(key))) continue
      this.store.delete(key)
      this.chars -= line.length
    }
    this.changes.rebuilt = true
    return true
  }

  // The newest `count` lines, in order.
  newest(count: number): string[] {
    const lines: string[] = []
    let skip = this.store.size - count
    for (const line of this.store.values()) if (skip-- <= 0) lines.push(line)
    return lines
  }

  // The lines of one index set, in order (keys without a line skipped).
  linesOf(id: string): string[] {
    const keys = this.indices.get(id)
    if (!keys) return []
    const lines: string[] = []
    for (const key of keys) {
      const line = this.store.get(key)
      if (line !== undefined) lines.push(line)
    }
    return lines
  }

  takeChanges(): BookChanges {
    const taken = this.changes
    this.changes = noChanges()
    return taken
  }

  hasChanges(): boolean {
    return this.changes.rebuilt || this.changes.replaced.size > 0 || this.changes.appended.size > 0
  }

  // Past `maxChars` or `maxLines` the oldest lines leave the book and their
  // sets; the newest line stays, however long. Views keep what they drew of
  // them until they redraw, so this tells them nothing.
  private dropOldest(): void {
    if (this.chars <= this.maxChars && this.store.size <= this.maxLines) return
    for (const [key, line] of this.store) {
      if ((this.chars <= this.maxChars && this.store.size <= this.maxLines) || this.store.size === 1) break
      this.store.delete(key)
      this.chars -= line.length
      for (const keys of this.indices.values()) keys.delete(key)
    }
  }

  private reset(): void {
    this.chars = 0
    this.store.clear()
    this.indices.clear()
    this.indices.set(ALL, new Set())
    this.changes = noChanges()
    this.changes.rebuilt = true
  }

  private indexSet(id: string): Set<string> {
    let keys = this.indices.get(id)
    if (!keys) {
      keys = new Set()
      this.indices.set(id, keys)
    }
    return keys
  }

  private index(id: string, key: string): void {
    const keys = this.indexSet(id)
    if (keys.has(key)) return
    keys.add(key)
    if (this.changes.rebuilt) return
    let appended = this.changes.appended.get(id)
    if (!appended) this.changes.appended.set(id, (appended = []))
    appended.push(key)
  }
}
