import { pageStorage } from '@/storage'
import type { TextRange } from './ansi'

// The client's output can carry the user's token (its command line, a
// debug dump), and an exported log is what users send to support: every
// token the page knows is masked before a line is stored or shown.

export const MASK = '********'
// Shorter texts are too likely to be ordinary words.
const MIN_SECRET_LENGTH = 6
const REFRESH_MS = 1000

export class SecretMask {
  private added = new Set<string>()
  private stored: string[] = []
  private readAt = -Infinity
  private sorted: string[] | null = null

  constructor(private readonly now: () => number = () => Date.now()) {}

  // A token from elsewhere (the user record, a quick-start link's `user`).
  add(secret: unknown): void {
    if (typeof secret !== 'string' || secret.length < MIN_SECRET_LENGTH || this.added.has(secret)) return
    this.added.add(secret)
    this.sorted = null
  }

  mask(text: string): string {
    return cutOut(text, this.find(text))
  }

  // Where known tokens stand in `text`: ranges in order and apart, a
  // longer token before one that it holds.
  find(text: string): TextRange[] {
    let found: TextRange[] | null = null
    for (const secret of this.secrets()) {
      let at = text.indexOf(secret)
      while (at >= 0) {
        const end = at + secret.length
        found ??= []
        const overlaps = found.some(([from, to]) => at < to && from < end)
        if (!overlaps) found.push([at, end])
        at = text.indexOf(secret, overlaps ? at + 1 : end)
      }
    }
    return found === null ? [] : found.sort((a, b) => a[0] - b[0])
  }

  private secrets(): string[] {
    // The stored sign-in changes rarely; read it at most once a second.
    if (this.now() - this.readAt >= REFRESH_MS) {
      this.readAt = this.now()
      const copy = pageStorage.userToken.read()
      const stored = [pageStorage.authorization.get(), copy].filter(
        (s): s is string => typeof s === 'string' && s.length >= MIN_SECRET_LENGTH,
      )
      if (stored.join('\n') !== this.stored.join('\n')) {
        this.stored = stored
        this.sorted = null
      }
    }
    // Longer first, so a token that holds another is masked whole.
    this.sorted ??= [...new Set([...this.added, ...this.stored])].sort((a, b) => b.length - a.length)
    return this.sorted
  }
}

// `text` with each range replaced by MASK.
export function cutOut(text: string, ranges: readonly TextRange[]): string {
  if (ranges.length === 0) return text
  let out = ''
  let last = 0
  for (const [from, to] of ranges) {
    out += text.slice(last, from) + MASK
    last = to
  }
  return out + text.slice(last)
}
