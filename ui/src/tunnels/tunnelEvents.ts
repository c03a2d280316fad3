import { emitEvent } from '@/bridge'

// "tunnel-event": what happens to a tunnel, for every listener of the
// launcher (the log service above all).
export interface TunnelEventPayload {
  type: 'prepare' | 'start' | 'stop' | 'success' | 'error'
  tunnelId: string
  tunnelName: string
}

export function sendTunnelEvent(payload: TunnelEventPayload): Promise<unknown> {
  return emitEvent({ event: 'tunnel-event', payload })
}

// A system line of the page's log ("log" event).
export function sendLog(message: string): Promise<unknown> {
  return emitEvent({ event: 'log', payload: { message } })
}

// The log service listens to a tunnel's log once this resolves.
export interface TunnelLogs {
  setupTunnelListener(tunnelId: string): Promise<boolean>
}
