import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { readFileSync } from 'node:fs'
import { NativeSimulator } from '../sim/nativeSimulator'

// The same fixtures as the browser tests' service.

const fixtures = JSON.parse(readFileSync(`${process.cwd()}/../tests/host/fixtures/tunnels.json`, 'utf8')) as Record<string, { body: unknown }>
const USER = { flag: true, msg: '', data: { token: 'svc-token', username: 'tester', used: 6, proxies: 10 } }

// Waits long enough for a loaded machine; a fault still fails.
const until = <T>(check: () => T) => vi.waitFor(check, { timeout: 8000 })

let sim: NativeSimulator
const frames: Array<{ unmount: () => void }> = []

// The service answers from the fixtures; `overrides` replace endpoints.
function serve(overrides: Record<string, unknown | ((body: unknown) => unknown)> = {}) {
  sim.answer('proxy_api', async (args: Record<string, unknown>) => {
    const url = String(args.url)
    const override = overrides[url]
    if (typeof override === 'function') return { data: await override(args.body), headers: {} }
    if (override !== undefined) return { data: override, headers: {} }
    if (url === 'getUserInfo') return { data: USER, headers: {} }
    const fixture = fixtures[`/frp/api/${url}`]
    if (!fixture) throw `error sending request: no fixture for ${url}`
    return { data: fixture.body, headers: {} }
  })
}

// Each test is a new page: the page-wide services (log service, restore,
// stored-state snapshot) start afresh.
async function page() {
  vi.resetModules()
  const [{ default: App }, { routes }, router, pinia, { useLinkTunnels }] = await Promise.all([
    import('@/App.vue'),
    import('@/router'),
    import('vue-router'),
    import('pinia'),
    import('@/stores/linkTunnels'),
  ])
  return { App, routes, router, pinia, useLinkTunnels }
}

// The first import of the page takes long; later ones reuse its transforms.
beforeAll(() => page(), 120_000)

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  document.body.innerHTML = ''
  window.__PELMORA_TIMING__ = { restoreGapMs: 30, startTimeoutMs: 2000 }
  localStorage.setItem('authorization', 'session-token')
  sim = new NativeSimulator().install().useTunnelRegistry()
  sim.answer('get_dkz_version', '0.9.1').answer('check_is_autostart', false)
  serve()
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  for (const frame of frames.splice(0)) {
    try {
      frame.unmount()
    } catch {
      // unmounted by the test itself
    }
  }
  sim.uninstall()
  delete window.__PELMORA_TIMING__
})

async function mountPage() {
  const fresh = await page()
  const pinia = fresh.pinia.createPinia()
  const router = fresh.router.createRouter({ history: fresh.router.createMemoryHistory(), routes: fresh.routes })
  await router.push('/proxylist')
  const wrapper = mount(fresh.App, { global: { plugins: [router, pinia] }, attachTo: document.body })
  frames.push(wrapper)
  await flushPromises()
  return { wrapper, router, linkTunnels: fresh.useLinkTunnels(pinia) }
}

async function mountList() {
  const mounted = await mountPage()
  await until(() => expect(document.querySelectorAll('.tunnel-card').length).toBeGreaterThan(0))
  return mounted
}

// An item of the open action menu.
const option = (text: string) => {
  const menus = document.querySelectorAll('.n-dropdown-menu')
  const menu = menus[menus.length - 1]
  return [...(menu?.querySelectorAll<HTMLElement>('.n-dropdown-option-body') ?? [])].find((element) => element.textContent?.includes(text))!
}

const bodyText = () => document.body.textContent ?? ''
const cardIds = () => [...document.querySelectorAll<HTMLElement>('.tunnel-card')].map((card) => Number(card.dataset.tunnel))
const card = (id: number) => document.querySelector<HTMLElement>(`.tunnel-card[data-tunnel="${id}"]`)!
const status = (id: number) => card(id).dataset.status
const runSwitch = (id: number) => card(id).querySelector<HTMLButtonElement>('.run-switch')!
const button = (text: string, root: ParentNode = document) =>
  [...root.querySelectorAll<HTMLElement>('button')].find((element) => element.textContent?.trim() === text)!
