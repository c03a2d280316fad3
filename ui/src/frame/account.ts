import { ref } from 'vue'
import type { Router } from 'vue-router'
import { isLoggedIn, loadUserInfo, needsSignIn, onServiceAnswer, redirectToSignIn } from '@/api'
import { timing } from '@/tunnels/timing'
import type { AccountStatus, UserRecord } from './keys'

export const OUTAGE_PREFIX = '无法连接到服务'

// The text a view shows while the service cannot be reached.
export function outageText(reason: string): string {
  return reason ? `${OUTAGE_PREFIX}: ${reason}` : `${OUTAGE_PREFIX}`
}

// The one sign-in state of the page, shared by every view: the user
// record, whether it is loaded, and why not. While the service cannot be
// reached the record is asked for again, every `accountRetryMs` and as soon
// as any other call of the service is answered, so the views fill in by
// themselves once the service is back.
export function useAccount(router: Router) {
  const userInfo = ref<UserRecord>({})
  const status = ref<AccountStatus>(isLoggedIn() ? 'loading' : 'signedOut')
  const failure = ref('')
  let generation = 0
  let inFlight: Promise<void> | null = null
  let retryTimer: ReturnType<typeof setTimeout> | undefined
  let slowTimer: ReturnType<typeof setTimeout> | undefined
  let stopped = false

  const scheduleRetry = () => {
    clearTimeout(retryTimer)
    if (!stopped) retryTimer = setTimeout(() => void getUserInfo(), timing('accountRetryMs'))
  }

  const load = async () => {
    const mine = ++generation
    if (status.value !== 'signedIn' && status.value !== 'unreachable') status.value = 'loading'
    // An answer that does not come is an outage too; the call goes on and
    // its answer still counts when it comes.
    clearTimeout(slowTimer)
    slowTimer = setTimeout(() => {
      if (mine !== generation || status.value === 'signedIn') return
      status.value = 'unreachable'
      failure.value = '服务无应答'
    }, timing('accountAnswerMs'))
    const answer = await loadUserInfo()
    clearTimeout(slowTimer)
    if (mine !== generation) return
    if (answer.envelope.flag === true) {
      clearTimeout(retryTimer)
      userInfo.value = (answer.envelope.data as UserRecord) ?? {}
      status.value = 'signedIn'
      failure.value = ''
    } else if (needsSignIn(answer)) {
      clearTimeout(retryTimer)
      userInfo.value = {}
      status.value = 'signedOut'
      failure.value = ''
      void redirectToSignIn(router)
    } else {
      status.value = 'unreachable'
      failure.value = answer.envelope.msg
      scheduleRetry()
    }
  }

  // The reload of the user record; calls made while one runs share it.
  const getUserInfo = (): Promise<void> => {
    if (inFlight) return inFlight
    inFlight = load().finally(() => {
      inFlight = null
    })
    return inFlight
  }

  const unlisten = onServiceAnswer(() => {
    if (status.value === 'unreachable' && !inFlight) void getUserInfo()
  })

  const stop = () => {
    stopped = true
    clearTimeout(retryTimer)
    clearTimeout(slowTimer)
    unlisten()
  }

  return { userInfo, status, failure, getUserInfo, stop }
}
