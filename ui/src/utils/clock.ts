// The page's log clock: local time as 24-hour "HH:mm:ss" whatever the
// locale, so log lines read and parse the same everywhere.
export function logClock(at: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`
}
