// One report for one failed update. A failed download is told twice by
// the native side (the event "update-error" and the command's own error),
// and both the title bar and the Settings view hear them. The view that
// started the attempt tells its failure when its command answers; the
// event is shown only when no attempt of this page is under way.
interface Attempt {
  reported: boolean
}

// How long after its command has answered an attempt still takes the
// event of its failure as its own (the event may come after the answer).
const LATE_EVENT_MS = 2000

let current: Attempt | null = null

// Starts an update attempt: the download-and-install command is invoked.
// `done` is called once the command has answered; after a failure the
// attempt still owns the event of that failure for a moment.
export function beginUpdateAttempt(): { done: (failed: boolean) => void } {
  const attempt: Attempt = { reported: false }
  current = attempt
  const end = () => {
    if (current === attempt) current = null
  }
  return { done: (failed) => (failed ? setTimeout(end, LATE_EVENT_MS) : end()) }
}

// The starter of an attempt shows its failure, once.
export function reportUpdateFailure(show: () => void): void {
  if (current?.reported) return
  if (current) current.reported = true
  show()
}

// The event "update-error": the attempt under way tells it itself.
export function reportUpdateEvent(show: () => void): void {
  if (current) return
  show()
}
