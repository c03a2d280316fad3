// What kind of failure a request of the page's own HTTP client met. The
// engines word the same failure differently (Chromium "Failed to fetch",
// WebKit "Load failed", Firefox "NetworkError when attempting to fetch
// resource."), so the kind comes from the error's type, never its text.
export type FailureKind = 'timeout' | 'network' | 'http' | 'format' | 'other'

const HTTP_STATUS = /^HTTP \d{3}\b/

function named(failure: unknown, ...names: string[]): boolean {
  return failure !== null && typeof failure === 'object' && names.includes(String((failure as { name?: unknown }).name))
}

export function failureKind(failure: unknown): FailureKind {
  // The request limits abort their requests (see timedSignal).
  if (named(failure, 'AbortError', 'TimeoutError')) return 'timeout'
  // fetch rejects with a TypeError when no answer could be read: no
  // connection, a refused name look-up, a CORS refusal.
  if (failure instanceof TypeError) return 'network'
  if (failure instanceof SyntaxError) return 'format'
  if (failure instanceof Error && HTTP_STATUS.test(failure.message)) return 'http'
  return 'other'
}

const TEXTS: Record<Exclude<FailureKind, 'http' | 'other'>, string> = {
  timeout: '请求超时',
  network: 'CORS限制或网络问题',
  format: '服务应答格式错误',
}

// The failure as the views show it, in the page's own words.
export function networkFailureText(failure: unknown): string {
  const kind = failureKind(failure)
  if (kind === 'timeout' || kind === 'network' || kind === 'format') return TEXTS[kind]
  const message = failure instanceof Error ? failure.message : ''
  return message.trim() === '' ? '网络连接异常' : message
}
