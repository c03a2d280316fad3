import { listen, type UnlistenFn } from '@/bridge'
import { SecretMask } from '@/logs/secrets'

// ANSI colour and cursor sequences that the client writes around its text.
const ANSI = /\x1b\[[0-9;?]*[A-Za-z]/g

// What each started tunnel's client wrote last, and who waits for its
// lines: the run control reads a failed start and the last words of a
// tunnel that ended from here. Lines are masked as the log view masks them.
export function createTunnelOutput(mask: SecretMask = new SecretMask()) {
  const last = new Map<string, string>()
  const watching = new Map<string, Promise<UnlistenFn | null>>()
  const waiting = new Map<string, Set<(line: string) => void>>()

  const take = (id: string, payload: unknown) => {
    const raw = payload && typeof payload === 'object' && 'message' in payload ? (payload as { message: unknown }).message : null
    if (typeof raw !== 'string') return
    const line = mask.mask(raw.replace(ANSI, '')).trim()
    if (line === '') return
    last.set(id, line)
    for (const listener of [...(waiting.get(id) ?? [])]) listener(line)
  }

  // Listens to the tunnel's output (once per tunnel, for the page's life).
  const watch = (id: string): Promise<unknown> => {
    let subscription = watching.get(id)
    if (!subscription) {
      subscription = listen<unknown>(`frpc-log-${id}`, (payload) => take(id, payload)).catch((failure) => {
        console.error(`监听隧道 ${id} 输出失败:`, failure)
        watching.delete(id)
        return null
      })
      watching.set(id, subscription)
    }
    return subscription
  }

  const onLine = (id: string, listener: (line: string) => void): (() => void) => {
    const set = waiting.get(id) ?? new Set()
    set.add(listener)
    waiting.set(id, set)
    return () => set.delete(listener)
  }

  return { watch, onLine, lastLine: (id: string) => last.get(id) ?? '' }
}
