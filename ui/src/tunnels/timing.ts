// The waits of the tunnel views. Pages served by the test host may shorten
// them by setting window.__PELMORA_TIMING__ before the page's code runs;
// the launcher's own page never does.
export interface TunnelTiming {
  startTimeoutMs: number
  quickStartTimeoutMs: number
  restoreGapMs: number
  statusIntervalMs: number
  reloadIntervalMs: number
  startPollMs: number
  // The sign-in state's: the wait for the user record before the service
  // counts as unreachable, and the gap between attempts while it is.
  accountAnswerMs: number
  accountRetryMs: number
}

const DEFAULTS: TunnelTiming = {
  startTimeoutMs: 25_000,
  quickStartTimeoutMs: 5000,
  restoreGapMs: 5000,
  statusIntervalMs: 5000,
  reloadIntervalMs: 45_000,
  startPollMs: 1000,
  accountAnswerMs: 10_000,
  accountRetryMs: 10_000,
}

declare global {
  interface Window {
    __PELMORA_TIMING__?: Partial<TunnelTiming>
  }
}

export function timing<K extends keyof TunnelTiming>(key: K): number {
  const value = typeof window === 'undefined' ? undefined : window.__PELMORA_TIMING__?.[key]
  return typeof value === 'number' && value >= 0 ? value : DEFAULTS[key]
}
