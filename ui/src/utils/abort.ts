// An abort signal for one request: it aborts after `ms` (as a plain abort,
// so the request fails with the engine's own abort error) or when `outer`
// aborts (an owner that went away). `clear` drops the timer once the
// request has answered.
export function timedSignal(ms: number, outer?: AbortSignal): { signal: AbortSignal; clear: () => void } {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), ms)
  const follow = () => controller.abort()
  if (outer?.aborted) controller.abort()
  else outer?.addEventListener('abort', follow, { once: true })
  return {
    signal: controller.signal,
    clear: () => {
      clearTimeout(timer)
      outer?.removeEventListener('abort', follow)
    },
  }
}

// Waits `ms`, or less when `signal` aborts first (an owner that went away);
// it never rejects, so the caller checks the signal afterwards.
export function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve()
    const done = () => {
      clearTimeout(timer)
      signal?.removeEventListener('abort', done)
      resolve()
    }
    const timer = setTimeout(done, ms)
    signal?.addEventListener('abort', done, { once: true })
  })
}
