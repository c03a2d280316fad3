import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { endpoint } from '@/config/endpoints'
import { oauthLogin } from '@/views/login/oauthLogin'
import { clearLoginPending, isLoginPending, isPendingLoginState } from '@/links/loginPending'
import { windowByLabel } from '@/bridge'
import { page } from '@/views/login/signIn'
import type { NativeSimulator } from '../sim/nativeSimulator'
import { useFrameFixture } from '../sim/frameMount'

// A loaded machine can take seconds to mount a whole view.
const waitFor = <T>(check: () => T | Promise<T>) => vi.waitFor(check, { timeout: 10_000 })

let sim: NativeSimulator
let reload: ReturnType<typeof vi.fn<() => void>>

const USER = { token: 'svc', username: 'tester', email: 't@example.com', id: 7, friendlyGroup: '普通用户', used: 1, proxies: 5, outLimit: 1280, inLimit: 100, regTime: '2026-01-01', traffic: 10240 }

const frame = useFrameFixture(
  (sim) =>
    sim
      .answer('get_dkz_version', '0.9.1')
      .answer('check_frpc_status', false)
      .answer('check_update', null)
      .answer('check_and_download', 'frpc 已存在')
      .answer('get_frpc_cli_version', JSON.stringify({ filename: 'frpc_linux_amd64', path: '/d/frpc_linux_amd64', version: '0.58.1' }))
      .answer('get_app_data_dir', '/d')
      .answer('check_auto_start', false)
      .answer('check_proxy_bypass', false)
      .answer('get_env', null)
      .answer('set_env', null)
      .fail('proxy_api', 'error sending request: offline'),
  { quiet: ['log', 'warn', 'error', 'info'] },
)

beforeEach(() => {
  sim = frame.sim
  reload = vi.fn<() => void>()
  vi.spyOn(page, 'reload').mockImplementation(() => reload())
})
afterEach(() => oauthLogin.reset())

// The log panel lives in the client section, which starts closed.
async function openClientSection() {
  const header = [...document.querySelectorAll<HTMLElement>('.n-collapse-item__header-main')].find((element) =>
    element.textContent?.includes('Frpc 管理'),
  )!
  header.click()
  await flushPromises()
}

async function mountAt(path: string) {
  const { wrapper, router } = await frame.mount(path)
  if (path === '/settings') await openClientSection()
  return { wrapper, router }
}

const text = () => document.body.textContent ?? ''
const button = (label: string) =>
  [...document.querySelectorAll('button')].find((element) => element.textContent?.trim() === label) as HTMLButtonElement | undefined
const logText = () => (document.querySelector('.run-log') as HTMLTextAreaElement | null)?.value ?? ''
const switchOf = (name: string) => document.querySelector(`.${name}`) as HTMLElement

