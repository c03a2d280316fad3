// The OAuth login this page started and waits for. Its state goes out with
// the authorisation request and comes back with the code: it is what tells
// a callback or a login link of this login from one that another program
// made up. Kept in memory: a reload ends every login of the page.
interface PendingLogin {
  state: string
  since: number
  linkUsed: boolean
}

let pending: PendingLogin | null = null

const LONGEST_LOGIN_MS = 10 * 60_000

// A fresh state: 32 random bytes, base64url (43 characters).
export function newLoginState(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32))
  return btoa(String.fromCharCode(...bytes))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '')
}

export function markLoginPending(state: string, now = Date.now()): void {
  pending = { state, since: now, linkUsed: false }
}

export function clearLoginPending(): void {
  pending = null
}

function current(now: number): PendingLogin | null {
  return pending !== null && now - pending.since < LONGEST_LOGIN_MS ? pending : null
}

export function isLoginPending(now = Date.now()): boolean {
  return current(now) !== null
}

// Whether `state` is the pending login's.
export function isPendingLoginState(state: unknown, now = Date.now()): boolean {
  const login = current(now)
  return login !== null && typeof state === 'string' && state === login.state
}

// A login link is taken once, and only with the pending login's state.
export function claimLoginLinkState(state: unknown, now = Date.now()): boolean {
  if (!isPendingLoginState(state, now) || pending!.linkUsed) return false
  pending!.linkUsed = true
  return true
}
