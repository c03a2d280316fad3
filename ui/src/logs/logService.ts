import { shallowRef } from 'vue'
import { listen } from '@/bridge'
import { logClock } from '@/utils/clock'
import { escapeHtml } from './html'
import { readOutput, type OutputListener, type TunnelOutput } from './intake'
import { ALL, LogBook, STORED_LINES, type BookChanges } from './logBook'
import { SecretMask } from './secrets'
import { storageArea } from '@/storage'
import { readStoredLogs, writeStoredLogs, LOGS_KEY } from './storedLogs'

export const INFO_COLOUR = '#2080f0'
export const SUCCESS_COLOUR = '#18A058'
export const ERROR_COLOUR = '#d03050'
export const PRUNE_INTERVAL_MS = 60_000
// Changes reach the views once a frame; storage is written once changes
// pause for STORAGE_DEBOUNCE_MS, at the latest STORAGE_MAX_WAIT_MS after a
// change, and never sooner than STORAGE_GAP_MS after the last write (each
// write is some hundred kB of text that the web view copies).
const FRAME_MS = 16
const STORAGE_DEBOUNCE_MS = 300
const STORAGE_MAX_WAIT_MS = 1000
export const STORAGE_GAP_MS = 1000

const SUCCESS_LINE = /start.*success|启动.*成功|隧道.*启动成功|success for proxy/i
// Ids that a tunnel line's tag gives back when the line is read again; the
// book is told the id of such a line rather than reading it from the line.
const TAGGED_ID = /^(?:\d+|link-[A-Za-z0-9_-]+)$/

export interface LogMessage {
  message?: unknown
}

export interface TunnelEventPayload {
  type?: string
  tunnelId?: string
  tunnelName?: string
}

export type ChangeListener = (changes: BookChanges) => void

export const coloured = (colour: string, text: string) => `<span style="color: ${colour}">${text}</span>`

function describe(failure: unknown): string {
  if (failure instanceof Error) return failure.message
  return typeof failure === 'string' ? failure : JSON.stringify(failure)
}

// The page's one log: system lines and every tunnel's output, by tunnel.
export class LogService implements TunnelOutput {
  readonly book = new LogBook()
  // Goes up once a frame in which the log changed.
  readonly revision = shallowRef(0)
  readonly secrets = new SecretMask()
  readonly ready: Promise<boolean>

  private resolveReady!: (ok: boolean) => void
  private initializing: Promise<boolean> | null = null
  private initialized = false
  private announced = false
  private readonly activeListeners = new Set<string>()
  private readonly pendingListeners = new Map<string, Promise<boolean>>()
  private readonly changeListeners = new Set<ChangeListener>()
  private readonly outputListeners = new Map<string, Set<OutputListener>>()
  private frameTimer: ReturnType<typeof setTimeout> | null = null
  private storageTimer: ReturnType<typeof setTimeout> | null = null
  private storageDue = 0
  private lastChangeAt = 0
  private lastWriteAt = -Infinity
  private storageDirty = false
  private readonly teardown: Array<() => void> = []
  private clockSecond = NaN
  private clockText = ''
  private taggedId: string | null = null
  private tag = ''

  constructor(private readonly storage: () => Storage = () => storageArea('local')) {
    this.ready = new Promise((resolve) => (this.resolveReady = resolve))
  }

  getLogStore(): Map<string, string> {
    return this.book.store
  }

  getTunnelLogIndices(): Map<string, Set<string>> {
    return this.book.indices
  }

  isListening(id: string): boolean {
    return this.activeListeners.has(`frpc-log-${id}`)
  }

  // Called once a frame with what changed; returns the unsubscribe function.
  onChanges(listener: ChangeListener): () => void {
    this.changeListeners.add(listener)
    return () => this.changeListeners.delete(listener)
  }

  addLog(line: string): void {
    if (this.book.add(line)) this.changed()
  }

  appendSystemLog(text: string): void {
    this.addLog(`[${this.clock()}] [系统] ${text}`)
  }

  // The tunnel's output lines as every reader gets them (the plain text,
  // tokens masked), from the next line on.
  onTunnelOutput(id: string, listener: OutputListener): () => void {
    let listeners = this.outputListeners.get(id)
    if (!listeners) this.outputListeners.set(id, (listeners = new Set()))
    listeners.add(listener)
    return () => {
      listeners.delete(listener)
      if (listeners.size === 0 && this.outputListeners.get(id) === listeners) this.outputListeners.delete(id)
    }
  }

  appendTunnelLog(id: string, output: string): void {
    const { text, html } = readOutput(output, this.secrets)
    if (SUCCESS_LINE.test(text)) {
      try {
        window.dispatchEvent(new CustomEvent(`tunnel-${id}-success`, { detail: { message: text } }))
      } catch (failure) {
        console.error('派发 tunnel-success 事件失败:', failure)
      }
    }
    const listeners = this.outputListeners.get(id)
    if (listeners)
      for (const listener of [...listeners]) {
        try {
          listener(text)
        } catch (failure) {
          console.error(`处理隧道 ${id} 日志时出错:`, failure)
        }
      }
    const line = `[${this.clock()}] [${this.tunnelTag(id)}] ${html}`
    if (this.book.add(line, TAGGED_ID.test(id) ? id : undefined)) this.changed()
  }

