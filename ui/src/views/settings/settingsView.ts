import { inject, onMounted, ref, watch } from 'vue'
import { onBeforeRouteLeave } from 'vue-router'
import { useDialog, useMessage } from 'naive-ui'
import { getDkzVersion } from '@/bridge'
import { USER_INFO } from '@/frame/keys'
import { pageStorage } from '@/storage'
import { useListeners } from '@/utils/listeners'
import { useRemoteLogin } from '@/views/login/remoteLogin'
import { storedToken, storedTokenCopy } from '@/views/login/signIn'
import { useAutostart } from './autostart'
import { useClientManager } from './clientManager'
import { useEnvSettings } from './envSettings'
import { logLine, type LogTag } from './logLine'
import { useSettingsUpdate } from './updateCheck'

export type HelpTopic = 'quickstart' | 'authorization' | 'none'
export const SECTIONS = { version: '2', client: '1', launcher: '3', network: '4' } as const

// Everything the Settings view shows and does, for its sections to share.
export function useSettingsView() {
  const message = useMessage()
  const dialog = useDialog()
  const listeners = useListeners()
  const userInfo = inject(USER_INFO, null)

  const logText = ref('')
  const log = (tag: LogTag, text: string) => {
    logText.value += logLine(tag, text)
  }
  const append = (line: string) => {
    logText.value += `${line}\n`
  }

  const version = ref('获取中...')
  const expanded = ref<string[]>([SECTIONS.version, SECTIONS.launcher, SECTIONS.network])
  const help = ref<{ shown: boolean; topic: HelpTopic }>({ shown: false, topic: 'none' })
  const openHelp = (topic: HelpTopic) => {
    help.value = { shown: true, topic }
  }

  // The account: the token of the shared user record, or the stored copy.
  const token = ref(userInfo?.userInfo.value?.token ?? '')
  const pasted = ref('')
  if (userInfo)
    watch(
      () => userInfo.userInfo.value?.token,
      (loaded) => {
        if (loaded && !token.value) token.value = loaded
      },
    )
  const onToken = (value: string) => {
    token.value = value
  }
  const remote = useRemoteLogin({ message, panel: (text) => log('[Tolv]', text), onToken })

  const autostart = useAutostart({ message, log, append })
  const client = useClientManager({
    message,
    dialog,
    log,
    focusClientSection: () => {
      expanded.value = [SECTIONS.client]
    },
  })
  const env = useEnvSettings({ message, log })
  const update = useSettingsUpdate({ message, dialog, version: () => version.value })

  document.body.classList.toggle('gaussian-blur-enabled', pageStorage.enableGaussianBlur.read() !== 'false')
  autostart.logState()
  getDkzVersion<string>().then(
    (read) => (version.value = String(read)),
    () => (version.value = '获取失败'),
  )
  void autostart.reread()
  void autostart.readQuickStart()

  onMounted(() => {
    const copy = storedTokenCopy()
    if (copy) token.value = copy
    pasted.value = storedToken()

    const clientChecks = async () => {
      await listeners.listen<{ message?: unknown }>('log', (payload) => append(String(payload?.message ?? '')))
      await listeners.listen('need_download', () => client.offerDownload())
      await client.checkAtMount()
      await client.loadLocation()
    }
    void clientChecks().catch((failure) => console.error('检查 Frpc 失败:', failure))
    void client.loadLocation()
    void env.load()
    void env.loadBypass()
    void listeners.listen('update-progress', update.onProgress)
    void listeners.listen('update-error', update.onError)
  })

  // Leaving asks first while a download or a remote login is under way.
  const ask = (content: string, stay: string, leave: string) =>
    new Promise<boolean>((resolve) => {
      dialog.warning({
        title: '提示',
        content,
        positiveText: stay,
        negativeText: leave,
        onPositiveClick: () => resolve(false),
        onNegativeClick: () => resolve(true),
        onClose: () => resolve(false),
        onMaskClick: () => resolve(false),
        onEsc: () => resolve(false),
      })
    })
  onBeforeRouteLeave(async () => {
    if (client.state.downloading) return ask('正在下载 frpc，离开页面将中断下载。确定要离开吗？', '继续下载', '离开')
    if (remote.waiting.value) {
      const leave = await ask('正在等待远程登录授权，离开页面将取消本次登录。确定要离开吗？', '继续等待', '离开并取消')
      if (leave) remote.cancelPending()
      return leave
    }
    return true
  })

  return {
    message,
    dialog,
    logText,
    log,
    version,
    expanded,
    help,
    openHelp,
    token,
    pasted,
    userInfo,
    remote,
    autostart,
    client,
    env,
    update,
  }
}

export type SettingsView = ReturnType<typeof useSettingsView>
