// Checks of the addresses that the service hands the page before the page
// opens them, and of the route a login returns to.

export type AuthorizationCheck = 'ok' | 'unparsable' | 'refused'

// The remote login's authorisation page: https, on the web console host or
// one of its subdomains, with a "tolvaccess" query parameter.
export function checkAuthorizationUrl(address: unknown, consoleHost: string): AuthorizationCheck {
  let url: URL
  try {
    url = new URL(String(address))
  } catch {
    return 'unparsable'
  }
  const host = url.hostname.toLowerCase()
  const expected = consoleHost.toLowerCase()
  if (url.protocol !== 'https:' || expected === '') return 'refused'
  if (host !== expected && !host.endsWith(`.${expected}`)) return 'refused'
  return url.searchParams.has('tolvaccess') ? 'ok' : 'refused'
}

// The login page address that the service answers: opened only over https.
export function isHttpsAddress(address: unknown): address is string {
  if (typeof address !== 'string') return false
  try {
    return new URL(address).protocol === 'https:'
  } catch {
    return false
  }
}

// The login page address with the attempt's state as its `state`
// parameter (one the service put there is replaced).
export function withLoginState(address: string, state: string): string {
  const url = new URL(address)
  url.searchParams.set('state', state)
  return url.toString()
}

// Whether `address` is the callback address itself (no other path) with a
// query whose `state` is `state`.
export function reachesCallback(address: unknown, callback: string, state: string): address is string {
  if (typeof address !== 'string' || state === '') return false
  try {
    const url = new URL(address)
    const expected = new URL(callback)
    return url.origin === expected.origin && url.pathname === expected.pathname && url.searchParams.get('state') === state
  } catch {
    return false
  }
}

const LOGIN_ROUTES = ['/login', '/oauth_callback']

// Where a login through the Login view goes next: a stored in-app path, or
// the home view for anything else.
export function acceptedRedirectPath(stored: unknown, fallback = '/home'): string {
  if (typeof stored !== 'string' || !stored.startsWith('/') || stored.startsWith('//') || stored.startsWith('/\\'))
    return fallback
  if (/[\u0000-\u001f]/.test(stored)) return fallback
  const path = stored.split(/[?#]/, 1)[0].replace(/\/+$/, '') || '/'
  return LOGIN_ROUTES.includes(path.toLowerCase()) ? fallback : stored
}

// The avatar of an account's e-mail address at the maker's API host.
export function avatarUrl(makerApiBase: string, email: unknown): string {
  return `${makerApiBase}/avatar/?email=${encodeURIComponent(typeof email === 'string' ? email : '')}&s=256`
}
