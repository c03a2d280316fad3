import { pageStorage } from '@/storage'
import { isLinkDigest, linkDigest } from './linkDigest'

// `processedUrls`: the digests of the last ten login links handled, oldest
// first. A login link holds a code that signs in: only its digest is kept,
// and nothing of a link the user refused.
const KEEP = 10

// Links being claimed: a second handling that overlaps the first is
// absorbed here, before anything is awaited.
const claiming = new Set<string>()

// The stored list; entries of an older form (whole links) are dropped.
function read(): { digests: string[]; clean: boolean } {
  try {
    const value = JSON.parse(pageStorage.processedUrls.read() ?? '[]')
    if (!Array.isArray(value)) return { digests: [], clean: false }
    const digests = value.filter(isLinkDigest)
    return { digests, clean: digests.length === value.length }
  } catch {
    return { digests: [], clean: false }
  }
}

function write(digests: string[]): void {
  pageStorage.processedUrls.write(digests)
}

// False when the link was handled before or is being handled; otherwise
// records it.
export async function claimLoginLink(link: string): Promise<boolean> {
  if (claiming.has(link)) return false
  claiming.add(link)
  try {
    const digest = await linkDigest(link)
    const { digests } = read()
    if (digests.includes(digest)) return false
    digests.push(digest)
    write(digests.slice(Math.max(0, digests.length - KEEP)))
    return true
  } finally {
    claiming.delete(link)
  }
}

// The user refused the link: it leaves no trace.
export async function releaseLoginLink(link: string): Promise<void> {
  const digest = await linkDigest(link)
  const { digests } = read()
  write(digests.filter((kept) => kept !== digest))
}

// Rewrites a list that an older page left with whole links in it.
export function scrubProcessedUrls(): void {
  const present = pageStorage.processedUrls.read() !== null
  const { digests, clean } = read()
  if (present && !clean) write(digests)
}
