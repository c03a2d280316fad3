// Plain local-storage reads and writes for the frame's own keys; a storage
// that refuses is treated as empty.
export function readItem(key: string): string | null {
  try {
    return window.localStorage.getItem(key)
  } catch {
    return null
  }
}

export function writeItem(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value)
  } catch (failure) {
    console.error('LocalStorage set error:', failure)
  }
}

export function removeItem(key: string): void {
  try {
    window.localStorage.removeItem(key)
  } catch (failure) {
    console.error('LocalStorage remove error:', failure)
  }
}
