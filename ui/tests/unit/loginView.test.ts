import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { endpoint } from '@/config/endpoints'
import { oauthLogin } from '@/views/login/oauthLogin'
import { page } from '@/views/login/signIn'
import type { NativeSimulator } from '../sim/nativeSimulator'
import { useFrameFixture } from '../sim/frameMount'

// A loaded machine can take seconds to mount a whole view.
const waitFor = <T>(check: () => T | Promise<T>) => vi.waitFor(check, { timeout: 10_000 })

const frame = useFrameFixture((sim) =>
  sim.answer('get_dkz_version', '0.9.1').answer('check_frpc_status', false).answer('check_update', null).fail('proxy_api', 'offline'),
)
let sim: NativeSimulator
let reload: ReturnType<typeof vi.fn<() => void>>

beforeEach(() => {
  sim = frame.sim
  reload = vi.fn<() => void>()
  vi.spyOn(page, 'reload').mockImplementation(() => reload())
})
afterEach(() => oauthLogin.reset())

const open = async (path: string) => (await frame.mount(path)).router
const text = () => document.body.textContent ?? ''
const result = (authorization: string, flag: boolean, msg: string) => ({ authorization, flag, msg, data: '' })

describe('the login view', () => {
  it('exchanges the code with the native default redirect and goes to the kept route', async () => {
    sessionStorage.setItem('redirectPath', '/proxylist')
    sim.answer('oauth_callback', result('tok-link', true, '欢迎回来'))
    const router = await open('/oauth_callback?code=a%20b')
    await waitFor(() => expect(text()).toContain('正在跳转到系统...'))
    expect(sim.callsOf('oauth_callback')[0].args).toEqual({ code: 'a b' })
    expect(text()).toContain('欢迎回来')
    expect(router.currentRoute.value.fullPath).toBe('/oauth_callback')
    expect(JSON.parse(localStorage.getItem('authorization')!).value).toBe('tok-link')
    expect(localStorage.getItem('userToken')).toBeNull()
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(router.currentRoute.value.path).toBe('/proxylist')
    expect(sessionStorage.getItem('redirectPath')).toBeNull()
  })

  it.each([
    ['a refused exchange', () => sim.answer('oauth_callback', result('x', false, '授权码已失效')), '授权码已失效'],
    ['flag true without a token', () => sim.answer('oauth_callback', result('', true, 'ok')), '未获取到授权信息'],
    ['a failed exchange', () => sim.fail('oauth_callback', 'error sending request: refused'), 'error sending request: refused'],
  ])('%s ends in the error state', async (_case, script, shown) => {
    script()
    const router = await open('/login?code=c')
    await waitFor(() => expect(text()).toContain('登录失败'))
    expect(text()).toContain(shown)
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(reload).not.toHaveBeenCalled()
    // The error panel has its way back to the sign-in.
    document.querySelector<HTMLButtonElement>('.login-retry')!.click()
    await waitFor(() => expect(router.currentRoute.value.path).toBe('/settings'))
  })

  it('without a code welcomes; with a stored token it goes home without exchanging', async () => {
    await open('/login')
    expect(text()).toContain('请通过授权链接登录系统')
    frame.unmountAll()
    localStorage.setItem('authorization', 'tok')
    const router = await open('/oauth_callback?code=z')
    await waitFor(() => expect(router.currentRoute.value.path).toBe('/home'))
    expect(sim.callsOf('oauth_callback')).toHaveLength(0)
  })

  it('a redirect path that leads outside the launcher or back to the login goes home', async () => {
    sessionStorage.setItem('redirectPath', '/login?code=again')
    sim.answer('oauth_callback', result('t', true, ''))
    const router = await open('/login?code=c')
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(router.currentRoute.value.path).toBe('/home')
  })

  it('a code the running OAuth login already exchanges is not exchanged again', async () => {
    sim.answer('start_local_oauth_server', 'http://127.0.0.1:4567')
    sim.route(`${endpoint('serviceApi')}/oauth2/login`, { body: { flag: true, msg: '', data: 'https://id.example/login' } })
    const router = await open('/settings')
    ;[...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'OAuth 登录')!.click()
    await waitFor(() => expect(sim.windowLabels()).toContain('oauth-login'))
    const state = sim.callsOf('start_local_oauth_server')[0].args.state as string
    await sim.fire('oauth-code', { code: 'same', url: `http://127.0.0.1:4567/oauth_callback?code=same&state=${state}` })
    // The callback page's login link arrives before the server's exchange ends.
    await router.push('/oauth_callback?code=same')
    await waitFor(() => expect(text()).toContain('登录处理中'))
    await sim.fire('oauth-auth', { authorization: 'tok-s', data: '', flag: true, msg: '' })
    await waitFor(() => expect(text()).toContain('登录成功'))
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
    expect(sim.callsOf('oauth_callback')).toHaveLength(0)
  })
})