  private tunnelTag(id: string): string {
    if (id !== this.taggedId) {
      this.taggedId = id
      this.tag = coloured(INFO_COLOUR, `隧道 ${escapeHtml(id)}`)
    }
    return this.tag
  }

  // The time of day for a line; a flood brings thousands of lines in each
  // second, and they share one text.
  private clock(): string {
    const now = Date.now()
    const second = Math.floor(now / 1000)
    if (second !== this.clockSecond) {
      this.clockSecond = second
      this.clockText = logClock(new Date(now))
    }
    return this.clockText
  }

  // Resolves once "frpc-log-<id>" is listened to (true) or could not be
  // (false). Set-ups for one id that overlap share one subscription.
  setupTunnelListener(id: unknown): Promise<boolean> {
    if (typeof id !== 'string' || id === '') {
      console.error('无效的隧道ID:', id)
      return Promise.resolve(false)
    }
    if (this.activeListeners.has(`frpc-log-${id}`)) return Promise.resolve(true)
    const pending = this.pendingListeners.get(id)
    if (pending) return pending
    const subscribing = this.subscribeTunnel(id).finally(() => this.pendingListeners.delete(id))
    this.pendingListeners.set(id, subscribing)
    return subscribing
  }

  loadLogsAndRebuildIndices(): void {
    // Lines not yet written would be lost to the reload.
    this.flushStorage()
    this.book.load(readStoredLogs(this.storage()))
    this.changed(false)
  }

  // The stored lines, then those added before the page's first read of
  // them (they are written with the next write).
  private loadKeeping(): void {
    const added = this.book.newest(this.book.store.size)
    this.book.load(readStoredLogs(this.storage()))
    let kept = false
    for (const line of added) kept = this.book.add(line) || kept
    this.changed(kept)
  }

  clearLogs(): void {
    this.book.clear()
    this.cancelStorageWrite()
    this.storageDirty = false
    try {
      this.storage().removeItem(LOGS_KEY)
    } catch (failure) {
      console.error('清除日志失败:', failure)
    }
    this.changed(false)
  }

  pruneLogsIfNeeded(): void {
    if (this.book.prune()) this.changed()
  }

  // Writes what is not yet in storage now.
  flushStorage(): void {
    this.cancelStorageWrite()
    if (!this.storageDirty) return
    this.storageDirty = false
    this.lastWriteAt = Date.now()
    writeStoredLogs(this.storage(), this.book.newest(STORED_LINES))
  }

  initialize(): Promise<boolean> {
    this.initializing ??= this.runInitialize().then((ok) => {
      if (ok) this.initialized = true
      else this.initializing = null
      this.resolveReady(ok)
      return ok
    })
    return this.initializing
  }

  // The page's service lives as long as the page; this is for services
  // that tests make and drop.
  dispose(): void {
    this.teardown.splice(0).forEach((undo) => undo())
    if (this.frameTimer !== null) clearTimeout(this.frameTimer)
    this.cancelStorageWrite()
  }

  private async runInitialize(): Promise<boolean> {
    if (this.initialized) return true
    // What the last run stored comes first, the start-up line after it:
    // writing the start-up line first would replace the stored lines.
    if (!this.announced) {
      this.announced = true
      this.loadKeeping()
      this.appendSystemLog(coloured(SUCCESS_COLOUR, '日志系统已启动'))
    }
    await new Promise((resolve) => setTimeout(resolve, 0))
    try {
      await listen<LogMessage>('log', (payload) => {
        const message = payload && typeof payload === 'object' ? payload.message : undefined
        this.appendSystemLog(readOutput(String(message ?? ''), this.secrets).html)
      })
      await listen<TunnelEventPayload>('tunnel-event', (payload) => void this.onTunnelEvent(payload))
      for (const id of this.storedTunnelIds()) await this.setupTunnelListener(id)
      const pruning = setInterval(() => this.pruneLogsIfNeeded(), PRUNE_INTERVAL_MS)
      const onSetup = (event: Event) => {
        const id = (event as CustomEvent<{ tunnelId?: unknown } | null>).detail?.tunnelId
        if (id !== undefined && id !== null && id !== '') void this.setupTunnelListener(String(id))
      }
      window.addEventListener('setup-tunnel-listener', onSetup)
      // Whatever is still waiting goes to storage when the page is hidden
      // (to the tray, minimised), reloaded or closed.
      const onHide = () => this.flushStorage()
      const onVisibility = () => document.visibilityState === 'hidden' && this.flushStorage()
      window.addEventListener('pagehide', onHide)
      window.addEventListener('beforeunload', onHide)
      document.addEventListener('visibilitychange', onVisibility)
      this.teardown.push(
        () => clearInterval(pruning),
        () => window.removeEventListener('setup-tunnel-listener', onSetup),
        () => window.removeEventListener('pagehide', onHide),
        () => window.removeEventListener('beforeunload', onHide),
        () => document.removeEventListener('visibilitychange', onVisibility),
      )
      return true
    } catch (failure) {
      this.appendSystemLog(coloured(ERROR_COLOUR, `设置日志监听器失败: ${escapeHtml(describe(failure))}`))
      return false
    }
  }

