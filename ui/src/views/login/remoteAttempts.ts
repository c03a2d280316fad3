// Tags for the remote (browser-authorisation) logins of one view: each
// start gets a new tag, and only the current tag's wait may still act. A
// cancelled login stays cancelled: the end of its wait changes nothing.
export class AttemptTags {
  private latest = 0
  private active: number | null = null

  begin(): number {
    this.latest += 1
    this.active = this.latest
    return this.latest
  }

  isCurrent(tag: number): boolean {
    return this.active === tag
  }

  get running(): boolean {
    return this.active !== null
  }

  // Ends `tag` (when it is still current), or whatever runs.
  end(tag?: number): void {
    if (tag === undefined || this.active === tag) this.active = null
  }
}