describe('settings at mount', () => {
  it('logs the start state, finds the client and reads its version', async () => {
    await mountAt('/settings')
    await waitFor(() => expect(logText()).toContain('[系统] Frpc版本：0.58.1'))
    expect(localStorage.getItem('autoRestoreTunnels')).toBe('true')
    expect(logText()).toMatch(/\[[^\]]+\] \[系统\] 自启动状态: 未启用\n/)
    expect(logText()).toContain('[系统] 自动恢复隧道: 已启用\n')
    expect(logText()).toContain('[系统] 检测结果：Frpc可执行文件已存在')
    expect(text()).toContain('当前版本：Beta v0.9.1')
    expect(sim.callsOf('set_env')).toHaveLength(0)
  })

  it('without the client offers the download and runs it from the dialog', async () => {
    sim.answer('check_and_download', async () => {
      await sim.fire('need_download', true)
      return '需要下载 frpc'
    })
    let finish = () => {}
    sim.answer('download_frpc', () => new Promise((resolve) => (finish = () => resolve('下载完成'))))
    const { router } = await mountAt('/settings')
    await waitFor(() => expect(text()).toContain('未检测到 frpc，是否立即下载？'))
    expect(logText()).toContain('[系统] 检测结果：未找到Frpc可执行文件')
    expect(logText()).toContain('[系统] 未检测到 frpc，需要下载')
    button('下载')!.click()
    await waitFor(() => expect(button('正在进行操作...')).toBeDefined())
    expect(button('正在进行操作...')!.disabled).toBe(true)
    await sim.fire('log', { message: '开始获取最新版本信息...' })
    await waitFor(() => expect(logText()).toContain('开始获取最新版本信息...\n'))

    // Leaving while it runs asks first; staying keeps the view.
    void router.push('/home')
    await waitFor(() => expect(text()).toContain('正在下载 frpc，离开页面将中断下载。确定要离开吗？'))
    button('继续下载')!.click()
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/settings')
    finish()
    await waitFor(() => expect(text()).toContain('下载成功'))
    expect(sim.callsOf('download_frpc')).toHaveLength(1)
  })

  it('shows a failed check and the probe outcomes', async () => {
    sim.fail('check_and_download', '解析配置文件失败: x')
    await mountAt('/settings')
    await waitFor(() => expect(text()).toContain('检查失败: 解析配置文件失败: x'))
    expect(logText()).toContain('[系统] 检查Frpc失败: 解析配置文件失败: x')
    sim.answer('get_frpc_cli_version', JSON.stringify({ filename: 'f', path: 'p', version: '未知版本' }))
    button('获取本地 Frpc 版本')!.click()
    await waitFor(() => expect(logText()).toContain('[系统] 检测到Frpc版本: 未知版本'))
    sim.answer('get_frpc_cli_version', JSON.stringify({ filename: 'f', path: 'p', version: '未知' }))
    button('获取本地 Frpc 版本')!.click()
    await waitFor(() => expect(text()).toContain('Frpc可执行文件不存在，请配置或下载'))
  })
})

describe('the manual drawer', () => {
  // A closed drawer stays in the page, hidden.
  const drawerShown = () => {
    const drawer = document.querySelector<HTMLElement>('.manual-drawer')
    if (!drawer) return false
    return drawer.style.display !== 'none'
  }
  it('shows the data directory and the client\'s file name, opens the directory, and checks on finishing', async () => {
    sim.answer('open_app_data_dir', null)
    await mountAt('/settings')
    await waitFor(() => expect(logText()).toContain('[系统] Frpc版本：0.58.1'))
    button('手动配置 Frpc 可执行文件')!.click()
    await waitFor(() => expect(drawerShown()).toBe(true))
    const value = (name: string) => document.querySelector<HTMLInputElement>(`.${name} input`)?.value
    expect(value('manual-data-dir')).toBe('/d')
    expect(value('manual-file-name')).toBe('frpc_linux_amd64')
    // The layout names the client of the platform the page runs on.
    const layout = document.querySelector('.manual-drawer .layout-block')?.textContent ?? ''
    expect(layout).toContain('+ frpc_linux_amd64 (解压后复制到数据目录的文件)')
    expect(layout).not.toContain('frpc_windows')
    button('打开数据目录')!.click()
    await waitFor(() => expect(text()).toContain('已打开数据目录'))
    expect(sim.callsOf('open_app_data_dir')).toHaveLength(1)

    // The user put another client in place: finishing reads its version.
    sim.answer('get_frpc_cli_version', JSON.stringify({ filename: 'frpc_linux_amd64', path: '/d/frpc_linux_amd64', version: '0.61.0' }))
    document.querySelector<HTMLButtonElement>('.manual-finish')!.click()
    await waitFor(() => expect(text()).toContain('当前版本: 0.61.0'))
    expect(logText()).toContain('[系统] 检测到Frpc版本: 0.61.0')
    await waitFor(() => expect(drawerShown()).toBe(false))
  })

  it('without a client it says so in the run log; without the data directory it does not open', async () => {
    sim.answer('get_frpc_cli_version', JSON.stringify({ filename: '', path: '', version: '未知' }))
    await mountAt('/settings')
    button('手动配置 Frpc 可执行文件')!.click()
    await waitFor(() => expect(logText()).toContain('[系统] 正在配置Frpc，当前未找到可执行文件'))
    // No file name known: the one this platform's client has.
    expect(document.querySelector<HTMLInputElement>('.manual-file-name input')?.value).toMatch(/^frpc_/)
    document.querySelector<HTMLButtonElement>('.manual-close')!.click()
    await waitFor(() => expect(drawerShown()).toBe(false))

    sim.fail('get_app_data_dir', '无法获取数据目录')
    button('手动配置 Frpc 可执行文件')!.click()
    await waitFor(() => expect(text()).toContain('打开手动配置对话框失败，请重试'))
    expect(drawerShown()).toBe(false)
  })
})

