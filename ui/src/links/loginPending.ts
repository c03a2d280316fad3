// Whether this page has started a login whose answer comes back as a login
// link; such a link is then used without asking. Kept in memory: a reload
// ends every login of the page.
let pendingSince: number | null = null

const LONGEST_LOGIN_MS = 10 * 60_000

export function markLoginPending(now = Date.now()): void {
  pendingSince = now
}

export function clearLoginPending(): void {
  pendingSince = null
}

export function isLoginPending(now = Date.now()): boolean {
  return pendingSince !== null && now - pendingSince < LONGEST_LOGIN_MS
}
