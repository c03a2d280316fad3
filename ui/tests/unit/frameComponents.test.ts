import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { endpoints } from '@/config/endpoints'
import { external } from '@/directives/external'
import type { NativeSimulator } from '../sim/nativeSimulator'
import { useFrameFixture } from '../sim/frameMount'

const frame = useFrameFixture((sim) =>
  sim.answer('get_dkz_version', '0.9.1').answer('check_frpc_status', false).answer('plugin:window|is_maximized', false),
)
let sim: NativeSimulator
beforeEach(() => (sim = frame.sim))

async function mountFrame(path = '/home') {
  const { wrapper, router } = await frame.mount(path)
  await vi.waitFor(() => expect(sim.listenerCount('need_download')).toBeGreaterThanOrEqual(1))
  return { wrapper, router }
}

const bodyText = () => document.body.textContent ?? ''

describe('title bar', () => {
  it('offers a newer version and shows the download progress, then the failure', async () => {
    sim.answer('check_update', { title: '发现新版本', latest: '1.0.0', msg: '修复若干问题' })
    let finishDownload = () => {}
    sim.answer('download_and_install_update', () => new Promise<null>((resolve) => (finishDownload = () => resolve(null))))
    const { wrapper } = await mountFrame()
    await vi.waitFor(() => expect(bodyText()).toContain('发现新版本 v1.0.0'))
    expect(bodyText()).toContain('修复若干问题')

    const button = [...document.querySelectorAll('button')].find((element) => element.textContent?.includes('立即更新'))!
    button.click()
    await vi.waitFor(() => expect(bodyText()).toContain('正在下载更新...'))
    await sim.fire('update-progress', '99.95%')
    await vi.waitFor(() => expect(bodyText()).toContain('正在下载更新... 100%'))
    await sim.fire('update-progress', 'n/a')
    expect(bodyText()).toContain('正在下载更新... 100%')
    finishDownload()
    await vi.waitFor(() => expect(bodyText()).toContain('更新已下载完成，重启应用后生效'))
    expect(sim.callsOf('download_and_install_update')).toHaveLength(1)
    expect(sim.callsOf('install_update')).toHaveLength(0)

    await sim.fire('update-error', '更新下载失败: signature mismatch')
    await vi.waitFor(() => expect(bodyText()).toContain('更新下载失败: signature mismatch'))
    expect(bodyText()).toContain('更新失败')
    wrapper.unmount()
  })

  it('shows nothing when the check fails or finds no update', async () => {
    sim.fail('check_update', 'API 请求失败: 404 Not Found')
    const { wrapper } = await mountFrame()
    expect(bodyText()).not.toContain('发现新版本')
    wrapper.unmount()
    expect(sim.listenerCount('need_download')).toBe(0)
  })

  it('the start-up client check downloads only when instance "0" runs', async () => {
    sim.answer('check_frpc_status', true)
    const { wrapper } = await mountFrame()
    await vi.waitFor(() => expect(sim.callsOf('download_frpc')).toHaveLength(1))
    expect(sim.callsOf('check_frpc_status')[0].args).toEqual({ id: '0' })
    wrapper.unmount()
  })

  it('a resize burst re-reads the maximised state once, 150 ms after the last', async () => {
    const { wrapper } = await mountFrame()
    const before = sim.callsOf('plugin:window|is_maximized').length
    sim.answer('plugin:window|is_maximized', true)
    for (let i = 0; i < 3; i++) await sim.fire('window://resize', { label: 'main', width: 900, height: 600 })
    await new Promise((resolve) => setTimeout(resolve, 60))
    expect(sim.callsOf('plugin:window|is_maximized')).toHaveLength(before)
    await vi.waitFor(() => expect(wrapper.find('.maximize-button').attributes('data-maximized')).toBe('true'))
    expect(sim.callsOf('plugin:window|is_maximized')).toHaveLength(before + 1)
    wrapper.unmount()
  })
})

describe('start-up sign-in', () => {
  it('an unreachable service keeps the sign-in and the route', async () => {
    localStorage.setItem('authorization', 'tok')
    sim.fail('proxy_api', 'error sending request: connection refused')
    const { wrapper, router } = await mountFrame('/proxylist')
    expect(router.currentRoute.value.path).toBe('/proxylist')
    expect(localStorage.getItem('authorization')).toBe('tok')
    wrapper.unmount()
  })

  it('a refused sign-in goes to Settings with the path kept', async () => {
    localStorage.setItem('authorization', 'tok')
    sim.answer('proxy_api', { data: { flag: false, msg: '登录失效', data: null }, headers: {} })
    // A view that asks the service nothing of its own.
    const { wrapper, router } = await mountFrame('/info')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/settings'))
    await flushPromises()
    expect(sim.callsOf('proxy_api')).toHaveLength(1)
    expect(sessionStorage.getItem('redirectPath')).toBe('/info')
    expect(localStorage.getItem('authorization')).toBeNull()
    wrapper.unmount()
  })
})

