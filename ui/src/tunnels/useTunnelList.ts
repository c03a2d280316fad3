import { computed, onBeforeUnmount, onMounted, ref, shallowReactive, shallowRef, watch, type Ref } from 'vue'
import type { LoadingBarApi, MessageApi, NotificationApi } from 'naive-ui'
import { batched, checkFrpcStatus, stopFrpcInstance } from '@/bridge'
import { onServiceAnswer } from '@/api'
import type { UserRecord } from '@/frame/keys'
import { pageStorage } from '@/storage'
import { useLinkTunnels } from '@/stores/linkTunnels'
import { useListeners } from '@/utils/listeners'
import { changeProxy, loadUserProxies } from './api'
import { toEntries, type TunnelEntry } from './entries'
import { errorText } from './errorText'
import { askNotificationPermission } from './notificationPermission'
import { filterEntries, type TypeFilter } from './filter'
import { tunnelNotices } from './pageUi'
import { claimRestore, GLOBAL_RESTORE_EVENT, restoreAttempted, runRestorePass, waitingForRestore } from './restore'
import { createRunControl } from './runControl'
import { timing } from './timing'
import { sendLog, sendTunnelEvent, type TunnelLogs } from './tunnelEvents'
import { tunnelStates } from './tunnelStates'


export interface TunnelListOptions {
  userInfo: Ref<UserRecord>
  logs: TunnelLogs
  message: MessageApi
  notification: NotificationApi
  loadingBar: LoadingBarApi
}