const states = () => JSON.parse(localStorage.getItem('tunnelStates') ?? 'null')
const startedIds = () => sim.callsOf('start_frpc_instance').map((call) => call.args.id)

describe('tunnel list', () => {
  it('shows the tunnels by id, filters by type and searches', async () => {
    await mountList()
    expect(cardIds()).toEqual([101, 102, 103, 104, 105, 106])
    expect(card(101).textContent).toContain('隧道 #101 minecraft')
    expect(card(101).textContent).toContain('sh-ct.pelmora.example:25565')
    expect(card(106).textContent).toContain('::1:22')
    expect(card(102).textContent).toContain('HTTP')
    expect(bodyText()).toContain('6/ 10')

    document.querySelector<HTMLElement>('[data-filter="tcp"]')!.click()
    await flushPromises()
    expect(cardIds()).toEqual([101, 103, 106])
    document.querySelector<HTMLElement>('[data-filter="udp"]')!.click()
    await flushPromises()
    expect(cardIds()).toEqual([104])
    document.querySelector<HTMLElement>('[data-filter="all"]')!.click()
    const search = document.querySelector<HTMLInputElement>('.search input')!
    search.value = ' 3389 '
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(cardIds()).toEqual([103])
    search.value = 'NAS'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(cardIds()).toEqual([105])
  })

  it('draws the cards in view of a long list, and checks its tunnels in one message', async () => {
    const base = (fixtures['/frp/api/getUserProxies'].body as { data: { list: Array<Record<string, unknown>> } }).data.list[1]
    const list = Array.from({ length: 500 }, (_, i) => ({ ...base, id: 1000 + i, proxyName: `t${i}` }))
    serve({ getUserProxies: { flag: true, msg: '', data: { total: 500, list } } })
    await mountList()
    const drawn = cardIds()
    expect(drawn[0]).toBe(1000)
    expect(drawn.length).toBeGreaterThan(2)
    expect(drawn.length).toBeLessThan(60)
    await until(() => expect(sim.batches.length).toBeGreaterThan(0))
    expect(sim.batches[0]!.map((call) => call.args.id)).toEqual(list.map((item) => String(item.id)))
    expect(sim.batches[0]!.every((call) => call.cmd === 'check_frpc_status')).toBe(true)
    // The search still finds a tunnel that was not drawn.
    const search = document.querySelector<HTMLInputElement>('.search input')!
    search.value = 't499'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(cardIds()).toEqual([1499])
    // Its icons are references to the list's one drawing of each, and each
    // reference finds its drawing.
    const refs = [...card(1499).querySelectorAll('use')].map((use) => use.getAttribute('href')!)
    expect(refs).toEqual(['#tunnel-icon-node', '#tunnel-icon-local', '#tunnel-icon-remote', '#tunnel-icon-menu'])
    for (const ref of refs) expect(document.querySelectorAll(`${ref} path, ${ref} circle, ${ref} ellipse, ${ref} rect`).length).toBeGreaterThan(0)
    expect(document.querySelectorAll('.card-icons')).toHaveLength(1)
  })

  it('dims and locks tunnels that cannot run here', async () => {
    await mountList()
    expect(card(103).classList.contains('dimmed')).toBe(true)
    expect(card(105).classList.contains('dimmed')).toBe(true)
    expect(card(101).classList.contains('dimmed')).toBe(false)
    expect(runSwitch(103).disabled).toBe(true)
    expect(runSwitch(101).disabled).toBe(false)
  })

  it('starts a tunnel with its notice and copy, records it, and stops it', async () => {
    const notices: unknown[] = []
    sim.answer('plugin:notification|notify', (args: Record<string, unknown>) => void notices.push(args.options))
    await mountList()
    runSwitch(101).click()
    await until(() => expect(status(101)).toBe('running'))
    expect(sim.callsOf('start_frpc_instance')[0].args).toMatchObject({ id: '101', tunnelId: '101', token: 'svc-token', name: 'minecraft' })
    await until(() => expect(bodyText()).toContain('隧道启动成功！连接地址: sh-ct.pelmora.example:25565'))
    expect(bodyText()).toContain('复制链接地址')
    await until(() => expect(notices).toContainEqual({ title: '隧道 #101 minecraft 启动成功', body: '链接地址已复制到剪贴板：\nsh-ct.pelmora.example:25565' }))
    expect(states()).toEqual({ 101: 'running' })

    runSwitch(101).click()
    await until(() => expect(status(101)).toBe('stopped'))
    await until(() => expect(bodyText()).toContain('隧道 minecraft 已停止运行'))
    expect(sim.runningTunnels()).toEqual([])
    expect(states()).toEqual({})
  })

  it("shows the client's failure line as the start's failure", async () => {
    sim.useTunnelRegistry({ lines: () => [] })
    sim.fail('start_frpc_instance', 'frpc 程序不存在，请先下载', { once: true })
    await mountList()
    runSwitch(104).click()
    await until(() => expect(bodyText()).toContain('隧道 voice 启动失败: frpc 程序不存在，请先下载'))
    expect(status(104)).toBe('stopped')
  })

  it('re-checks every tunnel when the tray stopped one', async () => {
    await mountList()
    runSwitch(101).click()
    await until(() => expect(status(101)).toBe('running'))
    await window.__PELMORA__!.invoke('kill_all_processes')
    await sim.fire('tunnels-stopped', null)
    await until(() => expect(status(101)).toBe('stopped'))
  })

  it('keeps the stored states when the list does not load', async () => {
    localStorage.setItem('tunnelStates', '{"101":"running"}')
    serve({ getUserProxies: { flag: false, msg: '服务维护中', data: null } })
    await mountPage()
    await until(() => expect(bodyText()).toContain('服务维护中'))
    await flushPromises()
    expect(document.querySelectorAll('.tunnel-card')).toHaveLength(0)
    expect(states()).toEqual({ 101: 'running' })
  })

  it('keeps the stored states when the user signs out', async () => {
    const { wrapper } = await mountList()
    runSwitch(101).click()
    await until(() => expect(status(101)).toBe('running'))
    expect(states()).toEqual({ 101: 'running' })
    ;(wrapper.vm as unknown as { userInfo: Record<string, unknown> }).userInfo = {}
    await until(() => expect(document.querySelectorAll('.tunnel-card')).toHaveLength(0))
    await flushPromises()
    expect(states()).toEqual({ 101: 'running' })
  })

  it('enables and disables on the service, and deletes after asking', async () => {
    const bodies: unknown[] = []
    serve({
      changeProxy: (body: unknown) => (bodies.push(body), fixtures['/frp/api/changeProxy'].body),
      removeProxy: (body: unknown) => (bodies.push(body), fixtures['/frp/api/removeProxy'].body),
    })
    const { wrapper } = await mountList()
    const list = wrapper.findComponent({ name: 'ProxyList' })
    const menu = card(101).querySelector<HTMLElement>('.tunnel-menu-button')!
    menu.click()
    await until(() => expect(document.querySelector('.n-dropdown-menu')).not.toBeNull())
    expect(option('编辑').classList.contains('n-dropdown-option-body--disabled')).toBe(false)
    option('启用/禁用隧道').click()
    await until(() => expect(bodyText()).toContain('隧道 #101  已禁用'))
    expect(bodies).toEqual([{ proxy_id: 101, proxy_do: false }])

    card(101).querySelector<HTMLElement>('.tunnel-menu-button')!.click()
    await until(() => expect(option('删除')).toBeDefined())
    option('删除').click()
    await until(() => expect(bodyText()).toContain('真的要移除该隧道吗?'))
    expect(bodyText()).toContain('移除隧道 minecraft')
    button('确认').click()
    await until(() => expect(bodies).toHaveLength(2))
    expect(bodies[1]).toEqual({ proxy_id: 101 })
    expect(list.exists()).toBe(true)
  })

  it('has edit and details off for a tunnel online elsewhere, and shows details with copy', async () => {
    await mountList()
    card(103).querySelector<HTMLElement>('.tunnel-menu-button')!.click()
    await until(() => expect(option('详情')).toBeDefined())
    expect(option('编辑').classList.contains('n-dropdown-option-body--disabled')).toBe(true)
    expect(option('详情').classList.contains('n-dropdown-option-body--disabled')).toBe(true)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))

    card(106).querySelector<HTMLElement>('.tunnel-menu-button')!.click()
    await until(() => expect(option('详情')).toBeDefined())
    option('详情').click()
    await until(() => expect(bodyText()).toContain('隧道 ssh 的信息'))
    expect(bodyText()).toContain('TCP ::1:22')
    expect(bodyText()).toContain('扩展地址')
    button('jp.pelmora.example:20022').click()
    await until(() => expect(bodyText()).toContain('复制成功'))
  })

  it('edits a tunnel with the tunnel form: a save the service takes closes and reloads; others keep it open', async () => {
    const edits: Array<Record<string, unknown>> = []
    let answer: unknown = { flag: false, msg: '隧道名称已存在', data: null }
    serve({ editProxy: (body: unknown) => (edits.push(body as Record<string, unknown>), answer) })
    await mountList()
    const loads = () => sim.callsOf('proxy_api').filter((call) => call.args.url === 'getUserProxies').length
    card(101).querySelector<HTMLElement>('.tunnel-menu-button')!.click()
    await until(() => expect(option('编辑')).toBeDefined())
    option('编辑').click()
    const editOpen = () => {
      const dialog = document.querySelector<HTMLElement>('.edit-dialog')
      return dialog !== null && dialog.style.display !== 'none'
    }
    await until(() => expect(editOpen()).toBe(true))
    expect(bodyText()).toContain('编辑隧道 minecraft')
    const field = (testid: string) => document.querySelector<HTMLInputElement>(`.edit-dialog [data-testid="${testid}"] input`)!
    expect(field('tunnel-name').value).toBe('minecraft')
    expect(field('local-addr').value).toBe('127.0.0.1')
    const type = (testid: string, value: string) => {
      field(testid).value = value
      field(testid).dispatchEvent(new Event('input'))
      field(testid).dispatchEvent(new Event('blur'))
    }
    const save = () => document.querySelector<HTMLElement>('[data-testid="edit-save"]')!.click()

    // Invalid: nothing is sent, and the button comes back.
    type('tunnel-name', '')
    save()
    await until(() => expect(bodyText()).toContain('请正确的填写数据。'))
    await until(() => expect(document.querySelector('[data-testid="edit-save"]')!.hasAttribute('disabled')).toBe(false))
    expect(edits).toEqual([])

    // Refused by the service: its text, and the dialog stays.
    type('tunnel-name', 'mc-server')
    save()
    await until(() => expect(bodyText()).toContain('隧道名称已存在'))
    expect(edits[0]).toMatchObject({ proxy_id: 101, name: 'mc-server', local_addr: '127.0.0.1', local_port: 25565, type: 'tcp', node_id: 3 })
    expect(editOpen()).toBe(true)

    answer = fixtures['/frp/api/editProxy'].body
    const before = loads()
    await until(() => expect(document.querySelector('[data-testid="edit-save"]')!.hasAttribute('disabled')).toBe(false))
    save()
    await until(() => expect(editOpen()).toBe(false))
    expect(edits).toHaveLength(2)
    await until(() => expect(loads()).toBe(before + 1))
  })

  it('keeps a start through a reload and lands its outcome on the new entry; after leaving it writes its own tunnel only', async () => {
    sim.useTunnelRegistry({ lines: () => [] })
    window.__PELMORA_TIMING__ = { startTimeoutMs: 60_000 }
    const { router } = await mountList()
    runSwitch(104).click()
    await until(() => expect(status(104)).toBe('starting'))
    const loads = () => sim.callsOf('proxy_api').filter((call) => call.args.url === 'getUserProxies').length
    const before = loads()
    button('刷新').click()
    await until(() => expect(loads()).toBe(before + 1))
    await until(() => expect(card(104)).not.toBeNull())
    expect(status(104)).toBe('starting')
    window.dispatchEvent(new CustomEvent('tunnel-104-success', { detail: { message: 'start proxy success' } }))
    await until(() => expect(status(104)).toBe('running'))
    expect(states()).toEqual({ 104: 'running' })

    runSwitch(101).click()
    await until(() => expect(status(101)).toBe('starting'))
    await router.push('/')
    await flushPromises()
    // Meanwhile the user stopped 104 elsewhere; the late outcome of 101 must not bring it back.
    localStorage.setItem('tunnelStates', '{}')
    window.dispatchEvent(new CustomEvent('tunnel-101-success', { detail: { message: 'start proxy success' } }))
    await until(() => expect(states()).toEqual({ 101: 'running' }))
  })

  it('lists tunnels of quick-start links that are not the account’s, and stops them', async () => {
    const { linkTunnels } = await mountList()
    await window.__PELMORA__!.invoke('start_frpc_instance', { id: '999', tunnelId: '999', token: 't', name: 'x', remote: 'r' })
    linkTunnels.addLinkTunnel('999')
    linkTunnels.addLinkTunnel('101')
    await until(() => expect(bodyText()).toContain('外部快速启动隧道'))
    expect(bodyText()).toContain('外部隧道 #999')
    expect(bodyText()).not.toContain('外部隧道 #101')
    expect(card(101).textContent).toContain('通过快速启动')
    button('停止', document.querySelector('.external-card')!).click()
    await until(() => expect(bodyText()).toContain('停止外部隧道成功'))
    expect(bodyText()).not.toContain('外部快速启动隧道')
    expect(sim.emitted).toContainEqual({ event: 'tunnel-event', payload: { type: 'stop', tunnelId: '999', tunnelName: '[快速启动]' } })
  })
})