describe('a failed client download', () => {
  it('is told in a message and leaves its reason in the run log', async () => {
    sim.fail('download_frpc', '获取版本信息失败: HTTP 404')
    await mountAt('/settings')
    document.querySelector<HTMLButtonElement>('.download-client')!.click()
    await waitFor(() => expect(text()).toContain('下载失败: 获取版本信息失败: HTTP 404'))
    await waitFor(() => expect(logText()).toMatch(/\[系统\] 下载失败: 获取版本信息失败: HTTP 404\n/))
  })
})

describe('settings actions', () => {
  it('the restore switch (shown while autostart is on) stores its state and says so', async () => {
    sim.answer('check_auto_start', true)
    await mountAt('/settings')
    await waitFor(() => expect(document.querySelector('.restore-switch')).not.toBeNull())
    const restore = () => document.querySelector<HTMLElement>('.restore-switch')!
    await waitFor(() => expect(restore().className).toContain('n-switch--active'))
    restore().click()
    await waitFor(() => expect(localStorage.getItem('autoRestoreTunnels')).toBe('false'))
    await waitFor(() => expect(text()).toContain('禁用开机恢复隧道成功'))
    restore().click()
    await waitFor(() => expect(localStorage.getItem('autoRestoreTunnels')).toBe('true'))
  })

  it.each([
    ['no newer version', () => sim.answer('check_update', null), '已是最新版本'],
    ['a failed check', () => sim.fail('check_update', 'API 请求失败: 502'), '检查更新失败，请稍后重试'],
  ])('the update check: %s', async (_case, script, shown) => {
    sim.answer('check_update', null, { once: true })
    await mountAt('/settings')
    script()
    document.querySelector<HTMLButtonElement>('.check-update')!.click()
    await waitFor(() => expect(text()).toContain(shown))
  })

  it.each([
    ['ends every client', () => sim.answer('kill_all_processes', null), '已终止所有 frpc 进程'],
    ['fails', () => sim.fail('kill_all_processes', '无法结束进程'), '操作失败: 无法结束进程'],
  ])('kill-all asks first, then %s', async (_case, script, shown) => {
    script()
    await mountAt('/settings')
    document.querySelector<HTMLButtonElement>('.kill-clients')!.click()
    await waitFor(() => expect(text()).toContain('确认终止所有 Frpc 进程？这将会断开所有连接'))
    expect(sim.callsOf('kill_all_processes')).toHaveLength(0)
    const confirm = [...document.querySelectorAll<HTMLButtonElement>('.n-popconfirm button')].find((b) => b.textContent?.includes('确认'))!
    confirm.click()
    await waitFor(() => expect(text()).toContain(shown))
    expect(sim.callsOf('kill_all_processes')).toHaveLength(1)
  })
})

