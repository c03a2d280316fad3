import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import type { NativeSimulator } from '../sim/nativeSimulator'
import { useFrameFixture } from '../sim/frameMount'

// The frame as a user meets it: an outage at start, notices, the keyboard,
// the watermark and the close dialog.
const frame = useFrameFixture((sim) =>
  sim.answer('get_dkz_version', '0.9.1').answer('check_frpc_status', false).answer('plugin:window|is_maximized', false),
)
let sim: NativeSimulator

beforeEach(() => {
  sim = frame.sim
  window.__PELMORA_TIMING__ = { accountRetryMs: 200, accountAnswerMs: 300 }
})
afterEach(() => {
  delete window.__PELMORA_TIMING__
})

const mountFrame = (path = '/home') => frame.mount(path)

const bodyText = () => document.body.textContent ?? ''
const RECORD = { token: 'svc', username: 'alice', id: 7, email: 'a@example.com', used: 1, proxies: 5, realname: true }
const answered = (data: unknown) => ({ data: { flag: true, msg: '', data }, headers: {} })
const signIn = () => localStorage.setItem('authorization', JSON.stringify({ value: 'tok', expires: Date.now() + 60_000 }))
const buttonWith = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.includes(text))

describe('an outage at start', () => {
  // What a 500 with an HTML body reaches the page as.
  const OUTAGE = 'error decoding response body: expected value at line 1 column 1'
  const CAUSE = '服务返回的内容无法解析'

  it('Home names the outage, offers a retry, and fills in by itself once the service answers', async () => {
    signIn()
    sim.fail('proxy_api', OUTAGE)
    const { router } = await mountFrame('/home')
    await vi.waitFor(() => expect(document.querySelector('.home-outage h2')?.textContent).toBe('无法连接到服务'))
    // The cause in words first, the client's own text after it.
    expect(document.querySelector('.home-outage .outage-reason')?.textContent).toBe(`原因: ${CAUSE}`)
    expect(document.querySelector('.home-outage .outage-detail')?.textContent).toBe(OUTAGE)
    expect(bodyText()).not.toContain('您尚未登录')
    expect(buttonWith('重试')).toBeTruthy()
    expect(router.currentRoute.value.path).toBe('/home')
    expect(localStorage.getItem('authorization')).not.toBeNull()

    // The service comes back: no reload, no click.
    sim.answer('proxy_api', (args: Record<string, unknown>) => (args.url === 'getUserInfo' ? answered(RECORD) : answered({})))
    // Well inside the 10 s of a retry at its usual pace.
    await vi.waitFor(() => expect(document.querySelector('.account-facts')).not.toBeNull(), { timeout: 8000 })
    expect(bodyText()).not.toContain('无法连接到服务')
    // The account's own checks run once the record is there.
    await vi.waitFor(() => expect(sim.callsOf('proxy_api').some((call) => call.args.url === 'getSignInfo')).toBe(true))
  })

  it('Settings shows the same state, not an empty signed-in card; the retry button reloads', async () => {
    signIn()
    localStorage.setItem('userToken', 'tok')
    window.__PELMORA_TIMING__ = { accountRetryMs: 60_000 }
    sim.fail('proxy_api', OUTAGE)
    await mountFrame('/settings')
    await vi.waitFor(() => expect(bodyText()).toContain(`无法连接到服务: ${CAUSE}`))
    expect(document.querySelector('.account-outage .outage-detail')?.textContent).toBe(OUTAGE)
    expect(document.querySelector('.signed-in-card')).toBeNull()
    const before = sim.callsOf('proxy_api').filter((call) => call.args.url === 'getUserInfo').length

    sim.answer('proxy_api', answered(RECORD))
    buttonWith('重试')!.click()
    await vi.waitFor(() => expect(document.querySelector('.signed-in-card')?.textContent).toContain('#7 alice'))
    expect(sim.callsOf('proxy_api').filter((call) => call.args.url === 'getUserInfo')).toHaveLength(before + 1)
  })

  it('an answer that does not come counts as an outage until it comes', async () => {
    signIn()
    // The answers are held until the outage was shown.
    let release!: () => void
    const released = new Promise<void>((resolve) => (release = resolve))
    sim.answer('proxy_api', async () => {
      await released
      return answered(RECORD)
    })
    await mountFrame('/home')
    await vi.waitFor(() => expect(document.querySelector('.home-outage .outage-reason')?.textContent).toBe('原因: 服务无应答'))
    release()
    await vi.waitFor(() => expect(document.querySelector('.account-facts')).not.toBeNull())
  })

  it('the tunnel list names an outage at once, with a retry, not an empty list', async () => {
    signIn()
    sim.answer('proxy_api', (args: Record<string, unknown>) => {
      if (args.url === 'getUserInfo') return answered(RECORD)
      return Promise.reject(OUTAGE)
    })
    await mountFrame('/proxylist')
    await vi.waitFor(() => expect(document.querySelector('.list-outage .outage-reason')?.textContent).toBe(`原因: ${CAUSE}`))
    expect(document.querySelector('.list-outage h2')?.textContent).toBe('无法连接到服务')
    expect(bodyText()).not.toContain('没有隧道')
    expect(bodyText()).not.toContain('未知错误')

    sim.answer('proxy_api', (args: Record<string, unknown>) =>
      answered(args.url === 'getUserInfo' ? RECORD : { list: [{ id: 5, proxyName: 'web', proxyType: 'tcp' }], total: 1 }),
    )
    document.querySelector<HTMLButtonElement>('.list-outage .outage-retry')!.click()
    await vi.waitFor(() => expect(document.querySelector('.tunnel-card[data-tunnel="5"]')).not.toBeNull())
    expect(document.querySelector('.list-outage')).toBeNull()
  })

  it('a tunnel list that was answered stays shown while its status checks outlast the answer limit', async () => {
    signIn()
    window.__PELMORA_TIMING__ = { accountRetryMs: 60_000, accountAnswerMs: 50 }
    sim.answer('proxy_api', (args: Record<string, unknown>) =>
      answered(args.url === 'getUserInfo' ? RECORD : { list: [{ id: 6, proxyName: 'slow', proxyType: 'tcp' }], total: 1 }),
    )
    const held: Array<() => void> = []
    sim.answer('check_frpc_status', () => new Promise((resolve) => held.push(() => resolve(false))))
    await mountFrame('/proxylist')
    await vi.waitFor(() => expect(held.length).toBeGreaterThan(0))
    // Later than the answer limit's timer, which was set before the checks began.
    await new Promise((resolve) => setTimeout(resolve, 200))
    expect(document.querySelector('.list-outage')).toBeNull()
    held.forEach((release) => release())
    await vi.waitFor(() => expect(document.querySelector('.tunnel-card[data-tunnel="6"]')).not.toBeNull())
    expect(document.querySelector('.list-outage')).toBeNull()
  })

  it('a tunnel list that gets no answer says so, and takes the answer when it comes', async () => {
    signIn()
    window.__PELMORA_TIMING__ = { accountRetryMs: 60_000, accountAnswerMs: 50 }
    const held: Array<() => void> = []
    sim.answer('proxy_api', (args: Record<string, unknown>) => {
      if (args.url === 'getUserInfo') return answered(RECORD)
      return new Promise((resolve) => held.push(() => resolve(answered({ list: [{ id: 8, proxyName: 'late', proxyType: 'udp' }], total: 1 }))))
    })
    await mountFrame('/proxylist')
    await vi.waitFor(() => expect(document.querySelector('.list-outage .outage-reason')?.textContent).toBe('原因: 服务无应答'))
    expect(held).toHaveLength(1)
    held.forEach((release) => release())
    await vi.waitFor(() => expect(document.querySelector('.tunnel-card[data-tunnel="8"]')).not.toBeNull())
    expect(document.querySelector('.list-outage')).toBeNull()
  })

  it('a tunnel list that could not load loads again once another call is answered', async () => {
    signIn()
    window.__PELMORA_TIMING__ = { accountRetryMs: 100, accountAnswerMs: 5000 }
    sim.fail('proxy_api', OUTAGE)
    await mountFrame('/proxylist')
    await vi.waitFor(() => expect(document.querySelector('.list-outage')).not.toBeNull())
    // The service is back: the sign-in state's retry is answered, the list follows.
    sim.answer('proxy_api', (args: Record<string, unknown>) =>
      answered(args.url === 'getUserInfo' ? RECORD : { list: [{ id: 9, proxyName: 'back', proxyType: 'tcp' }], total: 1 }),
    )
    // Well inside the 10 s of a retry at its usual pace.
    await vi.waitFor(() => expect(document.querySelector('.tunnel-card[data-tunnel="9"]')).not.toBeNull(), { timeout: 8000 })
  })

  it('a refused sign-in still goes to Settings, and no retry follows', async () => {
    signIn()
    sim.answer('proxy_api', { data: { flag: false, msg: '登录失效', data: null }, headers: {} })
    const { router } = await mountFrame('/home')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/settings'))
    await new Promise((resolve) => setTimeout(resolve, 500))
    expect(sim.callsOf('proxy_api')).toHaveLength(1)
    expect(bodyText()).not.toContain('无法连接到服务')
  })
})