describe('restore after an autostart', () => {
  beforeEach(() => {
    localStorage.setItem('autoRestoreTunnels', 'true')
    localStorage.setItem('tunnelStates', '{"106":"running","101":"running","104":"running","42":"running"}')
    sim.answer('check_is_autostart', true)
  })

  it('starts the running tunnels one after the other, in list order', async () => {
    localStorage.setItem('appStartedByAutostart', 'true')
    await mountList()
    await until(() => expect(startedIds()).toEqual(['101', '104', '106']))
    const logs = () => sim.emitted.filter((item) => item.event === 'log').map((item) => (item.payload as { message: string }).message)
    await until(() => expect(logs()).toContain('已尝试恢复所有隧道'))
    expect(states()).toEqual({ 101: 'running', 104: 'running', 106: 'running' })
    const logged = sim.emitted.filter((item) => item.event === 'log').map((item) => (item.payload as { message: string }).message)
    expect(logged).toContain('找到3个需要恢复的隧道: 101, 104, 106')
    expect(logged).toContain('准备恢复隧道 2/3: 104 voice')
    expect(logged).toContain('找到4个需要恢复的隧道: 42, 101, 104, 106')
  })

  it('restores after the first list that loads when the first did not', async () => {
    localStorage.setItem('appStartedByAutostart', 'true')
    let offline = true
    serve({
      getUserProxies: () => {
        if (offline) throw 'error sending request: dns error'
        return fixtures['/frp/api/getUserProxies'].body
      },
    })
    await mountPage()
    await until(() => expect(sim.callsOf('proxy_api').filter((call) => call.args.url === 'getUserProxies')).toHaveLength(1))
    await flushPromises()
    expect(startedIds()).toEqual([])
    expect(states()).toEqual({ 106: 'running', 101: 'running', 104: 'running', 42: 'running' })
    offline = false
    button('刷新').click()
    await until(() => expect(startedIds()).toEqual(['101', '104', '106']))
  })

  it('restores nothing when the launcher was started by hand', async () => {
    sim.answer('check_is_autostart', false)
    await mountList()
    await until(() =>
      expect(sim.emitted.map((item) => (item.payload as { message?: string })?.message)).toContain('当前不是自启动模式，不会自动恢复隧道'),
    )
    await new Promise((resolve) => setTimeout(resolve, 100))
    expect(startedIds()).toEqual([])
  })
})
