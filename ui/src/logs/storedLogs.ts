import { pageStorage } from '@/storage'
import { STORED_LINES } from './logBook'

export const LOGS_KEY = pageStorage.frpcLogs.key

// Writes the newest lines to browser storage; when storage is full, the
// newer half of them; when even that fails, storage stays as it was.
export function writeStoredLogs(storage: Storage, lines: string[]): void {
  const newest = lines.slice(Math.max(0, lines.length - STORED_LINES))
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