describe('notices', () => {
  it('stand below the title bar; a failed update is told once and can be closed', async () => {
    sim.answer('check_update', { title: '发现新版本', latest: '1.0.0', msg: '' })
    sim.answer('download_and_install_update', () => {
      void sim.fire('update-error', '更新下载失败: 404')
      return Promise.reject('更新下载失败: 404')
    })
    await mountFrame('/settings')
    await vi.waitFor(() => expect(buttonWith('立即更新')).toBeTruthy())
    buttonWith('立即更新')!.click()
    await vi.waitFor(() => expect(bodyText()).toContain('更新下载失败: 404'))
    await new Promise((resolve) => setTimeout(resolve, 300))
    expect(bodyText().split('更新下载失败: 404')).toHaveLength(2)
    const container = document.querySelector<HTMLElement>('.n-notification-container')!
    expect(parseInt(container.style.top, 10)).toBeGreaterThanOrEqual(48)
    const notice = [...document.querySelectorAll('.n-notification')].find((n) => n.textContent?.includes('更新失败'))!
    expect(notice.querySelector('.n-notification__close')).not.toBeNull()
  })
})

describe('a failed update started from Settings', () => {
  it('is told once, by Settings, whichever report comes first', async () => {
    sim.answer('check_update', null, { once: true })
    await mountFrame('/settings')
    sim.answer('check_update', { title: '发现新版本', latest: '1.0.0', msg: '' })
    sim.answer('download_and_install_update', async () => {
      await sim.fire('update-error', '更新下载失败: 签名不符')
      throw '签名不符'
    })
    await vi.waitFor(() => expect(buttonWith('检查更新')).toBeTruthy())
    buttonWith('检查更新')!.click()
    await vi.waitFor(() => expect(buttonWith('立即更新')).toBeTruthy())
    buttonWith('立即更新')!.click()
    await vi.waitFor(() => expect(bodyText()).toContain('更新失败: 签名不符'))
    await new Promise((resolve) => setTimeout(resolve, 300))
    expect(bodyText()).not.toContain('更新下载失败: 签名不符')
    expect(bodyText().split('签名不符')).toHaveLength(2)
  })
})

