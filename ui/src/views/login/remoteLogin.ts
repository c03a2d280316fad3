import { ref } from 'vue'
import type { MessageApi } from 'naive-ui'
import { currentWindow, openUrl, tolvCancelWait, tolvRequestLogin, tolvWaitAuthorization } from '@/bridge'
import { endpoint } from '@/config/endpoints'
import { checkAuthorizationUrl } from './addresses'
import { failureText } from './failureText'
import { AttemptTags } from './remoteAttempts'
import { page, storeLoginToken } from './signIn'

export interface RequestLoginData {
  authorization_url: string
  request_uuid: string
}

const ids = (id: string) => ({ requestUuid: id, request_uuid: id })

export const requestTolvLogin = () => tolvRequestLogin<RequestLoginData>()
export const waitTolvAuthorization = (id: string) => tolvWaitAuthorization<string>(ids(id))
export const cancelTolvWait = (id: string) => tolvCancelWait<null>(ids(id))

export function consoleHost(): string {
  try {
    return new URL(endpoint('webConsole')).hostname
  } catch {
    return ''
  }
}

export interface RemoteLoginUi {
  message: MessageApi
  // A line for the run-log panel, after the "[Tolv]" tag.
  panel: (text: string) => void
  onToken: (token: string) => void
}

// The remote (browser-authorisation) login of the Settings view. Every start
// is tagged; a cancel ends the current tag at once, and the end of a wait
// that is no longer current changes nothing and shows nothing.
export function useRemoteLogin(ui: RemoteLoginUi) {
  const tags = new AttemptTags()
  const waiting = ref(false)
  let requestId = ''

  const finish = (tag?: number) => {
    if (tag !== undefined && !tags.isCurrent(tag)) return
    tags.end(tag)
    requestId = ''
    waiting.value = false
  }

  const raiseMainWindow = async () => {
    try {
      await currentWindow.show()
      await currentWindow.setFocus()
    } catch (failure) {
      console.error('置顶窗口失败:', failure)
    }
  }

  const start = async () => {
    if (tags.running) return
    const tag = tags.begin()
    waiting.value = true
    ui.panel('开始发起远程登录请求')
    try {
      const data = await requestTolvLogin()
      if (!tags.isCurrent(tag)) {
        // Cancelled while the request was under way: end its wait natively too.
        if (data?.request_uuid) void cancelTolvWait(data.request_uuid).catch(() => {})
        return
      }
      ui.panel(`获取到 request_uuid=${data.request_uuid}`)
      requestId = data.request_uuid
      const check = checkAuthorizationUrl(data.authorization_url, consoleHost())
      if (check === 'unparsable') {
        ui.panel('授权地址解析失败')
        ui.message.error('授权地址无效，已停止打开')
        finish(tag)
        return
      }
      if (check === 'refused') {
        ui.panel(`授权地址校验失败: ${data.authorization_url}`)
        ui.message.error('获取到的授权地址异常，已停止打开。请稍后重试。')
        finish(tag)
        return
      }
      ui.message.info('请在浏览器中完成授权')
      await openUrl(data.authorization_url)
      if (!tags.isCurrent(tag)) return
      ui.panel('切换为后端轮询，等待后端返回授权结果')
      const token = await waitTolvAuthorization(data.request_uuid)
      if (!tags.isCurrent(tag)) return
      if (typeof token !== 'string' || token === '') throw new Error('授权信息为空')
      ui.panel('收到授权明文，准备保存登录状态')
      storeLoginToken(token, { copy: true })
      ui.onToken(token)
      ui.message.success('登录成功')
      await raiseMainWindow()
      ui.panel('登录成功，刷新页面以生效')
      finish(tag)
      page.reload()
    } catch (failure) {
      if (!tags.isCurrent(tag)) return
      console.error(failure)
      ui.panel(`发起登录失败: ${failureText(failure)}`)
      finish(tag)
      ui.message.error('远程登录发起失败')
    }
  }

  const cancelPending = () => {
    const id = requestId
    finish()
    if (id) void cancelTolvWait(id).catch(() => {})
  }

  const cancel = () => {
    ui.panel('用户请求取消远程登录')
    cancelPending()
    ui.message.info('已取消远程登录')
  }

  return { waiting, start, cancel, cancelPending }
}
