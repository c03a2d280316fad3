import { reactive } from 'vue'
import type { MessageApi } from 'naive-ui'
import { checkAutoStart, debugAutoStart, deepLink, toggleAutoStart } from '@/bridge'
import { pageStorage } from '@/storage'
import { failureText } from '@/views/login/failureText'
import { autostartReportLines, type AutoStartDebugReport } from './autostartReport'
import type { LogTag } from './logLine'

export interface AutostartUi {
  message: MessageApi
  log: (tag: LogTag, text: string) => void
  // Appends a plain line (the debug report's lines after its first).
  append: (line: string) => void
  setTimer?: (run: () => void, ms: number) => void
}

const onOff = (on: boolean) => (on ? '启用' : '禁用')

// Autostart at log-on, the restore of tunnels then, and whether quick-start
// links reach the launcher.
export function useAutostart(ui: AutostartUi) {
  const later = ui.setTimer ?? ((run: () => void, ms: number) => void setTimeout(run, ms))
  if (pageStorage.autoRestoreTunnels.read() === null) pageStorage.autoRestoreTunnels.write(true)
  const storedAutostart = pageStorage.autoStart.read()
  const state = reactive({
    autostart: storedAutostart === 'true',
    restore: pageStorage.autoRestoreTunnels.read() === 'true',
    quickStart: false,
    toggling: false,
  })

  const setAutostart = (on: boolean) => {
    state.autostart = on
    pageStorage.autoStart.write(on)
  }

  function logState(): void {
    ui.log('[系统]', `自启动状态: ${state.autostart ? '已启用' : '未启用'}`)
    ui.log('[系统]', `自动恢复隧道: ${state.restore ? '已启用' : '未启用'}`)
    if (state.autostart && !state.restore) ui.log('[系统]', '警告: 自启动已启用但未开启自动恢复隧道，开机将不会自动启动隧道')
  }

  // Reads the entry again; true when the reading succeeded.
  async function reread(): Promise<boolean> {
    let ok = true
    try {
      setAutostart((await checkAutoStart<boolean>()) === true)
    } catch (failure) {
      console.error('读取开机自启动状态失败:', failure)
      ok = false
    }
    state.restore = pageStorage.autoRestoreTunnels.read() !== 'false'
    return ok
  }

  async function readQuickStart(platform = navigator.platform ?? ''): Promise<void> {
    if (!platform.includes('Win') && !platform.includes('Linux')) return
    try {
      state.quickStart = (await deepLink.isRegistered('pelmora')) === true
    } catch {
      state.quickStart = false
    }
  }

  async function toggle(on: boolean): Promise<void> {
    if (state.toggling) return
    state.toggling = true
    const before = state.autostart
    state.autostart = on
    try {
      try {
        await toggleAutoStart({ enable: on })
      } catch (failure) {
        ui.message.error(`设置开机自启动失败: ${failureText(failure)}`)
        state.autostart = before
        await reread()
        return
      }
      // The entry was set and checked natively: the message names that
      // state even when the reading that follows fails.
      if (!(await reread())) setAutostart(on)
      ui.message.success(`${onOff(on)}开机自启动成功`)
      if (on && !state.restore)
        later(() => ui.message.info('提示：如需开机自动启动隧道，请同时开启"开机时恢复上次运行的隧道"选项'), 500)
      if (on && state.quickStart) later(() => ui.message.warning('注意，通过"快速启动"功能启动的隧道无法开机自启动'), 200)
    } finally {
      state.toggling = false
    }
  }

  function setRestore(on: boolean): void {
    state.restore = on
    pageStorage.autoRestoreTunnels.write(on)
    ui.message.success(`${onOff(on)}开机恢复隧道成功`)
    if (!on && state.autostart) later(() => ui.message.warning('已禁用开机恢复隧道，程序将在开机时启动但不会自动启动隧道'), 500)
  }

  async function debugReport(): Promise<void> {
    try {
      const report = await debugAutoStart<AutoStartDebugReport>()
      ui.log('[调试]', '自启动状态调试信息:')
      for (const line of autostartReportLines(report)) ui.append(line)
      ui.message.success('自启动调试信息已记录到日志中')
    } catch (failure) {
      ui.message.error(`获取自启动调试信息失败: ${failureText(failure)}`)
    }
  }

  return { state, logState, reread, readQuickStart, toggle, setRestore, debugReport }
}
