import { native, type NativeAnswer, type NativeRequest } from './native'

export type UnlistenFn = () => void

interface Queued extends NativeRequest {
  resolve(value: unknown): void
  reject(failure: unknown): void
}

// The requests made inside `batched`, waiting to travel together.
let collecting: Queued[] | null = null

// Sends a command; a failure rejects with what the native side sent (for the
// launcher's own commands and the plugins: the plain error text).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const queue = collecting
  if (queue) return new Promise<T>((resolve, reject) => queue.push({ cmd, args, resolve: resolve as Queued['resolve'], reject }))
  try {
    return native().invoke(cmd, args) as Promise<T>
  } catch (failure) {
    return Promise.reject(failure)
  }
}

// Runs `work`; every command it sends before it first waits travels in one
// message and is answered together (a poll of many tunnels costs one
// message and one update of the page). Each command keeps its own answer.
export function batched<T>(work: () => T): T {
  const outer = collecting
  const queue: Queued[] = outer ?? []
  collecting = queue
  try {
    return work()
  } finally {
    collecting = outer
    if (!outer) send(queue)
  }
}

// An error value as a single request's rejection carries it.
const failureText = (value: unknown) => (typeof value === 'string' ? value : JSON.stringify(value))

function send(queue: Queued[]): void {
  if (queue.length === 0) return
  let api
  try {
    api = native()
  } catch (failure) {
    for (const request of queue) request.reject(failure)
    return
  }
  if (queue.length === 1 || !api.invokeBatch) {
    for (const request of queue) {
      try {
        api.invoke(request.cmd, request.args).then(request.resolve, request.reject)
      } catch (failure) {
        request.reject(failure)
      }
    }
    return
  }
  const settle = (answers: NativeAnswer[]) =>
    queue.forEach((request, i) => {
      const answer = answers[i]
      if (answer?.[0] === true) request.resolve(answer[1])
      else request.reject(answer ? failureText(answer[1]) : `Command ${request.cmd} not answered`)
    })
  const fail = (failure: unknown) => queue.forEach((request) => request.reject(failure))
  try {
    api.invokeBatch(queue.map(({ cmd, args }) => ({ cmd, args }))).then(settle, fail)
  } catch (failure) {
    fail(failure)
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
