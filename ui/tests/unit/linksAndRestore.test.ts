import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { NativeSimulator } from '../sim/nativeSimulator'

// The title bar's links and restore announcement, with the log service
// held back: nothing may be sent before it listens.
let sim: NativeSimulator

beforeEach(() => {
  vi.resetModules()
  localStorage.clear()
  sessionStorage.clear()
  sim = new NativeSimulator().install()
  sim.answer('check_is_autostart', true).answer('check_frpc_status', false)
  setActivePinia(createPinia())
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(() => sim.uninstall())

async function mountHeader(currentLinks: string[]) {
  sim.answer('plugin:deep-link|get_current', currentLinks)
  const { useLinksAndRestore } = await import('@/links/useLinksAndRestore')
  let ready = () => {}
  const logs = {
    ready: new Promise<void>((resolve) => (ready = resolve)),
    secrets: { add: () => {} },
    setupTunnelListener: async () => true,
  }
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] })
  const shown: string[] = []
  const say = (text: string) => void shown.push(text)
  const message = { info: say, success: say, warning: say, error: say } as never
  const notification = { success: () => {}, error: () => {} } as never
  const dialog = { warning: () => {} } as never
  const Header = defineComponent({
    setup() {
      const links = useLinksAndRestore({ router, dialog, message, notification, userInfo: ref({ token: 'own' }), logs })
      void links.start()
      return () => h('div')
    },
  })
  const wrapper = mount(Header, { global: { plugins: [router] } })
  return { wrapper, router, ready: () => ready(), shown }
}

const logLines = () => sim.emitted.filter((item) => item.event === 'log').map((item) => (item.payload as { message: string }).message)

describe('title bar links and restore', () => {
  it('sends its restore lines and handles the current link only once the log service listens', async () => {
    localStorage.setItem('autoRestoreTunnels', 'true')
    localStorage.setItem('tunnelStates', '{"7":"running","3":"running"}')
    const header = await mountHeader(['pelmora://unknown_action'])
    await new Promise((resolve) => setTimeout(resolve, 50))
    await flushPromises()
    expect(sim.emitted).toEqual([])
    expect(header.shown).toEqual([])

    header.ready()
    await vi.waitFor(() => expect(logLines()).toContain('正在准备启动隧道...'))
    expect(logLines().slice(0, 3)).toEqual([
      '应用程序启动，自动恢复隧道功能已启用，检测到是自启动模式',
      '找到2个需要恢复的隧道: 3, 7',
      '自启动模式，开始恢复隧道...',
    ])
    expect(header.router.currentRoute.value.path).toBe('/proxylist')
    expect(header.shown).toContain('错误:未知链接操作')
    header.wrapper.unmount()
  })

  it('does not act again on the launch link after a reload', async () => {
    const first = await mountHeader(['pelmora://unknown_action'])
    first.ready()
    await vi.waitFor(() => expect(first.shown).toContain('错误:未知链接操作'))
    first.wrapper.unmount()

    // The same launcher run: the deep-link interface still answers the link.
    vi.resetModules()
    const second = await mountHeader(['pelmora://unknown_action'])
    second.ready()
    await vi.waitFor(() => expect(sim.callsOf('plugin:deep-link|get_current')).toHaveLength(2))
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(second.shown).toEqual([])
    second.wrapper.unmount()
  })
})
