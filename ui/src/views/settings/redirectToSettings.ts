import type { Router } from 'vue-router'
import { listen, type UnlistenFn } from '@/bridge'

const PENDING_KEY = 'redirectToSettings'

// The launcher asks for the Settings view when the tunnel client is missing
// ("redirect_to_settings"). At start-up it asks before the page can listen,
// so the request also waits in session storage for the page's start.
export async function followSettingsRedirect(router: Router): Promise<UnlistenFn | null> {
  const go = async () => {
    if (router.currentRoute.value.path !== '/settings') await router.push('/settings')
  }
  try {
    if (window.sessionStorage.getItem(PENDING_KEY) !== null) {
      window.sessionStorage.removeItem(PENDING_KEY)
      await router.isReady()
      await go()
    }
  } catch (failure) {
    console.error('SessionStorage get error:', failure)
  }
  try {
    return await listen('redirect_to_settings', () => void go())
  } catch (failure) {
    console.error('监听事件失败:', failure)
    return null
  }
}
