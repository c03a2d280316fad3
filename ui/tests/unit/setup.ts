import { afterAll, vi } from 'vitest'

// vi.waitFor gives up after one second unless told otherwise; on a loaded
// machine the first import of a view alone has taken more than ten. A
// condition that never holds still fails, only later.
const waitForWithin = vi.waitFor
const slowMachineWait = 30_000
vi.waitFor = ((callback, options) =>
  waitForWithin(
    callback,
    typeof options === 'number' ? options : { timeout: slowMachineWait, ...options },
  )) as typeof vi.waitFor

// Unit tests reach no network: the page's own requests to anything but this
// machine fail as an unreachable host does, unless a test stubs fetch.
const realFetch = globalThis.fetch

globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const url = new URL(input instanceof Request ? input.url : String(input), 'http://127.0.0.1/')
  if (url.hostname === '127.0.0.1' || url.hostname === 'localhost') return realFetch(input, init)
  return Promise.reject(new TypeError('Failed to fetch'))
}

// A component kit's timers (a message closing itself after its duration)
// may still be pending when a file's last test ends; they are cleared with
// the file, before its window goes, instead of firing into no window.
const pendingTimers = new Set<ReturnType<typeof setTimeout>>()
const realSetTimeout = globalThis.setTimeout
const realClearTimeout = globalThis.clearTimeout
globalThis.setTimeout = ((handler: (...args: unknown[]) => void, delay?: number, ...args: unknown[]) => {
  const timer = realSetTimeout(
    (...inner: unknown[]) => {
      pendingTimers.delete(timer)
      handler(...inner)
    },
    delay,
    ...args,
  )
  pendingTimers.add(timer)
  return timer
}) as typeof setTimeout
globalThis.clearTimeout = ((timer?: ReturnType<typeof setTimeout>) => {
  if (timer !== undefined) pendingTimers.delete(timer)
  realClearTimeout(timer)
}) as typeof clearTimeout
afterAll(() => {
  for (const timer of pendingTimers) realClearTimeout(timer)
  pendingTimers.clear()
})
