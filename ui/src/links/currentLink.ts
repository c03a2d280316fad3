import { isLinkDigest, linkDigest } from './linkDigest'

// The deep-link interface answers the last link of this launcher run for as
// long as it runs, so a reloaded page would act on it again (and start a
// tunnel that the user has stopped since). The digest of the link acted on
// is kept in session storage, which lasts as long as the launcher's window;
// a link the user refused leaves nothing there.
const HANDLED_KEY = 'handledStartLink'

function stored(): string | null {
  try {
    return window.sessionStorage.getItem(HANDLED_KEY)
  } catch {
    return null
  }
}

export async function wasHandled(link: string): Promise<boolean> {
  const kept = stored()
  return isLinkDigest(kept) && kept === (await linkDigest(link))
}

export async function markHandled(link: string): Promise<void> {
  const digest = await linkDigest(link)
  try {
    window.sessionStorage.setItem(HANDLED_KEY, digest)
  } catch (failure) {
    console.error('SessionStorage set error:', failure)
  }
}

// The link was refused: it is not kept (nor one of an older page's form).
export async function forgetHandled(link: string): Promise<void> {
  const kept = stored()
  if (kept === null || (isLinkDigest(kept) && kept !== (await linkDigest(link)))) return
  try {
    window.sessionStorage.removeItem(HANDLED_KEY)
  } catch (failure) {
    console.error('SessionStorage remove error:', failure)
  }
}
