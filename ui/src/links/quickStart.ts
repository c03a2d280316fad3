import { checkFrpcStatus, startFrpcInstance } from '@/bridge'
import type { TunnelOutput } from '@/logs/intake'
import { firstLine } from '@/tunnels/entries'
import { errorText, FEEDBACK_WARNING } from '@/tunnels/errorText'
import { timing } from '@/tunnels/timing'
import { sendTunnelEvent, type TunnelLogs } from '@/tunnels/tunnelEvents'
import { failureOfLine, isSuccessLine, quickStartNeedsConfirmation, type QuickStart } from './links'

export interface QuickStartUi {
  success(text: string): void
  info(text: string): void
  warning(text: string): void
  error(text: string): void
  started(title: string, remote: string): void
  failed(title: string, content: string): void
  desktop(title: string, body: string): Promise<void> | void
  copy(text: string): Promise<void>
  // Asks before a link of someone else starts anything here.
  confirm(start: QuickStart): Promise<boolean>
}

export interface QuickStartDeps {
  ui: QuickStartUi
  // The log service: a quick start reads the tunnel's output through it,
  // as every reader does, so what it shows has the tokens masked.
  logs: TunnelLogs & TunnelOutput
  // The signed-in user's own token, once known; empty when nobody is.
  signedInToken(): Promise<string | undefined>
  askNotificationPermission(): Promise<void>
  started(id: string): void
  // Keeps the link's token out of every log line from now on.
  hideToken(token: string): void
  timeoutMs?: number
}

interface Outcome {
  ok: boolean
  message: string
  warn?: boolean
}

// The quick starts under way; an overlapping handling of the same link is
// absorbed here, before anything is awaited.
const inProgress = new Set<string>()

// The log service listens to the tunnel already.
function waitForOutcome(start: QuickStart, output: TunnelOutput, timeoutMs: number): Promise<Outcome> {
  return new Promise<Outcome>((resolve) => {
    let settled = false
    const finish = (outcome: Outcome) => {
      if (settled) return
      settled = true
      clearTimeout(timer)
      unlisten()
      resolve(outcome)
    }
    // Listening first, so that the success line cannot pass unseen.
    const unlisten = output.onTunnelOutput(start.proxy, (line) => {
      if (isSuccessLine(line)) return finish({ ok: true, message: line })
      const failure = failureOfLine(line)
      if (failure !== null) finish({ ok: false, message: failure })
    })
    const timer = setTimeout(async () => {
      let running = false
      try {
        running = await checkFrpcStatus<boolean>({ id: start.proxy })
      } catch {
        // counts as not running
      }
      finish(
        running
          ? { ok: false, message: '进程已运行但未收到日志事件，启动结果未知' }
          : { ok: false, message: '启动超时，请检查日志。', warn: true },
      )
    }, timeoutMs)
    void (async () => {
      try {
        const running = await checkFrpcStatus<boolean>({ id: start.proxy })
        if (running) return
        await startFrpcInstance({
          id: start.proxy,
          tunnelId: start.proxy,
          token: start.user,
          name: start.name,
          remote: start.remote,
        })
      } catch (failure) {
        finish({ ok: false, message: errorText(failure) })
      }
    })()
  })
}

// Starts the tunnel of a quick-start link: 'ignored' while a start of that
// tunnel is under way, 'refused' when the user said no.
export async function quickStart(start: QuickStart, deps: QuickStartDeps): Promise<'done' | 'refused' | 'ignored'> {
  if (inProgress.has(start.proxy)) return 'ignored'
  inProgress.add(start.proxy)
  const { ui } = deps
  deps.hideToken(start.user)
  try {
    if (quickStartNeedsConfirmation(start.user, await deps.signedInToken()) && !(await ui.confirm(start))) return 'refused'
    await sendTunnelEvent({ type: 'start', tunnelId: start.proxy, tunnelName: start.name })
    const outcome: Outcome = (await deps.logs.setupTunnelListener(start.proxy))
      ? await waitForOutcome(start, deps.logs, deps.timeoutMs ?? timing('quickStartTimeoutMs'))
      : { ok: false, message: `设置隧道 ${start.proxy} 日志监听器失败` }
    await deps.askNotificationPermission().catch(() => {})
    if (outcome.ok) {
      const title = `隧道 #${start.proxy} ${start.name} 启动成功`
      ui.started(title, start.remote)
      const line = firstLine(start.remote)
      await ui.copy(line).catch(() => {})
      await ui.desktop(title, `链接地址已复制到剪贴板：${line}`)
      deps.started(start.proxy)
      ui.success('通过快速启动隧道成功')
      setTimeout(() => ui.info('您通过快速启动启动了一条隧道，您可在网页版或日志中查看链接地址与启动状态'), 1000)
      return 'done'
    }
    if (outcome.warn) ui.warning(FEEDBACK_WARNING)
    const title = `隧道 #${start.proxy} ${start.name} 启动失败`
    ui.failed(title, outcome.message)
    await ui.desktop(title, outcome.message)
    ui.error(`启动隧道失败: ${outcome.message}`)
    return 'done'
  } catch (failure) {
    const text = errorText(failure)
    sendTunnelEvent({ type: 'error', tunnelId: start.proxy, tunnelName: start.name }).catch(() => {})
    await Promise.resolve(ui.desktop(`隧道 #${start.proxy} 启动失败`, text)).catch(() => {})
    ui.error(`启动隧道失败: ${text}`)
    return 'done'
  } finally {
    inProgress.delete(start.proxy)
  }
}
