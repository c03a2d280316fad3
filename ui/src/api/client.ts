import { proxyApi, type CommandArgs } from '@/bridge'
import { pageStorage } from '@/storage'

export interface ApiEnvelope<T = unknown> {
  flag: boolean
  msg: string
  data: T
}

export interface RequestOptions {
  method?: string
  headers?: Record<string, string>
  body?: unknown
}

interface ProxyApiResult {
  data: unknown
  headers?: Record<string, string>
}

const INVALID_SIGN_IN = /未登录|登录失效|token 失效|凭证失效|unauthorized/i

export function isLoggedIn(): boolean {
  return !!pageStorage.authorization.get()
}

// The stored sign-in token as it is now (empty when there is none).
export function storedToken(): string {
  return String(pageStorage.authorization.get() ?? '')
}

export function clearSignIn(): void {
  pageStorage.authorization.remove()
  pageStorage.userToken.remove()
}

// Drops the sign-in when the service says that it is no longer valid.
function checkSignIn(message: unknown): void {
  if (typeof message !== 'string' || message === '' || !INVALID_SIGN_IN.test(message)) return
  console.warn('检测到登录凭证失效，正在清理本地登录状态')
  clearSignIn()
  try {
    window.dispatchEvent(new Event('auth-invalid'))
  } catch {
    // nobody needs to hear it
  }
}

function adoptToken(headers: unknown): void {
  if (!headers || typeof headers !== 'object') return
  const name = Object.keys(headers).find((key) => key.toLowerCase() === 'authorization')
  if (name === undefined) return
  const token = (headers as Record<string, unknown>)[name]
  if (typeof token !== 'string' || token === '' || token === pageStorage.authorization.get()) return
  console.log('检测到 authorization 更新，正在更新 cookies')
  pageStorage.authorization.set(token)
}

// Who wants to know that the service answered again (the sign-in state,
// after an outage, reloads the user record on the first answer).
const answerListeners = new Set<() => void>()
export function onServiceAnswer(listener: () => void): () => void {
  answerListeners.add(listener)
  return () => answerListeners.delete(listener)
}
function serviceAnswered(): void {
  for (const listener of [...answerListeners]) {
    try {
      listener()
    } catch (failure) {
      console.error('服务应答处理失败:', failure)
    }
  }
}

function hasMessage(failure: unknown): failure is { message: unknown } {
  return failure !== null && typeof failure === 'object' && 'message' in failure
}

// Calls a service endpoint through the native side with the stored token.
export async function apiRequest<T = ApiEnvelope>(endpoint: string, options: RequestOptions = {}): Promise<T> {
  if (!isLoggedIn()) throw new Error('未登录')
  const headers: Record<string, string> = { ...(options.headers ?? {}) }
  headers.Authorization = pageStorage.authorization.get() ?? ''
  const args: CommandArgs['proxy_api'] = { url: endpoint, method: options.method || 'GET', headers }
  if (options.body !== undefined) args.body = options.body
  let answer: ProxyApiResult
  try {
    answer = await proxyApi<ProxyApiResult>(args)
  } catch (failure) {
    if (hasMessage(failure)) checkSignIn(failure.message)
    console.error(`API调用失败 (${endpoint}):`, failure)
    throw failure
  }
  adoptToken(answer?.headers)
  serviceAnswered()
  const data = answer?.data
  if (data !== null && typeof data === 'object' && 'flag' in data && (data as ApiEnvelope).flag === false) {
    checkSignIn((data as ApiEnvelope).msg)
  }
  return data as T
}

// A command's failure arrives as its plain text, a thrown error carries its
// message; anything else (or an empty text) says nothing we can show.
export function failureMessage(failure: unknown): string {
  const text =
    typeof failure === 'string' ? failure : failure instanceof Error || hasMessage(failure) ? String((failure as { message: unknown }).message) : ''
  return text.trim() === '' ? '未知错误' : text
}

export interface EndpointAnswer<T = unknown> {
  envelope: ApiEnvelope<T | null>
  // False when the service could not be reached (the command itself failed),
  // so the envelope is the page's own and says nothing of the service.
  reached: boolean
}

// The pattern of every endpoint wrapper: POST with the caller's body (or an
// empty object), an empty answer counts as a failure, and a failure turns
// into an envelope with flag false (and the wrapper's own fallback data),
// told apart from an answer that the service gave.
export async function reachEndpoint<T = unknown>(
  endpoint: string,
  action: string,
  body: unknown = {},
  options: { method?: string; fallbackData?: T } = {},
): Promise<EndpointAnswer<T>> {
  try {
    const result = await apiRequest<ApiEnvelope<T>>(endpoint, { method: options.method ?? 'POST', body: body ?? {} })
    if (!result) throw new Error('API 返回了空响应')
    return { envelope: result, reached: true }
  } catch (failure) {
    console.error(`${action}失败:`, failure)
    // A command's failure arrives as its plain text; a thrown error is the
    // page's own (no sign-in, an empty answer).
    return {
      envelope: { data: options.fallbackData ?? null, flag: false, msg: failureMessage(failure) },
      reached: failure instanceof Error,
    }
  }
}

// The same, for the views that need only the envelope.
export async function callEndpoint<T = unknown>(
  endpoint: string,
  action: string,
  body: unknown = {},
  options: { method?: string; fallbackData?: T } = {},
): Promise<ApiEnvelope<T | null>> {
  return (await reachEndpoint<T>(endpoint, action, body, options)).envelope
}