// The tunnel list's state and behaviour; the view draws it.
export function useTunnelList(options: TunnelListOptions) {
  const { message } = options
  const linkTunnels = useLinkTunnels()
  const listeners = useListeners()
  const notices = tunnelNotices(message, options.notification)

  // The array is replaced, never changed in place, and each entry is
  // reactive in its own members only: a status that changes draws its card
  // again, not the list, and nothing walks hundreds of entries deeply.
  const entries = shallowRef<TunnelEntry[]>([])
  const byId = computed(() => new Map(entries.value.map((item) => [item.id, item])))
  const loading = ref(false)
  // Why the list could not be loaded from the service ("" when it could):
  // the service gave no answer in time, or none at all.
  const unreachable = ref('')
  let loadGeneration = 0
  let loadsInFlight = 0
  // The list loaded for a signed-in user; only such a list says which
  // tunnels run.
  const listLoaded = ref(false)
  const search = ref('')
  const typeFilter = ref<TypeFilter>('all')
  let mounted = true
  let restoreRequested = false

  const entry = (id: number) => byId.value.get(id)
  const writeStates = () => {
    if (listLoaded.value) tunnelStates.writeList(entries.value, waitingForRestore())
  }

  const control = createRunControl({
    entry,
    token: () => (options.userInfo.value.token as string | undefined) || pageStorage.authorization.get(),
    logs: options.logs,
    ui: notices,
    settled: (id, running) => {
      // A start that ends after the list was left writes its own tunnel only.
      if (mounted) writeStates()
      else tunnelStates.writeOne(String(id), running)
    },
    linkTunnelEnded: (id) => linkTunnels.removeLinkTunnel(id),
  })

  const visible = computed(() => filterEntries(entries.value, search.value, typeFilter.value))
  const externalIds = computed(() =>
    [...linkTunnels.linkLaunchedTunnels].filter((id) => !entries.value.some((item) => String(item.id) === id)),
  )

  // Status of every entry; a start or stop under way settles its own. The
  // checks travel in one message and are answered together, so the cards
  // take their states in one update.
  const checkAll = () =>
    batched(() =>
      Promise.all(entries.value.filter((item) => !control.isBusy(item.id)).map((item) => control.checkStatus(item.id))),
    )

  const checkExternal = () =>
    batched(() =>
      Promise.all(
        externalIds.value.map(async (id) => {
          try {
            if (!(await checkFrpcStatus<boolean>({ id }))) linkTunnels.removeLinkTunnel(id)
          } catch (failure) {
            console.error(`检查外部隧道 ${id} 状态失败:`, failure)
          }
        }),
      ),
    )

  const restoreFlags = () => ({
    autostart: pageStorage.appStartedByAutostart.read() === 'true',
    autoRestore: pageStorage.autoRestoreTunnels.read() === 'true',
  })

  const log = async (text: string) => {
    await sendLog(text).catch((failure) => console.error('发送日志失败:', failure))
  }
  const runRestore = () =>
    runRestorePass(entries.value, tunnelStates.atStartup(), {
      log,
      start: (item) => control.start(item.id),
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      live: entry,
    })

  // The restore runs once a list has loaded: at an autostart, or when the
  // title bar asked for it.
  const restoreIfDue = async () => {
    if (!listLoaded.value || restoreAttempted()) return
    const flags = restoreFlags()
    if (!flags.autoRestore || !(restoreRequested || flags.autostart)) return
    if (claimRestore()) await runRestore()
  }

  const load = async () => {
    const mine = ++loadGeneration
    loadsInFlight += 1
    loading.value = true
    // An answer that does not come counts as an outage; the call goes on
    // and its answer still counts when it comes.
    const slow = setTimeout(() => {
      if (mine !== loadGeneration) return
      unreachable.value = '服务无应答'
      loading.value = false
    }, timing('accountAnswerMs'))
    try {
      const { envelope: answer, reached } = await loadUserProxies()
      // Answered: the status checks below may take their time.
      clearTimeout(slow)
      if (mine !== loadGeneration) return
      unreachable.value = reached ? '' : answer.msg
      if (answer.flag === true) {
        const stored = tunnelStates.current()
        const fresh = toEntries(answer.data?.list)
        for (const item of fresh) {
          // A start or stop under way keeps its state through a reload.
          const previous = control.isBusy(item.id) ? entry(item.id) : undefined
          if (previous) item.status = previous.status
          else if (stored[String(item.id)] === 'running') item.status = 'running'
        }
        entries.value = fresh.map((item) => shallowReactive(item))
        listLoaded.value = true
        await checkAll()
      } else {
        // The outage is shown in the view itself.
        if (reached) message.error(answer.msg)
        entries.value = []
        listLoaded.value = false
      }
    } catch (failure) {
      console.error('获取隧道列表失败:', failure)
      message.error('获取隧道列表失败，请稍后重试')
      entries.value = []
      listLoaded.value = false
    } finally {
      clearTimeout(slow)
      loadsInFlight -= 1
      if (mine === loadGeneration) loading.value = false
    }
  }

  const reload = async () => {
    await load()
    void restoreIfDue()
  }

  const toggle = (item: TunnelEntry) => (item.status === 'running' ? control.stop(item.id) : control.start(item.id))

  const setEnabled = async (item: TunnelEntry) => {
    const enable = !item.apiStatus
    options.loadingBar.start()
    try {
      const answer = await changeProxy(item.id, enable)
      if (answer.flag === true) {
        options.loadingBar.finish()
        await load()
        message.success(`隧道 #${item.id}  ${enable ? '已启用' : '已禁用'}`)
      } else {
        message.info(answer.msg)
        options.loadingBar.error()
      }
    } catch (failure) {
      message.error(errorText(failure))
      options.loadingBar.error()
    }
  }

  const stopExternal = async (id: string) => {
    try {
      await sendTunnelEvent({ type: 'stop', tunnelId: id, tunnelName: '[快速启动]' })
      await stopFrpcInstance({ id })
      linkTunnels.removeLinkTunnel(id)
      message.success('停止外部隧道成功')
    } catch (failure) {
      sendTunnelEvent({ type: 'error', tunnelId: id, tunnelName: '[快速启动]' }).catch(() => {})
      message.error(`停止外部隧道失败: ${errorText(failure)}`)
    }
  }

  // The stored states follow the statuses (and a new list), nothing else.
  watch(() => entries.value.map((item) => item.status), writeStates)
  watch(
    () => options.userInfo.value.token,
    (token) => {
      if (token) return
      entries.value = []
      loading.value = false
      unreachable.value = ''
      listLoaded.value = false
    },
  )

  // The service answered another call: a list that could not load tries again.
  const unlistenAnswers = onServiceAnswer(() => {
    if (unreachable.value && loadsInFlight === 0) void reload()
  })

  const onGlobalRestore = () => {
    restoreRequested = true
    void restoreIfDue()
  }
  const timers: Array<ReturnType<typeof setInterval>> = []

  onMounted(async () => {
    window.addEventListener(GLOBAL_RESTORE_EVENT, onGlobalRestore)
    await askNotificationPermission()
    await load()
    await restoreIfDue()
    if (!mounted) return
    await listeners.listen('tunnels-stopped', () => {
      control.stoppedElsewhere()
      void checkAll()
    }).catch((failure) => console.error('监听事件失败:', failure))
    timers.push(
      setInterval(() => void checkAll(), timing('statusIntervalMs')),
      setInterval(() => void reload(), timing('reloadIntervalMs')),
      setInterval(() => void checkExternal(), timing('statusIntervalMs')),
    )
  })

  onBeforeUnmount(() => {
    mounted = false
    unlistenAnswers()
    timers.splice(0).forEach(clearInterval)
    window.removeEventListener(GLOBAL_RESTORE_EVENT, onGlobalRestore)
    writeStates()
  })

  return {
    entries,
    visible,
    loading,
    unreachable,
    search,
    typeFilter,
    externalIds,
    linkTunnels,
    control,
    notices,
    load: reload,
    toggle,
    setEnabled,
    stopExternal,
  }
}
