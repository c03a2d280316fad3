import { cookieStore } from '@/api/cookieStore'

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
    let masked = text
    for (const secret of this.secrets()) if (masked.includes(secret)) masked = masked.split(secret).join(MASK)
    return masked
  }

  private secrets(): string[] {
    // The stored sign-in changes rarely; read it at most once a second.
    if (this.now() - this.readAt >= REFRESH_MS) {
      this.readAt = this.now()
      let copy: string | null = null
      try {
        copy = window.localStorage.getItem('userToken')
      } catch {
        copy = null
      }
      const stored = [cookieStore.get('authorization'), copy].filter(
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
