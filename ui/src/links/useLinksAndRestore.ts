import { h, onBeforeUnmount, watch, type Ref } from 'vue'
import type { Router } from 'vue-router'
import type { DialogApi, MessageApi, NotificationApi } from 'naive-ui'
import { currentWindow, deepLink } from '@/bridge'
import { isLoggedIn } from '@/api'
import type { UserRecord } from '@/frame/keys'
import { useLinkTunnels } from '@/stores/linkTunnels'
import { tunnelNotices } from '@/tunnels/pageUi'
import type { TunnelLogs } from '@/tunnels/tunnelEvents'
import { askNotificationPermission } from '@/tunnels/notificationPermission'
import { useListeners } from '@/utils/listeners'
import type { TunnelOutput } from '@/logs/intake'
import { forgetHandled, markHandled, wasHandled } from './currentLink'
import { handleLink, type LinkDeps } from './linkHandler'
import { LinkQueue, type ShownDialog } from './linkQueue'
import { LINK_SCHEME, type QuickStart } from './links'
import { scrubProcessedUrls } from './processedUrls'
import { announceRestore } from './restoreAnnouncement'

// How long a link waits for the user record before it treats the user as
// unknown (and asks before a quick start).
const USER_WAIT_MS = 5000
// How long the title bar waits for the log service before it writes anyway.
const LOG_WAIT_MS = 5000

export interface LinksOptions {
  router: Router
  dialog: DialogApi
  message: MessageApi
  notification: NotificationApi
  userInfo: Ref<UserRecord>
  logs: TunnelLogs & TunnelOutput & { ready: Promise<unknown>; secrets: { add(value: unknown): void } }
}

// A dialog that has left the page may not say so (the page went first):
// this long after its answer it counts as gone.
const DIALOG_LEAVE_MS = 1000

function confirm(
  dialog: DialogApi,
  options: { title: string; content: () => unknown; positiveText: string },
): ShownDialog<boolean> {
  let left = () => {}
  const gone = new Promise<void>((resolve) => (left = resolve))
  const answer = new Promise<boolean>((resolve) => {
    let answered = false
    const answer = (value: boolean) => {
      if (answered) return
      answered = true
      resolve(value)
      setTimeout(left, DIALOG_LEAVE_MS)
    }
    dialog.warning({
      title: options.title,
      content: options.content as () => ReturnType<typeof h>,
      positiveText: options.positiveText,
      negativeText: '取消',
      closable: true,
      maskClosable: false,
      onPositiveClick: () => answer(true),
      onNegativeClick: () => answer(false),
      onClose: () => answer(false),
      onAfterLeave: () => {
        answer(false)
        left()
      },
    })
  })
  return { answer, closed: gone }
}

const detail = (label: string, value: string) =>
  h('div', { class: 'link-confirm-row' }, [h('span', { class: 'link-confirm-label' }, label), h('code', value)])

// The title bar's handling of the launcher's links and its half of the
// restore after an autostart. Call in the title bar's setup; `start` runs
// at its mount.
export function useLinksAndRestore(options: LinksOptions) {
  const listeners = useListeners()
  const notices = tunnelNotices(options.message, options.notification)
  // Every link handled is the one the deep-link interface answers from now
  // on; a reload must not act on it again, unless the user refused it.
  const queue = new LinkQueue(
    async (link) => {
      await markHandled(link)
      if ((await handleLink(link, deps)) === 'refused') await forgetHandled(link)
    },
    () => options.message.warning('收到的链接过多，其余链接已忽略'),
  )

  const signedInToken = async (): Promise<string | undefined> => {
    if (!isLoggedIn()) return undefined
    const known = options.userInfo.value.token as string | undefined
    if (known) return known
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        stop()
        resolve(undefined)
      }, USER_WAIT_MS)
      const stop = watch(
        () => options.userInfo.value.token as string | undefined,
        (token) => {
          if (!token) return
          clearTimeout(timer)
          stop()
          resolve(token)
        },
      )
    })
  }

  const deps: LinkDeps = {
    ui: {
      ...notices,
      confirm: (start: QuickStart) =>
        queue.ask(() => confirm(options.dialog, {
          title: '确认启动隧道',
          positiveText: '启动',
          content: () =>
            h('div', { class: 'link-confirm' }, [
              h('p', '一个网页请求在本机启动下面的隧道。它不是当前登录账号的隧道（或尚未登录），只启动你信任的隧道。'),
              detail('隧道 ID', start.proxy),
              detail('名称', start.name),
              detail('连接地址', start.remote),
            ]),
        })),
    },
    logs: options.logs,
    signedInToken,
    askNotificationPermission,
    started: (id) => useLinkTunnels().addLinkTunnel(id),
    hideToken: (token) => options.logs.secrets.add(token),
    raiseWindow: async () => {
      await currentWindow.show()
      await currentWindow.setFocus()
    },
    navigate: (path) => options.router.push(path),
  }

  const handle = (link: string) => void queue.submit(link)

  const logReady = () =>
    Promise.race([options.logs.ready.catch(() => {}), new Promise((resolve) => setTimeout(resolve, LOG_WAIT_MS))])

  const start = async () => {
    // Lines sent before the log service listens would be lost.
    await logReady()
    // A title bar gone while it waited acts no more (its page went with it).
    if (!mounted) return
    scrubProcessedUrls()
    void announceRestore({ info: notices.info, navigate: (path) => options.router.push(path), active: () => mounted })
    try {
      const first = (await deepLink.getCurrent())?.[0]
      if (first && !(await wasHandled(first))) handle(first)
    } catch (failure) {
      console.error('读取启动链接失败:', failure)
    }
    try {
      await listeners.add(deepLink.onOpenUrl((urls) => typeof urls?.[0] === 'string' && handle(urls[0])))
      await listeners.listen<unknown>('second-instance', (args) => {
        if (!Array.isArray(args)) return
        for (const arg of args) if (typeof arg === 'string' && arg.startsWith(`${LINK_SCHEME}://`)) handle(arg)
      })
    } catch (failure) {
      console.error('监听链接失败:', failure)
    }
  }

  let mounted = true
  onBeforeUnmount(() => {
    mounted = false
    listeners.dispose()
  })
  return { start }
}
