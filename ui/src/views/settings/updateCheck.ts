import { h, ref } from 'vue'
import type { DialogApi, MessageApi, MessageReactive } from 'naive-ui'
import { checkUpdate, downloadAndInstallUpdate } from '@/bridge'
import type { UpdateCheckResult } from '@/frame/headerEvents'
import { failureText } from '@/views/login/failureText'
import { beginUpdateAttempt, reportUpdateFailure } from '@/frame/updateReport'

// The Settings view's update check, its offer and the download's progress.
export function useSettingsUpdate(ui: { message: MessageApi; dialog: DialogApi; version: () => string }) {
  const checking = ref(false)
  let progress = 0
  let loading: MessageReactive | null = null

  const loadingText = () => (progress > 0 ? `正在下载更新... ${progress}%` : '正在下载更新...')
  const closeLoading = () => {
    loading?.destroy()
    loading = null
  }

  async function install(): Promise<void> {
    closeLoading()
    progress = 0
    loading = ui.message.loading(loadingText(), { duration: 0 })
    const attempt = beginUpdateAttempt()
    let failed = false
    try {
      await downloadAndInstallUpdate()
      closeLoading()
      ui.message.success('更新已下载完成，重启应用后生效')
    } catch (failure) {
      failed = true
      closeLoading()
      reportUpdateFailure(() => ui.message.error(`更新失败: ${failureText(failure)}`))
    } finally {
      attempt.done(failed)
    }
  }

  function offer(update: UpdateCheckResult): void {
    const shown = ui.dialog.info({
      title: update.title,
      content: () =>
        h('div', { class: 'update-offer' }, [
          `发现新版本 v${update.latest}`,
          h('br'),
          `当前版本 v${ui.version()}`,
          h('br'),
          h('br'),
          '更新日志:',
          h('br'),
          h('pre', { class: 'update-notes', style: 'white-space: pre-wrap; word-break: break-word; margin: 8px 0;' }, update.msg),
        ]),
      positiveText: '立即更新',
      negativeText: '取消',
      onPositiveClick: () => {
        shown.destroy()
        void install()
      },
    })
  }

  async function check(): Promise<void> {
    if (checking.value) return
    checking.value = true
    try {
      const update = await checkUpdate<UpdateCheckResult | null>()
      if (update) offer(update)
      else ui.message.success('已是最新版本')
    } catch (failure) {
      console.error('检查更新错误:', failure)
      ui.message.error('检查更新失败，请稍后重试')
    } finally {
      checking.value = false
    }
  }

  function onProgress(payload: unknown): void {
    const text = String(payload ?? '').replace('%', '').trim()
    const value = Number(text)
    if (text === '' || Number.isNaN(value)) return
    progress = Math.round(value)
    if (loading) loading.content = loadingText()
  }

  // The title bar reports the event; here it only ends the progress.
  function onError(_payload: unknown): void {
    closeLoading()
  }

  return { checking, check, install, onProgress, onError }
}
