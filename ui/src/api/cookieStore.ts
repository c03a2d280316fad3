// The sign-in token and other small values in the browser's local storage.
// A value may carry an expiry: it is then kept as {value, expires} JSON and
// dropped at the first read after that instant. No operation ever throws.

const DAY_MS = 86_400_000

export interface SetOptions {
  // Days from now (fractions allowed) or a fixed date.
  expires?: number | Date
}

function storage(): Storage {
  return window.localStorage
}

export const cookieStore = {
  get(key: string): string | undefined {
    try {
      const text = storage().getItem(key)
      if (text === null || text === '') return undefined
      let parsed: unknown
      try {
        parsed = JSON.parse(text)
      } catch {
        return text
      }
      if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) && 'value' in parsed && 'expires' in parsed) {
        const { value, expires } = parsed as { value: unknown; expires: unknown }
        if (expires && (expires as number) < Date.now()) {
          storage().removeItem(key)
          return undefined
        }
        return value as string
      }
      return text
    } catch (failure) {
      console.error('LocalStorage get error:', failure)
      return undefined
    }
  },

  set(key: string, value: unknown, options: SetOptions = {}): void {
    try {
      const { expires } = options
      if (expires) {
        const instant = expires instanceof Date ? expires.getTime() : Date.now() + expires * DAY_MS
        storage().setItem(key, JSON.stringify({ value, expires: instant }))
      } else {
        storage().setItem(key, String(value))
      }
    } catch (failure) {
      console.error('LocalStorage set error:', failure)
    }
  },

  remove(key: string): void {
    try {
      storage().removeItem(key)
    } catch (failure) {
      console.error('LocalStorage remove error:', failure)
    }
  },
}
