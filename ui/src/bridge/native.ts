// The page's one way to the native side: the script object that the shell
// (or the test host) installs before the page's own code runs.

export interface NativeEvent {
  event: string
  id: number
  payload: unknown
}

export type NativeHandler = (message: NativeEvent) => void

export interface NativeRequest {
  cmd: string
  args: Record<string, unknown>
}

// A batch's answer: for each request, in order, [true, answer] or
// [false, error].
export type NativeAnswer = [ok: boolean, value: unknown]

export interface NativeApi {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  // Many requests in one message, answered together (absent on hosts that
  // cannot carry them).
  invokeBatch?(requests: NativeRequest[]): Promise<NativeAnswer[]>
  listen(event: string, handler: NativeHandler): Promise<number>
  unlisten(event: string, id: number): Promise<void> | void
  emit(event: string, payload?: unknown): Promise<void> | void
  // The label of the window that shows this page.
  label?: string
}

declare global {
  interface Window {
    __PELMORA__?: NativeApi
  }
}

export function native(): NativeApi {
  const api = window.__PELMORA__
  if (!api) throw '原生接口不可用'
  return api
}
