import { h } from 'vue'
import { NButton, type MessageApi, type NotificationApi } from 'naive-ui'
import { notify } from '@/bridge'
import { writeClipboardText } from '@/frame/clipboard'

export const NOTICE_MS = 5000

// The messages, page notifications, desktop notifications and clipboard of
// a tunnel start, bound to the page's services.
export function tunnelNotices(message: MessageApi, notification: NotificationApi) {
  const copyWithMessage = async (text: string) => {
    try {
      await writeClipboardText(text)
      message.success('已复制到剪贴板')
    } catch {
      message.error('复制失败')
    }
  }
  return {
    info: (text: string) => void message.info(text),
    success: (text: string) => void message.success(text),
    warning: (text: string) => void message.warning(text),
    error: (text: string) => void message.error(text),
    started: (title: string, remote: string) => {
      notification.success({
        title,
        description: `隧道启动成功！连接地址: ${remote}`,
        duration: NOTICE_MS,
        action: () =>
          h(NButton, { text: true, type: 'primary', onClick: () => void copyWithMessage(remote) }, { default: () => '复制链接地址' }),
      })
    },
    failed: (title: string, content: string) => {
      notification.error({ title, content, duration: NOTICE_MS })
    },
    desktop: async (title: string, body: string) => {
      try {
        await notify({ title, body })
      } catch (failure) {
        console.error('发送系统通知失败:', failure)
      }
    },
    copy: (text: string) => writeClipboardText(text),
    copyWithMessage,
  }
}
