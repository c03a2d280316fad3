// Links arrive from outside as fast as any local process can open them.
// The queue takes each distinct link once while it is under way, holds at
// most `limit` links under way (the rest are refused, with one message for
// the whole run of them), and shows their dialogs one at a time.
export const MAX_PENDING_LINKS = 10

export type Submitted = 'queued' | 'repeat' | 'refused'

export interface ShownDialog<T> {
  answer: Promise<T>
  // Settles once the dialog has left the page.
  closed: Promise<unknown>
}

export class LinkQueue {
  private readonly underWay = new Set<string>()
  private dialogs: Promise<unknown> = Promise.resolve()
  private refusing = false

  constructor(
    private readonly handle: (link: string) => Promise<unknown>,
    // Told once when links start to be refused, and again only after the
    // queue has emptied.
    private readonly refused: () => void,
    private readonly limit = MAX_PENDING_LINKS,
  ) {}

  submit(link: string): Submitted {
    if (this.underWay.has(link)) return 'repeat'
    if (this.underWay.size >= this.limit) {
      if (!this.refusing) {
        this.refusing = true
        this.refused()
      }
      return 'refused'
    }
    this.underWay.add(link)
    void this.handle(link)
      .catch((failure) => console.error('处理链接失败:', failure))
      .finally(() => {
        this.underWay.delete(link)
        if (this.underWay.size === 0) this.refusing = false
      })
    return 'queued'
  }

  // Shows a dialog once those asked for before it are answered and gone;
  // resolves with its answer.
  ask<T>(show: () => ShownDialog<T>): Promise<T> {
    const shown = this.dialogs.then(show)
    this.dialogs = shown.then(({ answer, closed }) => Promise.all([answer, closed])).catch(() => {})
    return shown.then(({ answer }) => answer)
  }
}
