// One entry of the browser's storage: its area, its key and how its value is
// written. No operation ever throws: a storage that refuses (switched off,
// full) reads as empty, and a refused write or removal is logged.

export type StorageArea = 'local' | 'session'

const LABELS: Record<StorageArea, string> = { local: 'LocalStorage', session: 'SessionStorage' }

// The area itself; throws when the page's storage is switched off.
export const storageArea = (which: StorageArea): Storage => (which === 'session' ? window.sessionStorage : window.localStorage)

export class StoredItem<T> {
  constructor(
    readonly area: StorageArea,
    readonly key: string,
    private readonly encode: (value: T) => string,
  ) {}

  // The stored text as it stands; null when absent or when storage refuses.
  read(): string | null {
    try {
      return storageArea(this.area).getItem(this.key)
    } catch {
      return null
    }
  }

  // False when the storage refused it.
  write(value: T): boolean {
    try {
      storageArea(this.area).setItem(this.key, this.encode(value))
      return true
    } catch (failure) {
      console.error(`${LABELS[this.area]} set error:`, failure)
      return false
    }
  }

  remove(): void {
    try {
      storageArea(this.area).removeItem(this.key)
    } catch (failure) {
      console.error(`${LABELS[this.area]} remove error:`, failure)
    }
  }
}

// Text as it is; flags and numbers as their text ("true", "12").
export const textItem = <T extends string = string>(area: StorageArea, key: string) => new StoredItem<T>(area, key, String)
export const flagItem = (area: StorageArea, key: string) => new StoredItem<boolean>(area, key, String)
export const numberItem = (area: StorageArea, key: string) => new StoredItem<number>(area, key, String)

// A JSON value. Stored text that is not JSON (or not of the shape the caller
// expects) reads as the caller's empty value.
export class JsonItem<T> extends StoredItem<T> {
  constructor(area: StorageArea, key: string) {
    super(area, key, (value) => JSON.stringify(value))
  }

  readJson(empty: T, valid?: (value: unknown) => value is T): T {
    const text = this.read()
    if (text === null || text === '') return empty
    try {
      const value: unknown = JSON.parse(text)
      if (valid ? !valid(value) : value === null) return empty
      return value as T
    } catch {
      return empty
    }
  }
}

export const jsonItem = <T>(area: StorageArea, key: string) => new JsonItem<T>(area, key)

export const isArray = (value: unknown): value is unknown[] => Array.isArray(value)
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const DAY_MS = 86_400_000

export interface ExpiryOptions {
  // Days from now (fractions allowed) or a fixed date.
  expires?: number | Date
}

// A text that may carry an expiry: it is then kept as {value, expires} JSON
// and dropped at the first read after that instant; without one it is kept
// as plain text. (The sign-in token's format, which other pages of the
// launcher's history wrote too.)
export class ExpiringItem {
  constructor(
    readonly area: StorageArea,
    readonly key: string,
  ) {}

  get(): string | undefined {
    try {
      const storage = storageArea(this.area)
      const text = storage.getItem(this.key)
      if (text === null || text === '') return undefined
      let parsed: unknown
      try {
        parsed = JSON.parse(text)
      } catch {
        return text
      }
      if (isRecord(parsed) && 'value' in parsed && 'expires' in parsed) {
        const { value, expires } = parsed
        if (expires && (expires as number) < Date.now()) {
          storage.removeItem(this.key)
          return undefined
        }
        return value as string
      }
      return text
    } catch (failure) {
      console.error(`${LABELS[this.area]} get error:`, failure)
      return undefined
    }
  }

  set(value: string, options: ExpiryOptions = {}): void {
    try {
      const { expires } = options
      if (expires) {
        const instant = expires instanceof Date ? expires.getTime() : Date.now() + expires * DAY_MS
        storageArea(this.area).setItem(this.key, JSON.stringify({ value, expires: instant }))
      } else {
        storageArea(this.area).setItem(this.key, String(value))
      }
    } catch (failure) {
      console.error(`${LABELS[this.area]} set error:`, failure)
    }
  }

  remove(): void {
    try {
      storageArea(this.area).removeItem(this.key)
    } catch (failure) {
      console.error(`${LABELS[this.area]} remove error:`, failure)
    }
  }
}
