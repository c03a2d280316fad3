import { reactive } from 'vue'
import { checkFrpcStatus, startFrpcInstance, stopFrpcInstance } from '@/bridge'
import { createTunnelOutput } from './tunnelOutput'
import { firstLine, type RunStatus, type TunnelEntry } from './entries'
import { errorText, FEEDBACK_WARNING } from './errorText'
import { timing } from './timing'
import { sendTunnelEvent, type TunnelEventPayload, type TunnelLogs } from './tunnelEvents'

// A client's own word that its start failed.
const FAILURE_LINE = /隧道启动失败|start error/i

// What a start or stop shows; the view binds it to its message,
// notification and clipboard services.
export interface RunUi {
  info(text: string): void
  success(text: string): void
  warning(text: string): void
  error(text: string): void
  // The page notification of a started tunnel, with a button that copies
  // `remote`.
  started(title: string, remote: string): void
  desktop(title: string, body: string): void
  copy(text: string): Promise<void>
}

export interface RunDeps {
  // The entry as the list holds it now (a reload replaces the objects).
  entry(id: number): TunnelEntry | undefined
  token(): string | undefined
  logs: TunnelLogs
  ui: RunUi
  // A tunnel's run state settled; the view writes `tunnelStates`.
  settled(id: number, running: boolean): void
  linkTunnelEnded(id: string): void
  startTimeoutMs?: number
  // How often a start asks whether its client still runs.
  startPollMs?: number
}

interface Outcome {
  ok: boolean
  message: string
  warn?: boolean
}