  private async subscribeTunnel(id: string): Promise<boolean> {
    const name = `frpc-log-${id}`
    const safeId = escapeHtml(id)
    try {
      await listen<LogMessage | null>(name, (payload) => {
        try {
          if (!payload || typeof payload !== 'object' || !('message' in payload)) {
            console.warn(`无效的隧道 ${id} 日志事件:`, payload)
            return
          }
          this.appendTunnelLog(id, String(payload.message))
        } catch (failure) {
          console.error(`处理隧道 ${id} 日志时出错:`, failure)
        }
      })
    } catch (failure) {
      this.appendSystemLog(
        coloured(ERROR_COLOUR, `设置隧道 ${safeId} 日志监听器失败: ${escapeHtml(describe(failure))}`),
      )
      return false
    }
    this.activeListeners.add(name)
    this.appendSystemLog(coloured(SUCCESS_COLOUR, `隧道 ${safeId} 日志监听器已设置`))
    this.book.ensureIndex(id)
    this.changed(false)
    return true
  }

  private async onTunnelEvent(payload: TunnelEventPayload | null): Promise<void> {
    if (!payload || typeof payload !== 'object') return
    const id = String(payload.tunnelId ?? '')
    const type = payload.type
    if ((type === 'start' || type === 'prepare') && !this.isListening(id)) await this.setupTunnelListener(id)
    const what = `#${escapeHtml(id)} ${escapeHtml(String(payload.tunnelName ?? ''))}`
    if (type === 'prepare') this.appendSystemLog(coloured(INFO_COLOUR, `准备启动隧道 ${what}`))
    else if (type === 'start') this.appendSystemLog(coloured(INFO_COLOUR, `开始启动隧道 ${what}`))
    else if (type === 'stop') this.appendSystemLog(coloured(INFO_COLOUR, `停止隧道 ${what}`))
    else if (type === 'error') this.appendSystemLog(coloured(ERROR_COLOUR, `隧道 ${what} 发生错误`))
  }

  private storedTunnelIds(): string[] {
    try {
      const states = JSON.parse(this.storage().getItem('tunnelStates') ?? '{}')
      return states && typeof states === 'object' && !Array.isArray(states) ? Object.keys(states) : []
    } catch {
      return []
    }
  }

  // Something changed: the views hear of it at the next frame, storage a
  // little later.
  private changed(toStorage = true): void {
    if (toStorage) this.scheduleStorageWrite()
    if (this.frameTimer === null) this.frameTimer = setTimeout(() => this.frame(), FRAME_MS)
  }

  private frame(): void {
    this.frameTimer = null
    if (!this.book.hasChanges()) return
    const changes = this.book.takeChanges()
    this.revision.value++
    for (const listener of this.changeListeners) {
      try {
        listener(changes)
      } catch (failure) {
        console.error('日志视图更新失败:', failure)
      }
    }
  }

  // A write waits until changes pause for STORAGE_DEBOUNCE_MS, and never
  // longer than STORAGE_MAX_WAIT_MS after the first change, but at least
  // STORAGE_GAP_MS after the last write. A change while a write is pending
  // only notes its time: a flooding client must not cost a timer per line.
  private scheduleStorageWrite(): void {
    this.storageDirty = true
    const now = Date.now()
    this.lastChangeAt = now
    if (this.storageTimer !== null) return
    this.storageDue = now + STORAGE_MAX_WAIT_MS
    this.armStorageTimer(now)
  }

  private storageTimerFired(): void {
    this.storageTimer = null
    const now = Date.now()
    const due = Math.min(this.lastChangeAt + STORAGE_DEBOUNCE_MS, this.storageDue)
    if (now >= due && now >= this.lastWriteAt + STORAGE_GAP_MS) return this.flushStorage()
    this.armStorageTimer(now)
  }

  private armStorageTimer(now: number): void {
    const at = Math.max(Math.min(this.lastChangeAt + STORAGE_DEBOUNCE_MS, this.storageDue), this.lastWriteAt + STORAGE_GAP_MS)
    this.storageTimer = setTimeout(() => this.storageTimerFired(), Math.max(0, at - now))
  }

  private cancelStorageWrite(): void {
    if (this.storageTimer !== null) clearTimeout(this.storageTimer)
    this.storageTimer = null
  }
}

// The page's one log service, initialised by the application at mount.
export const logService = new LogService()
export { ALL }