describe('switches', () => {
  it('stay disabled until their values are read, then write what the user sets', async () => {
    // The values' reads are held until the switches were seen disabled.
    let release!: () => void
    const released = new Promise<void>((resolve) => (release = resolve))
    sim.answer('get_env', async (args: Record<string, unknown>) => {
      await released
      return args.key === 'USE_DOH' ? 'false' : null
    })
    await mountAt('/settings')
    expect(switchOf('doh-switch').className).toContain('n-switch--disabled')
    expect(switchOf('tls-switch').className).toContain('n-switch--disabled')
    release()
    await waitFor(() => expect(switchOf('tls-switch').className).not.toContain('n-switch--disabled'))
    switchOf('doh-switch').click()
    await waitFor(() => expect(sim.callsOf('set_env').map((call) => call.args)).toContainEqual({ key: 'USE_DOH', value: 'true' }))
    await waitFor(() => expect(logText()).toContain('[网络] 启用 DoH 解析'))
  })

  it('the autostart message names the state that was set when the re-read fails', async () => {
    await mountAt('/settings')
    await flushPromises()
    sim.answer('toggle_auto_start', null).fail('check_auto_start', '检查状态失败: x')
    switchOf('autostart-switch').click()
    await waitFor(() => expect(text()).toContain('启用开机自启动成功'))
    expect(sim.callsOf('toggle_auto_start')[0].args).toEqual({ enable: true })
    expect(localStorage.getItem('autoStart')).toBe('true')
    expect(text()).not.toContain('禁用开机自启动成功')
  })
})

describe('account', () => {
  it('shows the signed-in card from the shared record and signs out offline', async () => {
    localStorage.setItem('authorization', 'tok')
    sim.answer('proxy_api', (args: Record<string, unknown>) => {
      if (args.url === 'logout') throw 'error sending request: offline'
      return { data: { flag: true, msg: '', data: USER }, headers: {} }
    })
    await mountAt('/settings')
    await waitFor(() => expect(text()).toContain('已通过 Wendrix OpenID 登录'))
    expect(text()).toContain('#7 tester')
    expect(text()).toContain('10 Mbps / 0.78125 Mbps')
    expect(text()).toContain('10.00GiB')
    const avatar = document.querySelector('.account-avatar img') as HTMLImageElement | null
    expect(avatar?.getAttribute('src')).toBe(`${endpoint('makerApi')}/avatar/?email=t%40example.com&s=256`)

    button('退出登录')!.click()
    await waitFor(() => expect(text()).toContain('确定要退出登录吗？'))
    button('确定')!.click()
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(text()).toContain('已成功退出登录')
    await waitFor(() => expect(sim.callsOf('proxy_api').some((call) => call.args.url === 'logout')).toBe(true))
    const logout = sim.callsOf('proxy_api').find((call) => call.args.url === 'logout')!
    expect(logout.args).toMatchObject({ method: 'POST', headers: { Authorization: 'tok' }, body: {} })
  })

  it.each([
    ['accepted', { data: { flag: true, msg: 'ok', data: USER }, headers: {} }, '登录成功', 'pasted-token'],
    ['refused', { data: { flag: false, msg: 'Authorization 已失效', data: null }, headers: {} }, 'Authorization 已失效', null],
  ])('a pasted token %s', async (_case, answer, shown, stored) => {
    const { wrapper } = await mountAt('/settings')
    sim.answer('proxy_api', answer)
    ;(document.querySelector('.login-tabs') as HTMLElement).querySelectorAll<HTMLElement>('.n-tabs-tab')[2].click()
    await flushPromises()
    await wrapper.find('.token-input input').setValue(' pasted-token ')
    ;(document.querySelector('.token-login') as HTMLButtonElement).click()
    await waitFor(() => expect(text()).toContain(shown))
    const call = sim.callsOf('proxy_api').at(-1)!
    expect(call.args).toEqual({ url: 'getUserInfo', method: 'POST', headers: { Authorization: 'pasted-token' }, body: {} })
    expect(localStorage.getItem('userToken')).toBe(stored)
    expect(reload).toHaveBeenCalledTimes(stored ? 1 : 0)
  })
})

