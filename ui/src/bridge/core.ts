import { native } from './native'

export type UnlistenFn = () => void

// Sends a command; a failure rejects with what the native side sent (for the
// launcher's own commands and the plugins: the plain error text).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return native().invoke(cmd, args) as Promise<T>
  } catch (failure) {
    return Promise.reject(failure)
  }
}

// Subscribes to a native or page event; resolves to the function that ends
// the subscription.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const api = native()
  const id = await api.listen(event, (message) => handler(message.payload as T))
  let active = true
  return () => {
    if (!active) return
    active = false
    void Promise.resolve(api.unlisten(event, id)).catch(() => {})
  }
}

// Sends an event to every window's listeners.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await native().emit(event, payload)
}
