import { checkIsAutostart } from '@/bridge'
import { pageStorage } from '@/storage'
import { sendLog } from '@/tunnels/tunnelEvents'
import { tunnelStates } from '@/tunnels/tunnelStates'
import { GLOBAL_RESTORE_EVENT } from '@/tunnels/restore'

export const RESTORE_DELAY_MS = 500

export interface AnnouncementSteps {
  info(text: string): void
  navigate(path: string): Promise<unknown> | void
  // False once the title bar is gone (the page is being replaced).
  active(): boolean
}

// The title bar's half of the restore after an autostart: it records how
// the launcher was started, announces the restore in the log and sends the
// page to the tunnel list, which restores.
export async function announceRestore(steps: AnnouncementSteps): Promise<void> {
  try {
    const autostart = await checkIsAutostart<boolean>()
    if (!steps.active()) return
    if (autostart) pageStorage.appStartedByAutostart.write(true)
    else pageStorage.appStartedByAutostart.remove()
    if (pageStorage.autoRestoreTunnels.read() !== 'true') return
    await sendLog(`应用程序启动，自动恢复隧道功能已启用${autostart ? '，检测到是自启动模式' : '，非自启动模式'}`)
    const ids = Object.keys(tunnelStates.atStartup() ?? {})
    if (ids.length === 0) return
    if (!autostart) {
      await sendLog('当前不是自启动模式，不会自动恢复隧道')
      return
    }
    await sendLog(`找到${ids.length}个需要恢复的隧道: ${ids.join(', ')}`)
    await sendLog('自启动模式，开始恢复隧道...')
    steps.info('正在自启动隧道')
    await sendLog('日志系统已在后台初始化')
    await steps.navigate('/proxylist')
    await new Promise((resolve) => setTimeout(resolve, RESTORE_DELAY_MS))
    if (!steps.active()) return
    await sendLog('正在准备启动隧道...')
    window.dispatchEvent(new Event(GLOBAL_RESTORE_EVENT))
  } catch (failure) {
    console.error('自动恢复隧道失败:', failure)
  }
}