describe('remote login', () => {
  const request = (url: string) => ({ authorization_url: url, request_uuid: 'req-1' })

  it('a cancelled login stays cancelled when its wait ends', async () => {
    let endWait: (token: string) => void = () => {}
    sim
      .answer('tolv_request_login', request(`${endpoint('webConsole')}/tolv?tolvaccess=1`))
      .answer('plugin:opener|open_url', null)
      .answer('tolv_wait_authorization', () => new Promise((resolve) => (endWait = resolve)))
      .answer('tolv_cancel_wait', null)
    await mountAt('/settings')
    ;(document.querySelectorAll<HTMLElement>('.login-tabs .n-tabs-tab'))[1].click()
    await flushPromises()
    button('开始远程登录')!.click()
    await waitFor(() => expect(text()).toContain('已发起登录请求，正在等待授权（最长5分钟）...'))
    await waitFor(() => expect(sim.callsOf('tolv_wait_authorization')).toHaveLength(1))
    expect(sim.callsOf('tolv_wait_authorization')[0].args).toEqual({ requestUuid: 'req-1', request_uuid: 'req-1' })
    button('取消')!.click()
    await waitFor(() => expect(text()).toContain('已取消远程登录'))
    expect(sim.callsOf('tolv_cancel_wait')[0].args).toEqual({ requestUuid: 'req-1', request_uuid: 'req-1' })
    endWait('late-token')
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(text()).not.toContain('登录成功')
    expect(text()).not.toContain('远程登录发起失败')
    expect(logText()).toContain('[Tolv] 用户请求取消远程登录')
    expect(logText()).not.toContain('收到授权明文')
  })

  it.each([
    ['on another host', 'https://evil.example/tolv?tolvaccess=1', '获取到的授权地址异常，已停止打开。请稍后重试。'],
    ['without the parameter', `${endpoint('webConsole')}/tolv`, '获取到的授权地址异常，已停止打开。请稍后重试。'],
    ['that does not parse', 'nonsense', '授权地址无效，已停止打开'],
  ])('an authorisation address %s is not opened', async (_case, url, shown) => {
    sim.answer('tolv_request_login', request(url))
    await mountAt('/settings')
    ;(document.querySelectorAll<HTMLElement>('.login-tabs .n-tabs-tab'))[1].click()
    await flushPromises()
    button('开始远程登录')!.click()
    await waitFor(() => expect(text()).toContain(shown))
    expect(sim.callsOf('plugin:opener|open_url')).toHaveLength(0)
    expect(sim.callsOf('tolv_wait_authorization')).toHaveLength(0)
    expect(button('取消')!.disabled).toBe(true)
  })

  it('an authorised login stores the token, raises the main window and reloads', async () => {
    sim
      .answer('tolv_request_login', request(`${endpoint('webConsole')}/tolv?tolvaccess=1`))
      .answer('plugin:opener|open_url', null)
      .answer('tolv_wait_authorization', 'granted-token')
      .answer('plugin:window|show', null)
      .answer('plugin:window|set_focus', null)
    await mountAt('/settings')
    ;(document.querySelectorAll<HTMLElement>('.login-tabs .n-tabs-tab'))[1].click()
    await flushPromises()
    button('开始远程登录')!.click()
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
    expect(JSON.parse(localStorage.getItem('authorization')!).value).toBe('granted-token')
    expect(localStorage.getItem('userToken')).toBe('granted-token')
    // The window that asked is raised: shown, then given the focus.
    const raised = sim.calls.filter((call) => call.cmd === 'plugin:window|show' || call.cmd === 'plugin:window|set_focus')
    expect(raised.map((call) => call.cmd)).toEqual(['plugin:window|show', 'plugin:window|set_focus'])
    expect(raised.every((call) => call.args.label === 'main')).toBe(true)
    expect(text()).toContain('登录成功')
    expect(logText()).toContain('[Tolv] 收到授权明文，准备保存登录状态')
  })

  it('leaving while it waits asks, and leaving cancels it', async () => {
    sim
      .answer('tolv_request_login', request(`${endpoint('webConsole')}/tolv?tolvaccess=1`))
      .answer('plugin:opener|open_url', null)
      .answer('tolv_wait_authorization', () => new Promise(() => {}))
      .answer('tolv_cancel_wait', null)
    const { router } = await mountAt('/settings')
    ;(document.querySelectorAll<HTMLElement>('.login-tabs .n-tabs-tab'))[1].click()
    await flushPromises()
    button('开始远程登录')!.click()
    await waitFor(() => expect(sim.callsOf('tolv_wait_authorization')).toHaveLength(1))
    void router.push('/info')
    await waitFor(() => expect(text()).toContain('正在等待远程登录授权，离开页面将取消本次登录。确定要离开吗？'))
    button('离开并取消')!.click()
    await waitFor(() => expect(router.currentRoute.value.path).toBe('/info'))
    expect(sim.callsOf('tolv_cancel_wait')).toHaveLength(1)
  })
})

