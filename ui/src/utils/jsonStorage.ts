// JSON values in browser storage. Stored text that is not JSON (or not of
// the shape the caller expects) reads as the caller's empty value instead of
// throwing, and a storage that refuses behaves as empty.

export type StorageArea = 'local' | 'session'

function area(which: StorageArea): Storage | null {
  try {
    return which === 'session' ? window.sessionStorage : window.localStorage
  } catch {
    return null
  }
}

export function readJson<T>(
  key: string,
  empty: T,
  options: { area?: StorageArea; valid?: (value: unknown) => value is T } = {},
): T {
  let text: string | null = null
  try {
    text = area(options.area ?? 'local')?.getItem(key) ?? null
  } catch {
    return empty
  }
  if (text === null || text === '') return empty
  try {
    const value: unknown = JSON.parse(text)
    if (options.valid ? !options.valid(value) : value === null) return empty
    return value as T
  } catch {
    return empty
  }
}

// Writes the JSON text of `value`; false when the storage refused it.
export function writeJson(key: string, value: unknown, options: { area?: StorageArea } = {}): boolean {
  try {
    const storage = area(options.area ?? 'local')
    if (!storage) return false
    storage.setItem(key, JSON.stringify(value))
    return true
  } catch (failure) {
    console.error('LocalStorage set error:', failure)
    return false
  }
}

export const isArray = (value: unknown): value is unknown[] => Array.isArray(value)
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
