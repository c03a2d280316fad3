import { h } from 'vue'
import { NButton } from 'naive-ui'
import type { MessageApi, MessageReactive, NotificationApi } from 'naive-ui'
import type { Router } from 'vue-router'
import { checkUpdate, downloadAndInstallUpdate, listen, type UnlistenFn } from '@/bridge'
import { writeClipboardText } from './clipboard'
import { ERROR_NOTICE_MS } from './notices'
import { beginUpdateAttempt, reportUpdateEvent, reportUpdateFailure } from './updateReport'

export interface UpdateCheckResult {
  title: string
  latest: string
  msg: string
}

// The update offer at start-up and the download's progress message.
export function createUpdateFlow(notification: NotificationApi, message: MessageApi) {
  let progress = 0
  let loading: MessageReactive | null = null

  const loadingText = () => (progress > 0 ? `正在下载更新... ${progress}%` : '正在下载更新...')
  const closeLoading = () => {
    loading?.destroy()
    loading = null
  }

  const install = async () => {
    closeLoading()
    progress = 0
    loading = message.loading(loadingText(), { duration: 0 })
    const attempt = beginUpdateAttempt()
    let failed = false
    try {
      await downloadAndInstallUpdate()
      closeLoading()
      message.success('更新已下载完成，重启应用后生效')
    } catch (failure) {
      failed = true
      console.error('下载更新失败:', failure)
      closeLoading()
      showFailure(typeof failure === 'string' ? failure : String((failure as Error)?.message ?? failure))
    } finally {
      attempt.done(failed)
    }
  }

  // Closes by itself, and has its own close.
  const notifyFailure = (text: string) => () => {
    notification.error({ title: '更新失败', content: text, duration: ERROR_NOTICE_MS, closable: true, keepAliveOnHover: true })
  }
  const showFailure = (text: string) => reportUpdateFailure(notifyFailure(text))

  const offer = (update: UpdateCheckResult) => {
    const shown = notification.info({
      title: update.title,
      description: `发现新版本 v${update.latest}\n${update.msg}`,
      duration: 10_000,
      action: () =>
        h(
          NButton,
          {
            text: true,
            type: 'primary',
            onClick: () => {
              shown.destroy()
              void install()
            },
          },
          { default: () => '立即更新' },
        ),
    })
  }

  const check = async () => {
    try {
      const update = await checkUpdate<UpdateCheckResult | null>()
      if (update) offer(update)
    } catch (failure) {
      console.error('检查更新失败:', failure)
    }
  }

  const onProgress = (payload: unknown) => {
    const value = Number(String(payload).replace('%', ''))
    if (String(payload).trim() === '' || Number.isNaN(value)) return
    progress = Math.round(value)
    if (loading) loading.content = loadingText()
  }

  const onError = (payload: unknown) => {
    closeLoading()
    reportUpdateEvent(notifyFailure(String(payload)))
  }

  const listenAll = async (): Promise<UnlistenFn[]> => [
    await listen('update-progress', onProgress),
    await listen('update-error', onError),
  ]

  return { check, install, listenAll, onProgress, onError }
}

export function showNeedDownload(notification: NotificationApi, router: Router) {
  const shown = notification.warning({
    title: '提示',
    duration: 8000,
    // A user on the way to the link keeps the notice.
    keepAliveOnHover: true,
    content: () =>
      h('div', { class: 'need-download' }, [
        h('div', '未检测到 frpc，是否前往设置页面下载？'),
        h('div', '您必须下载 frpc 才能继续使用本程序。'),
        h(
          'a',
          {
            href: '#/settings',
            class: 'need-download-link',
            onClick: (event: Event) => {
              event.preventDefault()
              shown.destroy()
              void router.push('/settings')
            },
          },
          '前往下载',
        ),
      ]),
  })
  return shown
}

export async function copyTrayLink(payload: unknown, message: MessageApi) {
  try {
    await writeClipboardText(String(payload))
  } catch {
    // the message shows all the same
  }
  message.success('链接地址已复制到剪贴板')
}