describe('pasted token', () => {
  it.each([
    ['nothing', ''],
    ['only blanks', '  \t '],
  ])('with %s pasted asks for one and sends nothing', async (_case, pasted) => {
    await mountAt('/settings')
    ;(document.querySelectorAll<HTMLElement>('.login-tabs .n-tabs-tab'))[2].click()
    await flushPromises()
    const input = document.querySelector<HTMLInputElement>('.token-input input')!
    input.value = pasted
    input.dispatchEvent(new Event('input'))
    const before = sim.callsOf('proxy_api').length
    document.querySelector<HTMLButtonElement>('.token-login')!.click()
    await waitFor(() => expect(text()).toContain('请输入 Authorization'))
    expect(sim.callsOf('proxy_api')).toHaveLength(before)
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(reload).not.toHaveBeenCalled()
  })
})

describe('OAuth login', () => {
  const loginPage = 'https://id.example/login?client=pm'

  function serveLogin(url: unknown = loginPage) {
    sim.answer('start_local_oauth_server', 'http://127.0.0.1:4567')
    sim.route(`${endpoint('serviceApi')}/oauth2/login`, { body: { flag: true, msg: '', data: url } })
  }

  // The state the page started its (last) callback server with.
  const attemptState = () => sim.callsOf('start_local_oauth_server').at(-1)!.args.state as string

  // First of the OAuth tests: the page's one deep-link listener is registered
  // by the first attempt of the run, on that test's simulator.
  it('exchanges no code that comes without the attempt\'s state, and exchanges the attempt\'s own link', async () => {
    serveLogin()
    sim.answer('oauth_callback', { authorization: 'tok-forged', flag: true, msg: '', data: '' })
    await mountAt('/settings')
    button('OAuth 登录')!.click()
    await waitFor(() => expect(sim.windowLabels()).toContain('oauth-login'))
    const state = attemptState()
    const base = 'http://127.0.0.1:4567/oauth_callback'
    for (const address of [`${base}?code=f1`, `${base}?code=f2&state=x`, `${base}EVIL?code=f3&state=${state}`, `${base}/x?code=f4&state=${state}`])
      await sim.navigate('oauth-login', address)
    await sim.fire('oauth-code', { code: 'f5', url: `${base}?code=f5` })
    await sim.fire('deep-link://new-url', ['pelmora://oauth_callback?code=f6', `pelmora://oauth_callback?code=f7&state=${state}x`])
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(sim.callsOf('oauth_callback')).toHaveLength(0)
    expect(localStorage.getItem('authorization')).toBeNull()

    // The attempt's own link is exchanged.
    await sim.fire('deep-link://new-url', [`pelmora://oauth_callback?code=good&state=${state}`])
    await waitFor(() => expect(sim.callsOf('oauth_callback')).toHaveLength(1))
    expect(sim.callsOf('oauth_callback')[0].args).toEqual({ code: 'good', redirectUrl: base })
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
    expect(isPendingLoginState(state)).toBe(false)
  })

  it('opens the login window once; a second click focuses it and starts no server', async () => {
    serveLogin()
    await mountAt('/settings')
    button('OAuth 登录')!.click()
    await waitFor(() => expect(sim.windowLabels()).toContain('oauth-login'))
    const fetched = sim.callsOf('plugin:http|fetch')[0].args.url as string
    expect(fetched).toBe(`${endpoint('serviceApi')}/oauth2/login?redirect_url=${encodeURIComponent('http://127.0.0.1:4567/oauth_callback')}`)
    const created = sim.callsOf('plugin:webview|create_webview_window')[0].args.options
    const state = attemptState()
    expect(state).toMatch(/^[A-Za-z0-9_-]{43}$/)
    expect(created).toMatchObject({ label: 'oauth-login', url: `${loginPage}&state=${state}`, title: 'WendrixID 登录', width: 520, height: 720, resizable: true, decorations: true, center: true })
    await waitFor(() => expect(text()).toContain('已打开登录窗口'))

    button('OAuth 登录')!.click()
    await waitFor(() => expect(sim.callsOf('plugin:window|set_focus').some((call) => call.args.label === 'oauth-login')).toBe(true))
    expect(sim.callsOf('start_local_oauth_server')).toHaveLength(1)
    expect(sim.callsOf('plugin:webview|create_webview_window')).toHaveLength(1)
  })

  it('completes through the server\'s own exchange, without a second exchange of its code', async () => {
    serveLogin()
    await mountAt('/settings')
    button('OAuth 登录')!.click()
    await waitFor(() => expect(sim.windowLabels()).toContain('oauth-login'))
    const reached = `http://127.0.0.1:4567/oauth_callback?code=abc&state=${attemptState()}`
    await sim.navigate('oauth-login', reached)
    await sim.fire('oauth-code', { code: 'abc', url: reached })
    await sim.fire('oauth-auth', { authorization: 'tok-oauth', data: '', flag: true, msg: 'ok' })
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
    expect(JSON.parse(localStorage.getItem('authorization')!).value).toBe('tok-oauth')
    expect(localStorage.getItem('userToken')).toBe('tok-oauth')
    expect(text()).toContain('登录成功')
    expect(sim.windowLabels()).not.toContain('oauth-login')
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(sim.callsOf('oauth_callback')).toHaveLength(0)
  })

  it('expects the login link while its login window is open, and no longer once it closes or the login ends', async () => {
    serveLogin()
    sim.answer('oauth_callback', { authorization: '', flag: false, msg: '授权码无效', data: '' })
    await mountAt('/settings')
    button('OAuth 登录')!.click()
    await waitFor(() => expect(sim.windowLabels()).toContain('oauth-login'))
    expect(isLoginPending()).toBe(true)
    await windowByLabel('oauth-login').close()
    await waitFor(() => expect(isLoginPending()).toBe(false))

    // A new attempt whose exchange fails ends it as well.
    button('OAuth 登录')!.click()
    await waitFor(() => expect(isLoginPending()).toBe(true))
    await sim.fire('oauth-auth', { flag: false, msg: '授权码无效' })
    await waitFor(() => expect(text()).toContain('登录失败，请稍后重试'))
    expect(isLoginPending()).toBe(false)
    clearLoginPending()
  })

  it.each([
    ['a refused answer', { body: { flag: false, msg: '服务维护中', data: '' } }, '无法获取登录URL: 服务维护中'],
    ['a page address that is not https', { body: { flag: true, msg: '', data: 'http://id.example/login' } }, '获取到的登录地址异常，已停止打开'],
  ])('opens nothing after %s', async (_case, answer, shown) => {
    sim.answer('start_local_oauth_server', 'http://127.0.0.1:4567')
    sim.route(`${endpoint('serviceApi')}/oauth2/login`, answer)
    await mountAt('/settings')
    button('OAuth 登录')!.click()
    await waitFor(() => expect(text()).toContain(shown))
    expect(sim.callsOf('plugin:webview|create_webview_window')).toHaveLength(0)
    expect(sim.callsOf('plugin:opener|open_url')).toHaveLength(0)
  })

  it('falls back to the browser, then to a link to copy', async () => {
    serveLogin()
    sim.fail('plugin:webview|create_webview_window', 'no display').fail('plugin:opener|open_url', 'no browser')
    await mountAt('/settings')
    button('OAuth 登录')!.click()
    await waitFor(() => expect(text()).toContain('请复制以下链接在浏览器中打开完成登录:'))
    expect(text()).toContain('创建登录窗口失败')
    expect(text()).toContain('无法打开登录页面，请手动复制链接进行登录')
    expect((document.querySelector('.manual-login textarea') as HTMLTextAreaElement).value).toBe(`${loginPage}&state=${attemptState()}`)
  })
})
