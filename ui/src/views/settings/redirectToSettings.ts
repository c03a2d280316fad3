import type { Router } from 'vue-router'
import { listen, type UnlistenFn } from '@/bridge'
import { pageStorage } from '@/storage'

// The launcher asks for the Settings view when the tunnel client is missing
// ("redirect_to_settings"). At start-up it asks before the page can listen,
// so the request also waits in session storage for the page's start.
export async function followSettingsRedirect(router: Router): Promise<UnlistenFn | null> {
  const go = async () => {
    if (router.currentRoute.value.path !== '/settings') await router.push('/settings')
  }
  try {
    if (pageStorage.redirectToSettings.read() !== null) {
      pageStorage.redirectToSettings.remove()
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
