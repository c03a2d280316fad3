import { pageStorage } from '@/storage'
import type { TunnelEntry } from './entries'

// `tunnelStates` in local storage: the ids of the tunnels that run, each
// with "running". The restore after an autostart and the title bar's
// announcement read it as it was when the page started; the list rewrites
// it as tunnels start and stop.
export type TunnelStates = Record<string, 'running'>

// Storage text to states; anything but an object of "running" values
// counts for nothing.
export function parseTunnelStates(text: string | null): TunnelStates | null {
  if (text === null) return null
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return {}
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return {}
  const states: TunnelStates = {}
  for (const [id, state] of Object.entries(value)) if (state === 'running') states[id] = 'running'
  return states
}

function read(): string | null {
  return pageStorage.tunnelStates.read()
}

function write(states: TunnelStates): void {
  pageStorage.tunnelStates.write(states)
}

// The states after the list changed. Only a list that loaded for a signed-in
// user says anything: the running entries, and the tunnels still waiting in
// a restore, which are not running yet but must survive a reload.
export function statesFromList(entries: TunnelEntry[], waitingForRestore: Iterable<string> = []): TunnelStates {
  const states: TunnelStates = {}
  for (const entry of entries) if (entry.status === 'running') states[String(entry.id)] = 'running'
  const listed = new Set(entries.map((entry) => String(entry.id)))
  for (const id of waitingForRestore) if (listed.has(id)) states[id] = 'running'
  return states
}

export class TunnelStatesStore {
  private startup: TunnelStates | null | undefined

  // The states as they were before this page wrote any: taken at the first
  // call, which comes before the first write.
  atStartup(): TunnelStates | null {
    if (this.startup === undefined) this.startup = parseTunnelStates(read())
    return this.startup
  }

  // What is stored now (the list applies it when it loads).
  current(): TunnelStates {
    return parseTunnelStates(read()) ?? {}
  }

  writeList(entries: TunnelEntry[], waitingForRestore: Iterable<string> = []): void {
    this.atStartup()
    write(statesFromList(entries, waitingForRestore))
  }

  // One tunnel's state, leaving the others as they are stored (for an
  // outcome that arrives when the list is no longer shown).
  writeOne(id: string, running: boolean): void {
    this.atStartup()
    const states = this.current()
    if (running) states[id] = 'running'
    else delete states[id]
    write(states)
  }
}

// The page's one store.
export const tunnelStates = new TunnelStatesStore()
