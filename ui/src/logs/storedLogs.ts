import { pageStorage } from '@/storage'
import { STORED_LINES } from './logBook'

export const LOGS_KEY = pageStorage.frpcLogs.key
// What the web view's storage takes of one page is some 5 MB: the newest
// lines go in up to this many characters. A thousand lines of the usual
// length are far less; a thousand lines of 64 KiB would fail every write
// and leave the stored log as it was before they came.
export const STORED_CHARS = 1 << 20

// The newest of `lines` that fit in `chars` characters with their line
// feeds (the newest one at least).
function newestWithin(lines: string[], chars: number): string[] {
  let from = lines.length
  for (let used = 0; from > 0; from--) {
    used += lines[from - 1].length + 1
    if (used > chars && from < lines.length) break
  }
  return lines.slice(from)
}

// Writes the newest lines to browser storage; when storage is full, the
// newer half of them; when even that fails, storage stays as it was.
export function writeStoredLogs(storage: Storage, lines: string[]): void {
  const newest = newestWithin(lines.slice(Math.max(0, lines.length - STORED_LINES)), STORED_CHARS)
  try {
    storage.setItem(LOGS_KEY, newest.join('\n'))
  } catch {
    const half = newest.slice(Math.floor(newest.length / 2))
    try {
      storage.setItem(LOGS_KEY, half.join('\n'))
      console.warn(`由于存储限制，只保存了 ${half.length} 条日志`)
    } catch (failure) {
      console.error('即使减少日志量仍无法保存:', failure)
    }
  }
}

// The stored text; anything but text (or a failing storage) reads as none.
export function readStoredLogs(storage: Storage): string | null {
  try {
    const text = storage.getItem(LOGS_KEY)
    return typeof text === 'string' ? text : null
  } catch (failure) {
    console.error('读取日志失败:', failure)
    return null
  }
}
