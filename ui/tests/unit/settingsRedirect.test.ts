import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { routes } from '@/router'
import { followSettingsRedirect } from '@/views/settings/redirectToSettings'
import { NativeSimulator } from '../sim/nativeSimulator'

let sim: NativeSimulator
beforeEach(() => {
  sessionStorage.clear()
  sim = new NativeSimulator().install()
})
afterEach(() => sim.uninstall())

async function routerAt(path: string) {
  const router = createRouter({ history: createMemoryHistory(), routes })
  await router.push(path)
  return router
}

it('follows a request left for the start, once, and the live event later', async () => {
  sessionStorage.setItem('redirectToSettings', 'need_download')
  const router = await routerAt('/home')
  const unlisten = await followSettingsRedirect(router)
  expect(router.currentRoute.value.path).toBe('/settings')
  expect(sessionStorage.getItem('redirectToSettings')).toBeNull()

  await router.push('/proxylist')
  await sim.fire('redirect_to_settings', 'need_download')
  await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/settings'))
  unlisten?.()
})

it('stays where it is without a request', async () => {
  const router = await routerAt('/info')
  await followSettingsRedirect(router)
  expect(router.currentRoute.value.path).toBe('/info')
  expect(sim.listenerCount('redirect_to_settings')).toBe(1)
})
