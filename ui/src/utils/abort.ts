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
