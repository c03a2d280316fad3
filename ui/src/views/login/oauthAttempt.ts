// One OAuth login attempt: the codes that come back to it, each exchanged
// once, and the one outcome the user sees.
//
// A code that reaches the local callback server is exchanged by the server
// itself, which reports through "oauth-auth"; the page exchanges only codes
// that the server never saw (a deep link, or a login window that reached the
// callback address while no server listened there). A failure is shown only
// when no other exchange of the attempt is pending or has succeeded.

export interface AttemptHooks {
  // The page's own exchange of a code: the token, or '' when the answer
  // carried none; a rejection is a failed exchange.
  exchange(code: string): Promise<string>
  succeed(token: string): void
  fail(message: string): void
  // Timers, replaceable in tests.
  setTimer?(run: () => void, ms: number): unknown
  clearTimer?(timer: unknown): void
}

export const NO_TOKEN = '登录失败：未获得授权信息'
export const EXCHANGE_FAILED = '登录失败，请稍后重试'

// How long a code that the login window took to the callback address waits
// for the server to announce it before the page exchanges it itself.
export const SERVER_GRACE_MS = 1500

export interface OAuthAuthPayload {
  flag?: unknown
  authorization?: unknown
  msg?: unknown
}

export class OAuthAttempt {
  private seen = new Set<string>()
  private pending = 0
  private finished = false
  private waiting = new Map<string, unknown>()

  constructor(private readonly hooks: AttemptHooks) {}

  get done(): boolean {
    return this.finished
  }

  // Whether a code belongs to this attempt (reported, or being exchanged).
  has(code: string): boolean {
    return this.seen.has(code) || this.waiting.has(code)
  }

  // "oauth-code": the server has the code and exchanges it.
  serverReceived(code: string): void {
    if (!code || this.finished || this.seen.has(code)) return
    this.cancelWait(code)
    this.seen.add(code)
    this.pending += 1
  }

  // "oauth-auth": the server's exchange ended.
  serverAnswered(payload: OAuthAuthPayload): void {
    if (this.finished) return
    if (this.pending > 0) this.pending -= 1
    const token = payload?.flag === true && typeof payload.authorization === 'string' ? payload.authorization : ''
    if (token) this.succeed(token)
    else this.settleFailure(payload?.flag === true ? NO_TOKEN : EXCHANGE_FAILED)
  }

  // The login window reached the callback address with a code.
  windowReached(code: string): void {
    if (!code || this.finished || this.seen.has(code) || this.waiting.has(code)) return
    const setTimer = this.hooks.setTimer ?? ((run, ms) => setTimeout(run, ms))
    this.waiting.set(
      code,
      setTimer(() => {
        this.waiting.delete(code)
        this.exchangeOnPage(code)
      }, SERVER_GRACE_MS),
    )
  }

  // A login deep link: only the page can exchange its code.
  linkReceived(code: string): void {
    this.cancelWait(code)
    this.exchangeOnPage(code)
  }

  dispose(): void {
    for (const code of [...this.waiting.keys()]) this.cancelWait(code)
    this.finished = true
  }

  private cancelWait(code: string): void {
    if (!this.waiting.has(code)) return
    const clearTimer = this.hooks.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>))
    clearTimer(this.waiting.get(code))
    this.waiting.delete(code)
  }

  private exchangeOnPage(code: string): void {
    if (!code || this.finished || this.seen.has(code)) return
    this.seen.add(code)
    this.pending += 1
    this.hooks.exchange(code).then(
      (token) => {
        this.pending -= 1
        if (token) this.succeed(token)
        else this.settleFailure(NO_TOKEN)
      },
      (failure) => {
        console.error('完成 OAuth 回调失败:', failure)
        this.pending -= 1
        this.settleFailure(EXCHANGE_FAILED)
      },
    )
  }

  private succeed(token: string): void {
    if (this.finished) return
    this.finished = true
    this.hooks.succeed(token)
  }

  private settleFailure(message: string): void {
    if (this.finished || this.pending > 0 || this.waiting.size > 0) return
    this.hooks.fail(message)
  }
}