// Starting, stopping and checking the tunnels of the list: one start or
// stop per tunnel at a time, the start confirmed by the tunnel's own log.
export function createRunControl(deps: RunDeps) {
  // The ids whose start or stop is under way, with its promise.
  const busy = reactive(new Map<number, Promise<void>>())
  // Each started tunnel's output, for the line that fails a start and the
  // last line of a tunnel that ends by itself.
  const output = createTunnelOutput()
  // Starts that ran into the time limit: a success line that comes later
  // is still told.
  const late = new Map<string, () => void>()
  // Tunnels that the tray stopped: their end is no news.
  const endExpected = new Set<number>()
  // Tunnels seen running by this control (a start, or a check): a stored
  // state alone is no proof that a tunnel ran, so its end is no news.
  const seenRunning = new Set<number>()

  const setStatus = (id: number, status: RunStatus) => {
    const live = deps.entry(id)
    if (live) live.status = status
  }

  const eventOf = (entry: TunnelEntry) => (type: TunnelEventPayload['type']) =>
    sendTunnelEvent({ type, tunnelId: String(entry.id), tunnelName: entry.name })

  const waitForOutcome = (entry: TunnelEntry, token: string, event: ReturnType<typeof eventOf>) =>
    new Promise<Outcome>((resolve) => {
      const id = String(entry.id)
      const successEvent = `tunnel-${id}-success`
      let settled = false
      let launched = false
      const finish = (outcome: Outcome) => {
        if (settled) return
        settled = true
        clearTimeout(timer)
        clearInterval(poll)
        stopFailureWatch()
        window.removeEventListener(successEvent, onSuccess)
        resolve(outcome)
      }
      // The client tells of a failed start in its log, or ends: the start
      // ends then, not at the time limit.
      const stopFailureWatch = output.onLine(id, (line) => {
        if (FAILURE_LINE.test(line)) finish({ ok: false, message: line })
      })
      const poll = setInterval(async () => {
        if (!launched || settled) return
        try {
          if (await checkFrpcStatus<boolean>({ id })) return
        } catch {
          return
        }
        const last = output.lastLine(id)
        finish({ ok: false, message: last ? `隧道进程已退出: ${last}` : '隧道进程已退出' })
      }, deps.startPollMs ?? timing('startPollMs'))
      const onSuccess = (e: Event) => {
        const message = (e as CustomEvent<{ message?: string }>).detail?.message
        finish({ ok: true, message: message || '隧道启动成功' })
      }
      window.addEventListener(successEvent, onSuccess)
      const timer = setTimeout(async () => {
        try {
          const running = await checkFrpcStatus<boolean>({ id })
          finish({ ok: false, warn: true, message: running ? '进程已运行但未收到日志事件，启动结果未知' : '启动超时，请检查日志' })
        } catch (failure) {
          finish({ ok: false, warn: true, message: `启动超时: ${errorText(failure)}` })
        }
      }, deps.startTimeoutMs ?? timing('startTimeoutMs'))
      event('start').catch((failure) => console.error('发送隧道事件失败:', failure))
      startFrpcInstance({ id, tunnelId: id, token, name: entry.name, remote: entry.remote }).then(
        () => (launched = true),
        (failure) => finish({ ok: false, message: errorText(failure) }),
      )
    })

  const succeed = async (entry: TunnelEntry, event: ReturnType<typeof eventOf>) => {
    event('success').catch((failure) => console.error('发送隧道事件失败:', failure))
    const title = `隧道 #${entry.id} ${entry.name} 启动成功`
    deps.ui.success(title)
    deps.ui.started(title, entry.remote)
    const line = firstLine(entry.remote)
    try {
      await deps.ui.copy(line)
    } catch (failure) {
      console.error('复制链接地址失败:', failure)
    }
    deps.ui.desktop(title, `链接地址已复制到剪贴板：\n${line}`)
    seenRunning.add(entry.id)
    setStatus(entry.id, 'running')
    deps.settled(entry.id, true)
  }

  // After the time limit the client may still come up: its success line
  // (or a status check that finds it running) is told, once.
  const awaitLateSuccess = (entry: TunnelEntry) => {
    const id = String(entry.id)
    const successEvent = `tunnel-${id}-success`
    const tell = () => {
      forgetLate(id)
      const live = deps.entry(entry.id)
      if (!live || busy.has(entry.id)) return
      live.status = 'running'
      seenRunning.add(entry.id)
      deps.settled(entry.id, true)
      deps.ui.success(`隧道 #${entry.id} ${entry.name} 超时后已启动成功`)
    }
    window.addEventListener(successEvent, tell)
    late.set(id, () => window.removeEventListener(successEvent, tell))
  }
  const forgetLate = (id: string) => {
    late.get(id)?.()
    late.delete(id)
  }

  const runStart = async (entry: TunnelEntry) => {
    forgetLate(String(entry.id))
    endExpected.delete(entry.id)
    const event = eventOf(entry)
    setStatus(entry.id, 'starting')
    try {
      await event('prepare')
      const token = deps.token()
      if (!token) {
        deps.ui.error('未找到用户token，请重新登录')
        setStatus(entry.id, 'stopped')
        return
      }
      // The success line must not come before the log service listens.
      await deps.logs.setupTunnelListener(String(entry.id))
      await output.watch(String(entry.id))
      const outcome = await waitForOutcome(entry, token, event)
      if (outcome.warn) deps.ui.warning(FEEDBACK_WARNING)
      if (outcome.ok) return await succeed(entry, event)
      event('error').catch((failure) => console.error('发送隧道事件失败:', failure))
      deps.ui.error(`隧道 ${entry.name} 启动失败: ${outcome.message}`)
      setStatus(entry.id, 'stopped')
      deps.settled(entry.id, false)
      if (outcome.warn) awaitLateSuccess(entry)
    } catch (failure) {
      deps.ui.error(`启动隧道出错: ${errorText(failure)}`)
      setStatus(entry.id, 'stopped')
      event('error').catch((error) => console.error('发送隧道事件失败:', error))
    }
  }

  const runStop = async (entry: TunnelEntry) => {
    const id = String(entry.id)
    forgetLate(id)
    try {
      await eventOf(entry)('stop')
      await stopFrpcInstance({ id })
      const live = deps.entry(entry.id)
      if (live) {
        live.status = 'stopped'
        live.apiOnline = false
      }
      seenRunning.delete(entry.id)
      deps.linkTunnelEnded(id)
      deps.settled(entry.id, false)
      deps.ui.info(`隧道 ${entry.name} 已停止运行`)
      deps.ui.desktop(`隧道 #${entry.id} ${entry.name} 已停止`, '隧道已成功停止运行')
    } catch (failure) {
      deps.ui.error(`停止隧道失败: ${errorText(failure)}`)
      await checkStatus(entry.id, true)
    }
  }

  const track = (id: number, run: Promise<void>) => {
    const tracked = run.finally(() => busy.delete(id))
    busy.set(id, tracked)
    return tracked
  }

  // Resolves when the start has its outcome. A start or stop of the same
  // tunnel that is under way is not started again: its promise is answered.
  const start = (id: number): Promise<void> => {
    const entry = deps.entry(id)
    if (!entry) return Promise.resolve()
    window.dispatchEvent(new CustomEvent('setup-tunnel-listener', { detail: { tunnelId: String(id) } }))
    const underWay = busy.get(id)
    if (underWay) return underWay
    if (entry.status === 'running') {
      deps.ui.info('隧道已经在运行中')
      return Promise.resolve()
    }
    return track(id, runStart({ ...entry }))
  }

  const stop = (id: number): Promise<void> => {
    const entry = deps.entry(id)
    if (!entry) return Promise.resolve()
    const underWay = busy.get(id)
    if (underWay) return underWay
    if (entry.status === 'stopped') {
      deps.ui.info('隧道已经停止')
      return Promise.resolve()
    }
    return track(id, runStop({ ...entry }))
  }

  const checkStatus = async (id: number, duringOwnRun = false) => {
    try {
      const running = await checkFrpcStatus<boolean>({ id: String(id) })
      // A start or stop began while the check was under way: its own
      // outcome decides, not an answer from before it.
      if (busy.has(id) && !duringOwnRun) return
      const live = deps.entry(id)
      const was = live?.status
      if (running && late.has(String(id))) {
        window.dispatchEvent(new CustomEvent(`tunnel-${id}-success`, { detail: {} }))
        return
      }
      setStatus(id, running ? 'running' : 'stopped')
      if (running) {
        seenRunning.add(id)
        return
      }
      deps.linkTunnelEnded(String(id))
      if (was === 'running' && live && seenRunning.has(id) && !busy.has(id)) tellEnded(live)
      seenRunning.delete(id)
      endExpected.delete(id)
    } catch (failure) {
      console.error(`检查隧道 ${id} 状态失败:`, failure)
    }
  }

  // A tunnel that ended by itself (not stopped here or from the tray).
  const tellEnded = (entry: TunnelEntry) => {
    const id = String(entry.id)
    deps.settled(entry.id, false)
    if (endExpected.has(entry.id)) return
    const last = output.lastLine(id)
    const title = `隧道 #${entry.id} ${entry.name} 已意外停止`
    deps.ui.warning(last ? `${title}: ${last}` : title)
    deps.ui.desktop(title, last || '隧道进程已退出')
  }

  // The tray stopped every tunnel: the ends the next checks find are no news.
  const stoppedElsewhere = () => {
    for (const id of seenRunning) endExpected.add(id)
  }

  return {
    start,
    stop,
    checkStatus: (id: number) => checkStatus(id),
    stoppedElsewhere,
    isBusy: (id: number) => busy.has(id),
    busyIds: () => [...busy.keys()],
  }
}

export type RunControl = ReturnType<typeof createRunControl>
