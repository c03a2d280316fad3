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

interface ShownDialog {
  title: string
  onPositiveClick(): void
  onNegativeClick(): void
  onAfterLeave(): void
}

async function mountHeader(currentLinks: string[]) {
  sim.answer('plugin:deep-link|get_current', currentLinks)
  const { useLinksAndRestore } = await import('@/links/useLinksAndRestore')
  let ready = () => {}
  const logs = {
    ready: new Promise<void>((resolve) => (ready = resolve)),
    secrets: { add: () => {} },
    setupTunnelListener: async () => true,
    onTunnelOutput: () => () => {},
  }
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] })
  const shown: string[] = []
  const say = (text: string) => void shown.push(text)
  const message = { info: say, success: say, warning: say, error: say } as never
  const notification = { success: () => {}, error: () => {} } as never
  // The dialogs shown and not yet answered.
  const dialogs: ShownDialog[] = []
  const dialog = {
    warning: (shown: ShownDialog) => {
      const answer = (yes: boolean) => () => {
        dialogs.splice(dialogs.indexOf(entry), 1)
        ;(yes ? shown.onPositiveClick : shown.onNegativeClick)()
        // The dialog fades out, then says it has gone.
        setTimeout(() => shown.onAfterLeave(), 5)
      }
      const entry = { title: shown.title, onPositiveClick: answer(true), onNegativeClick: answer(false), onAfterLeave: () => {} }
      dialogs.push(entry)
    },
  } as never
  const Header = defineComponent({
    setup() {
      const links = useLinksAndRestore({ router, dialog, message, notification, userInfo: ref({ token: 'own' }), logs })
      void links.start()
      return () => h('div')
    },
  })
  const wrapper = mount(Header, { global: { plugins: [router] } })
  return { wrapper, router, ready: () => ready(), shown, dialogs }
}

// A quick-start link of someone else: it asks first.
const foreign = (id: number, user = `other-token-${id}`) =>
  `pelmora://start_proxy?user=${user}&proxy=${id}&remote=r.example%3A1&name=n${id}`
const settle = async () => {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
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

  it('a title bar gone before the log service listens does nothing: no restore, no stored start mode, no link', async () => {
    localStorage.setItem('autoRestoreTunnels', 'true')
    localStorage.setItem('tunnelStates', '{"7":"running"}')
    const header = await mountHeader(['pelmora://unknown_action'])
    const restores: Event[] = []
    const onRestore = (event: Event) => void restores.push(event)
    window.addEventListener('global-restore-tunnels', onRestore)
    header.wrapper.unmount()
    header.ready()
    await new Promise((resolve) => setTimeout(resolve, 700))
    await settle()
    window.removeEventListener('global-restore-tunnels', onRestore)
    expect(localStorage.getItem('appStartedByAutostart')).toBeNull()
    expect(sim.callsOf('check_is_autostart')).toEqual([])
    expect(sim.emitted).toEqual([])
    expect(restores).toEqual([])
    expect(header.shown).toEqual([])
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

  it('queues links from outside: one dialog at a time, each link once, the rest refused with one message', async () => {
    const { MAX_PENDING_LINKS } = await import('@/links/linkQueue')
    const header = await mountHeader([])
    header.ready()
    await vi.waitFor(() => expect(sim.listenerCount('deep-link://new-url')).toBe(1))
    for (let i = 0; i < 300; i++) await sim.fire('deep-link://new-url', [foreign(i % 150)])
    await settle()
    expect(header.dialogs.map((d) => d.title)).toEqual(['确认启动隧道'])
    expect(header.shown.filter((text) => text === '收到的链接过多，其余链接已忽略')).toHaveLength(1)
    for (let answered = 1; answered < MAX_PENDING_LINKS; answered++) {
      header.dialogs[0].onNegativeClick()
      await settle()
      expect(header.dialogs).toHaveLength(1)
    }
    header.dialogs[0].onNegativeClick()
    await settle()
    expect(header.dialogs).toHaveLength(0)
    expect(sim.callsOf('start_frpc_instance')).toEqual([])
    // Once the queue is empty, links are taken again.
    await sim.fire('deep-link://new-url', [foreign(999)])
    await settle()
    expect(header.dialogs).toHaveLength(1)
    header.wrapper.unmount()
  })

  it('keeps the digest of the launch link it acted on, and nothing of one the user refused', async () => {
    const link = foreign(5, 'someone-elses-token')
    const first = await mountHeader([link])
    first.ready()
    await vi.waitFor(() => expect(first.dialogs).toHaveLength(1))
    first.dialogs[0].onNegativeClick()
    // Forgetting it takes a digest, which the engine works out apart.
    await vi.waitFor(() => expect(sessionStorage.getItem('handledStartLink')).toBeNull())
    first.wrapper.unmount()

    // A reload asks again; this time the user agrees.
    vi.resetModules()
    const second = await mountHeader([link])
    second.ready()
    await vi.waitFor(() => expect(second.dialogs).toHaveLength(1))
    second.dialogs[0].onPositiveClick()
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    const kept = sessionStorage.getItem('handledStartLink')!
    expect(kept).toMatch(/^[0-9a-f]{64}$/)
    expect(kept).not.toContain('someone-elses-token')
    second.wrapper.unmount()
  })

  it('handles the links of a second start, once each, also when the deep link brings them too', async () => {
    const header = await mountHeader([])
    header.ready()
    await vi.waitFor(() => expect(sim.listenerCount('second-instance')).toBe(1))
    const { markLoginPending } = await import('@/links/loginPending')
    markLoginPending('s-second-start')
    const login = 'pelmora://login?code=from-a-second-start&state=s-second-start'
    await sim.fire('second-instance', ['/usr/bin/pelmora', '--minimized', login, 'pelmora://unknown_action', 42])
    await sim.fire('deep-link://new-url', [login])
    await vi.waitFor(() => expect(header.shown).toContain('错误:未知链接操作'))
    expect(header.dialogs).toEqual([])
    await vi.waitFor(() => expect(header.router.currentRoute.value.fullPath).toBe('/oauth_callback?code=from-a-second-start'))
    await sim.fire('deep-link://new-url', [login])
    await settle()
    expect(header.dialogs).toEqual([])
    expect(sim.callsOf('plugin:window|show').length).toBeGreaterThan(0)
    header.wrapper.unmount()
  })
})