describe('keyboard and names', () => {
  it('every title bar button has a name; the menu items are Tab stops chosen with Enter', async () => {
    signIn()
    sim.answer('proxy_api', answered(RECORD))
    const { router } = await mountFrame('/home')
    const header = [...document.querySelectorAll<HTMLButtonElement>('.app-header button')]
    expect(header.length).toBe(5)
    for (const button of header) expect(button.getAttribute('aria-label'), button.className).toBeTruthy()
    expect(header.map((b) => b.getAttribute('aria-label'))).toEqual(['切换到深色主题', '刷新', '最小化', '最大化', '关闭'])

    // Buttons: Tab stops that Enter and Space choose (the browser test presses them).
    const items = [...document.querySelectorAll<HTMLButtonElement>('.app-sidebar button.menu-item')]
    expect(items.map((item) => item.getAttribute('aria-label'))).toEqual(['主页', '新建隧道', '隧道管理', '日志', '网络', '设置', '关于', '打开网页面板'])
    // New tunnels open once the user record is in (slow on a loaded machine).
    await vi.waitFor(() => expect(items.filter((item) => !item.disabled).length).toBe(items.length), { timeout: 20_000 })
    items[4].click()
    await vi.waitFor(() => expect(router.currentRoute.value.name).toBe('Network'), { timeout: 20_000 })
    const trigger = document.querySelector<HTMLElement>('.app-sidebar .n-layout-toggle-button')!
    expect(trigger.tabIndex).toBe(0)
    expect(trigger.getAttribute('aria-label')).toBe('收起菜单')
  })

  it('a disabled menu item is no Tab stop', async () => {
    await mountFrame('/home')
    const item = document.querySelector<HTMLButtonElement>('[data-menu-key="newproxy"]')!
    expect(item.disabled).toBe(true)
  })
})

describe('the view area', () => {
  it('each view opens at its top', async () => {
    const { router } = await mountFrame('/info')
    const box = document.querySelector<HTMLElement>('.app-view')!
    box.scrollTop = 400
    await router.push('/network')
    await flushPromises()
    await vi.waitFor(() => expect(box.scrollTop).toBe(0))
  })

  it('the watermark waits for the version, and never reads "vv0.1"', async () => {
    const waiting: Array<(version: string) => void> = []
    sim.answer('get_dkz_version', () => new Promise<string>((resolve) => waiting.push(resolve)))
    await mountFrame('/home')
    expect(document.querySelector('.watermark')).toBeNull()
    waiting.forEach((give) => give('0.9.1'))
    await vi.waitFor(() => expect(document.querySelector('.watermark')?.textContent).toContain('Beta v0.9.1 预览体验计划'))
    expect(document.querySelector('.watermark')?.textContent).not.toContain('vv')
  })
})

describe('close dialog', () => {
  it('without a tray host the window is minimised, and the user is told', async () => {
    sim.fail('plugin:window|hide', '未检测到系统托盘')
    await mountFrame('/home')
    await vi.waitFor(() => expect(sim.listenerCount('tauri://close-requested') + sim.listenerCount('window://close-requested')).toBeGreaterThan(0))
    document.querySelector<HTMLButtonElement>('.close-button')!.click()
    await vi.waitFor(() => expect(buttonWith('最小化到托盘')).toBeTruthy())
    buttonWith('最小化到托盘')!.click()
    await vi.waitFor(() => expect(sim.callsOf('plugin:window|minimize')).toHaveLength(1))
    expect(bodyText()).toContain('未检测到系统托盘，窗口已最小化到任务栏')
  })
})
