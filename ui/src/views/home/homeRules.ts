import { networkFailureText } from '@/api/networkFailure'
import { endpoints, endpointUrl } from '@/config/endpoints'
import { timedSignal } from '@/utils/abort'

export type AlertKind = 'default' | 'info' | 'success' | 'warning' | 'error'
const ALERT_KINDS: readonly AlertKind[] = ['default', 'info', 'success', 'warning', 'error']

export interface HeadAlert {
  status?: unknown
  title?: unknown
  type?: unknown
  content?: unknown
}

export interface ShownAlert {
  type: AlertKind
  title: string
  html: string
}

// The head alert as the page shows it (its HTML made safe by `sanitize`),
// or null when its status is not exactly true.
export function alertToShow(alert: HeadAlert | null | undefined, sanitize: (html: unknown) => string): ShownAlert | null {
  if (!alert || alert.status !== true) return null
  const type = ALERT_KINDS.includes(alert.type as AlertKind) ? (alert.type as AlertKind) : 'default'
  return { type, title: typeof alert.title === 'string' ? alert.title : '', html: sanitize(alert.content) }
}

export interface Announcements {
  headalert: HeadAlert | null
  announcement: string | null
}

const ANNOUNCEMENT_TIME_LIMIT_MS = 10_000

// The announcements from the development API host, with the page's own HTTP
// client and no token. Fails with an Error whose message says why.
export async function fetchAnnouncements(
  signal?: AbortSignal,
  fetchImpl: typeof fetch = (...args) => fetch(...args),
): Promise<Announcements> {
  const request = timedSignal(ANNOUNCEMENT_TIME_LIMIT_MS, signal)
  let envelope: { data?: { headalert?: HeadAlert; dkz_announce?: unknown } } | null
  try {
    const answer = await fetchImpl(endpointUrl('devApi', '/commonQuery/get', { key: 'help_info' }), {
      signal: request.signal,
    })
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`)
    envelope = await answer.json()
  } finally {
    request.clear()
  }
  const data = envelope?.data
  return {
    headalert: data?.headalert ?? null,
    announcement: typeof data?.dkz_announce === 'string' ? data.dkz_announce : null,
  }
}

// The failure told by its kind, whatever the engine calls it.
export function announcementError(failure: unknown): string {
  return `获取公告失败: ${networkFailureText(failure)}`
}

// Parses the service's date-times ("2026-01-02 08:00:00" is local time).
function parseDateTime(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value !== 'string') return NaN
  const text = /^\d{4}-\d{2}-\d{2} \d/.test(value) ? value.replace(' ', 'T') : value
  return new Date(text).getTime()
}

// True when the last daily sign-in lies at or after the start of today
// (local time).
export function signedInToday(signdate: unknown, now: Date = new Date()): boolean {
  const at = parseDateTime(signdate)
  if (Number.isNaN(at)) return false
  const startOfDay = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()
  return at >= startOfDay
}

// The web console's daily sign-in page, signed in with the stored token.
export function signInPageAddress(token: string | undefined): string {
  return token
    ? `${endpoints.webConsole}/fastlogin?${new URLSearchParams({ auth: token, type: 'sign' })}`
    : `${endpoints.webConsole}/?type=sign`
}

export function registrationAddress(): string {
  return `${endpoints.identityAccount}/register`
}
