// One report for one failed update. A failed download is told twice by
// the native side (the event "update-error" and the command's own error),
// and both the title bar and the Settings view hear them; whichever comes
// first is shown, the rest of the same attempt is dropped.
interface Attempt {
  reported: boolean
}

// How long after its command has answered an attempt still takes the
// event of its failure as its own (the event may come after the answer).
const LATE_EVENT_MS = 2000

let current: Attempt | null = null

// Starts an update attempt: the download-and-install command is invoked.
// `done` is called once the command has answered.
export function beginUpdateAttempt(): { done: () => void } {
  const attempt: Attempt = { reported: false }
  current = attempt
  return {
    done: () => {
      setTimeout(() => {
        if (current === attempt) current = null
      }, LATE_EVENT_MS)
    },
  }
}

// Shows a failure of the update unless its attempt has been reported.
export function reportUpdateFailure(show: () => void): void {
  if (current?.reported) return
  if (current) current.reported = true
  show()
}
