import { getCurrentScope, onScopeDispose } from 'vue'
import { listen, type UnlistenFn } from '@/bridge'

// The subscriptions of one owner (a view, a service). A subscription that
// resolves after the owner has gone is ended at once, so a view left before
// `listen` answered keeps nothing behind.
export class ListenerGroup {
  private unlistens: UnlistenFn[] = []
  private open = true

  get active(): boolean {
    return this.open
  }

  // Takes over a pending subscription (any `Promise<UnlistenFn>`: events,
  // window notifications, deep links). Resolves to true while the owner is
  // still there; a failed subscription rejects as the bridge did.
  async add(subscription: Promise<UnlistenFn>): Promise<boolean> {
    const unlisten = await subscription
    if (!this.open) {
      unlisten()
      return false
    }
    this.unlistens.push(unlisten)
    return true
  }

  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<boolean> {
    // A handler that fires between the owner's end and the unlisten call
    // does nothing.
    return this.add(listen<T>(event, (payload) => this.open && handler(payload)))
  }

  // Ends every subscription, and every one that resolves later.
  dispose(): void {
    this.open = false
    const ending = this.unlistens
    this.unlistens = []
    for (const unlisten of ending) unlisten()
  }
}

// A group that ends with the calling component (or effect scope).
export function useListeners(): ListenerGroup {
  const group = new ListenerGroup()
  if (getCurrentScope()) onScopeDispose(() => group.dispose())
  return group
}
