import { pageStorage } from '@/storage'
import { isLinkDigest, linkDigest } from './linkDigest'

// The deep-link interface answers the last link of this launcher run for as
// long as it runs, so a reloaded page would act on it again (and start a
// tunnel that the user has stopped since). The digest of the link acted on
// is kept in session storage, which lasts as long as the launcher's window;
// a link the user refused leaves nothing there.

function stored(): string | null {
  return pageStorage.handledStartLink.read()
}

export async function wasHandled(link: string): Promise<boolean> {
  const kept = stored()
  return isLinkDigest(kept) && kept === (await linkDigest(link))
}

export async function markHandled(link: string): Promise<void> {
  const digest = await linkDigest(link)
  pageStorage.handledStartLink.write(digest)
}

// The link was refused: it is not kept (nor one of an older page's form).
export async function forgetHandled(link: string): Promise<void> {
  const kept = stored()
  if (kept === null || (isLinkDigest(kept) && kept !== (await linkDigest(link)))) return
  pageStorage.handledStartLink.remove()
}
