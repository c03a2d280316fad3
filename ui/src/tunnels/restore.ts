import type { TunnelEntry } from './entries'
import { timing } from './timing'
import type { TunnelStates } from './tunnelStates'

// The restore of the tunnels that ran before an autostart. It runs at most
// once per page, and only counts as attempted once the list has loaded:
// offline at log-on, the first successful reload runs it.
export interface RestoreFlags {
  startedByAutostart: boolean
  autoRestore: boolean
}

// The title bar's request to the tunnel list (a page event).
export const GLOBAL_RESTORE_EVENT = 'global-restore-tunnels'

const state = { attempted: false, waiting: new Set<string>() }

export function restoreAttempted(): boolean {
  return state.attempted
}

// Marks the restore attempted; false when it already was.
export function claimRestore(): boolean {
  if (state.attempted) return false
  state.attempted = true
  return true
}

// The tunnels that the running restore has not reached yet.
export function waitingForRestore(): ReadonlySet<string> {
  return state.waiting
}

// For tests: a new page.
export function resetRestoreForTests(): void {
  state.attempted = false
  state.waiting.clear()
}

// The listed entries whose state was "running", in list order; ids that are
// not in the list cannot be restored.
export function restoreQueue(entries: TunnelEntry[], states: TunnelStates | null): TunnelEntry[] {
  if (!states) return []
  return entries.filter((entry) => states[String(entry.id)] === 'running')
}

export interface RestoreSteps {
  log: (text: string) => Promise<void> | void
  // Starts one tunnel and resolves when its start has an outcome.
  start: (entry: TunnelEntry) => Promise<unknown>
  wait: (ms: number) => Promise<void>
  // The list as it is now: a reload during the pass replaces its entries.
  live: (id: number) => TunnelEntry | undefined
}

// Starts the tunnels one after the other, each after the previous one's
// outcome and a pause.
export async function runRestorePass(entries: TunnelEntry[], states: TunnelStates | null, steps: RestoreSteps) {
  await steps.log('开始恢复隧道...')
  const queue = restoreQueue(entries, states)
  if (states) await steps.log(`找到${queue.length}个需要恢复的隧道: ${queue.map((entry) => entry.id).join(', ')}`)
  if (queue.length === 0) return
  for (const entry of queue) state.waiting.add(String(entry.id))
  try {
    for (const [index, entry] of queue.entries()) {
      await steps.log(`准备恢复隧道 ${index + 1}/${queue.length}: ${entry.id} ${entry.name}`)
      const live = steps.live(entry.id)
      if (live) await steps.start(live)
      state.waiting.delete(String(entry.id))
      if (index < queue.length - 1) await steps.wait(timing('restoreGapMs'))
    }
  } finally {
    state.waiting.clear()
  }
  await steps.log('已尝试恢复所有隧道')
}