describe('sign-in refresh', () => {
  it('asks for the user record every ten minutes while a token is stored', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    try {
      localStorage.setItem('authorization', 'tok')
      const record = { flag: true, msg: '', data: { username: 'u' } }
      sim.answer('proxy_api', { data: record, headers: {} }, { once: true })
      sim.answer('proxy_api', { data: record, headers: { authorization: 'tok-2' } })
      const settle = () => new Promise((resolve) => setTimeout(resolve, 20))
      // Not mountFrame: waiting there would move the faked clock.
      const { wrapper } = await frame.mount('/home', { settle })
      expect(localStorage.getItem('authorization')).toBe('tok')
      const before = sim.callsOf('proxy_api').length
      vi.advanceTimersByTime(599_999)
      expect(sim.callsOf('proxy_api')).toHaveLength(before)
      vi.advanceTimersByTime(1)
      await settle()
      expect(sim.callsOf('proxy_api')).toHaveLength(before + 1)
      expect(localStorage.getItem('authorization')).toBe('tok-2')

      localStorage.removeItem('authorization')
      vi.advanceTimersByTime(600_000)
      await settle()
      expect(sim.callsOf('proxy_api')).toHaveLength(before + 1)
      wrapper.unmount()
      localStorage.setItem('authorization', 'tok')
      vi.advanceTimersByTime(600_000)
      expect(sim.callsOf('proxy_api')).toHaveLength(before + 1)
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('side menu', () => {
  const selected = () => document.querySelector('.menu-item--selected')?.textContent?.trim()
  const item = (label: string) =>
    [...document.querySelectorAll<HTMLElement>('.app-sidebar .menu-item')].find((element) => element.textContent?.trim() === label)!

  it('follows the routes, however they were reached, and opens the web console', async () => {
    localStorage.setItem('authorization', JSON.stringify({ value: 'tok 1', expires: Date.now() + 60_000 }))
    sim.answer('proxy_api', { data: { flag: true, msg: '', data: { token: 'svc', username: 'u' } }, headers: {} })
    const { wrapper, router } = await mountFrame('/proxylist')
    await vi.waitFor(() => expect(selected()).toBe('隧道管理'))
    // Reached without the menu (a link, a redirect), a view still selects its item.
    await router.push('/createproxy')
    await vi.waitFor(() => expect(selected()).toBe('新建隧道'))
    await router.push('/frpc')
    await vi.waitFor(() => expect(selected()).toBe('日志'))

    item('网络').click()
    await vi.waitFor(() => expect(router.currentRoute.value.name).toBe('Network'))
    expect(selected()).toBe('网络')

    item('打开网页面板').click()
    await vi.waitFor(() => expect(sim.callsOf('plugin:opener|open_url')).toHaveLength(1))
    expect(sim.callsOf('plugin:opener|open_url')[0].args.url).toBe(`${endpoints.webConsole}/fastlogin?auth=tok%201`)
    expect(selected()).toBe('网络')
    wrapper.unmount()
  })
})

describe('v-external', () => {
  it('sends foreign links and marked own links to the opener, once per link', async () => {
    const wrapper = mount(
      {
        template: `<div v-external>
          <a id="foreign" href="https://example.org/page">x</a>
          <a id="own" href="${location.origin}/#/home">y</a>
          <a id="marked" href="${location.origin}/doc" data-external="true">z</a>
        </div>`,
      },
      { global: { directives: { external } }, attachTo: document.body },
    )
    const click = (id: string) => wrapper.find(`#${id}`).element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    expect(click('foreign')).toBe(false)
    expect(click('own')).toBe(true)
    expect(click('marked')).toBe(false)
    await flushPromises()
    expect(sim.callsOf('plugin:opener|open_url').map((call) => call.args.url)).toEqual(['https://example.org/page', `${location.origin}/doc`])
    expect(wrapper.find('#foreign').attributes()).toMatchObject({ target: '_blank', rel: 'noopener noreferrer' })
    wrapper.unmount()
  })
})
