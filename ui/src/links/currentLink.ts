// The deep-link interface answers the last link of this launcher run for as
// long as it runs, so a reloaded page would act on it again (and start a
// tunnel that the user has stopped since). The link acted on is kept in
// session storage, which lasts as long as the launcher's window.
const HANDLED_KEY = 'handledStartLink'

export function wasHandled(link: string): boolean {
  try {
    return window.sessionStorage.getItem(HANDLED_KEY) === link
  } catch {
    return false
  }
}

export function markHandled(link: string): void {
  try {
    window.sessionStorage.setItem(HANDLED_KEY, link)
  } catch (failure) {
    console.error('SessionStorage set error:', failure)
  }
}
