import { reactive } from 'vue'
import type { DialogApi, MessageApi } from 'naive-ui'
import { checkAndDownload, downloadFrpc, getAppDataDir, getFrpcCliVersion, killAllProcesses, openAppDataDir } from '@/bridge'
import { failureText } from '@/views/login/failureText'
import { browserPlatform, defaultClientFileName, readProbe } from './clientFileName'
import type { LogTag } from './logLine'

export interface ClientUi {
  message: MessageApi
  dialog: DialogApi
  log: (tag: LogTag, text: string) => void
  // Opens only the client section of the panel.
  focusClientSection: () => void
}

const probe = async () => readProbe(await getFrpcCliVersion<string>())

// The tunnel client: its presence at mount, its download, its version, the
// manual configuration and ending every running client.
export function useClientManager(ui: ClientUi) {
  const state = reactive({
    downloading: false,
    dataDir: '',
    fileName: '',
    manualShown: false,
  })

  async function download(): Promise<void> {
    if (state.downloading) return
    ui.focusClientSection()
    state.downloading = true
    try {
      await downloadFrpc()
      ui.message.success('下载成功')
    } catch (failure) {
      // The message goes; the run log keeps the reason.
      ui.message.error(`下载失败: ${failureText(failure)}`)
      ui.log('[系统]', `下载失败: ${failureText(failure)}`)
    } finally {
      state.downloading = false
    }
  }

  function offerDownload(): void {
    ui.log('[系统]', '未检测到 frpc，需要下载')
    ui.dialog.warning({
      title: '提示',
      content: '未检测到 frpc，是否立即下载？',
      positiveText: '下载',
      negativeText: '取消',
      onPositiveClick: () => {
        void download()
      },
    })
  }

  // The check at mount, and the version when the client is there.
  async function checkAtMount(): Promise<void> {
    let answer: string
    try {
      answer = await checkAndDownload<string>()
    } catch (failure) {
      ui.log('[系统]', `检查Frpc失败: ${failureText(failure)}`)
      ui.message.error(`检查失败: ${failureText(failure)}`)
      return
    }
    if (answer === '需要下载 frpc') {
      ui.log('[系统]', '检测结果：未找到Frpc可执行文件')
      return
    }
    ui.log('[系统]', '检测结果：Frpc可执行文件已存在')
    try {
      const { version } = await probe()
      if (version && version !== '未知') ui.log('[系统]', `Frpc版本：${version}`)
    } catch (failure) {
      console.error('获取 Frpc 版本失败:', failure)
    }
  }

  async function showVersion(): Promise<void> {
    try {
      const { version } = await probe()
      if (version === '未知') {
        ui.log('[系统]', '未找到Frpc')
        ui.message.warning('Frpc可执行文件不存在，请配置或下载')
      } else {
        ui.log('[系统]', `检测到Frpc版本: ${version}`)
        ui.message.success(`当前版本: ${version}`)
      }
    } catch (failure) {
      ui.log('[系统]', `获取Frpc版本失败: ${failureText(failure)}`)
      ui.message.error(`获取版本失败: ${failureText(failure)}`)
    }
  }

  // The data directory and the client's file name; false when the directory
  // could not be read.
  async function loadLocation(): Promise<boolean> {
    try {
      state.dataDir = await getAppDataDir<string>()
    } catch (failure) {
      ui.message.error(`获取应用数据目录失败: ${failureText(failure)}`)
      return false
    }
    let name = ''
    try {
      name = (await probe()).filename ?? ''
    } catch {
      name = ''
    }
    state.fileName = typeof name === 'string' && name !== '' ? name : defaultClientFileName(browserPlatform())
    return true
  }

  async function openManual(): Promise<void> {
    if (!(await loadLocation())) {
      ui.message.error('打开手动配置对话框失败，请重试')
      return
    }
    state.manualShown = true
    try {
      if ((await probe()).version === '未知') ui.log('[系统]', '正在配置Frpc，当前未找到可执行文件')
    } catch {
      ui.log('[系统]', '未能检查Frpc状态，请按说明手动配置')
    }
  }

  async function finishManual(): Promise<void> {
    await showVersion()
    state.manualShown = false
  }

  async function killAll(): Promise<void> {
    try {
      await killAllProcesses()
      ui.message.success('已终止所有 frpc 进程')
    } catch (failure) {
      ui.message.error(`操作失败: ${failureText(failure)}`)
    }
  }

  async function openDataDir(): Promise<void> {
    try {
      await openAppDataDir()
      ui.message.success('已打开数据目录')
    } catch (failure) {
      ui.message.error(`打开数据目录失败: ${failureText(failure)}`)
    }
  }

  return { state, download, offerDownload, checkAtMount, showVersion, loadLocation, openManual, finishManual, killAll, openDataDir }
}
