import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { apiRequest, callEndpoint, fetchUserInfo, loadUserInfo, needsSignIn, redirectToSignIn } from '@/api'
import { pageStorage } from '@/storage'
import { createRouter, createMemoryHistory } from 'vue-router'
import { NativeSimulator } from '../sim/nativeSimulator'

let sim: NativeSimulator
let invalidEvents: number
const onInvalid = () => invalidEvents++

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  sim = new NativeSimulator().install()
  invalidEvents = 0
  window.addEventListener('auth-invalid', onInvalid)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  window.removeEventListener('auth-invalid', onInvalid)
  sim.uninstall()
})

const signIn = (token = 'tok-1') => {
  pageStorage.authorization.set(token, { expires: 7 })
  localStorage.setItem('userToken', token)
}

describe('apiRequest', () => {
  it('without a token fails with 未登录 and sends nothing', async () => {
    await expect(apiRequest('getUserInfo')).rejects.toThrow(new Error('未登录'))
    expect(sim.calls).toEqual([])
    expect(invalidEvents).toBe(0)
  })

  it('sends the stored token over the caller\'s Authorization and passes the body', async () => {
    signIn('tok-1')
    sim.answer('proxy_api', { data: { flag: true, msg: 'ok', data: 1 }, headers: {} })
    const result = await apiRequest('newProxy', { method: 'POST', headers: { Authorization: 'forged', 'X-A': '1' }, body: { a: 1 } })
    expect(result).toEqual({ flag: true, msg: 'ok', data: 1 })
    expect(sim.calls[0]).toEqual({
      cmd: 'proxy_api',
      args: { url: 'newProxy', method: 'POST', headers: { Authorization: 'tok-1', 'X-A': '1' }, body: { a: 1 } },
    })
  })

  it('leaves the body out when the caller gives none and defaults to GET', async () => {
    signIn()
    sim.answer('proxy_api', { data: { flag: true }, headers: {} })
    await apiRequest('getNodeStatus')
    expect(sim.calls[0].args).toEqual({ url: 'getNodeStatus', method: 'GET', headers: { Authorization: 'tok-1' } })
  })

  it.each([
    ['same token changes nothing', { authorization: 'tok-1' }, 'timed'],
    ['a different token is stored plain', { Authorization: 'tok-2' }, 'tok-2'],
    ['any letter case of the name', { AUTHORIZATION: 'tok-3' }, 'tok-3'],
    ['an empty value is ignored', { authorization: '' }, 'timed'],
    ['no such header', { 'content-type': 'application/json' }, 'timed'],
  ])('token adoption: %s', async (_case, headers, expected) => {
    signIn('tok-1')
    sim.answer('proxy_api', { data: { flag: true }, headers })
    await apiRequest('getUserInfo', { method: 'POST', body: {} })
    const stored = localStorage.getItem('authorization')
    if (expected === 'timed') expect(JSON.parse(stored!).value).toBe('tok-1')
    else expect(stored).toBe(expected)
    expect(localStorage.getItem('userToken')).toBe('tok-1')
  })

  it.each([
    ['flag false, unauthorized in capitals', { flag: false, msg: 'UNAUTHORIZED access' }, true],
    ['flag false, 登录失效', { flag: false, msg: '您的登录失效了' }, true],
    ['flag false, token 失效', { flag: false, msg: 'token 失效' }, true],
    ['flag false, token 失效 with two spaces', { flag: false, msg: 'token  失效' }, false],
    ['flag false, 凭证失效', { flag: false, msg: '凭证失效' }, true],
    ['flag false, 未登录', { flag: false, msg: '未登录' }, true],
    ['flag false, another message', { flag: false, msg: '隧道不存在' }, false],
    ['flag false, empty message', { flag: false, msg: '' }, false],
    ['flag missing', { msg: 'unauthorized' }, false],
    ['flag null', { flag: null, msg: 'unauthorized' }, false],
    ['flag true', { flag: true, msg: 'unauthorized' }, false],
  ])('invalid sign-in: %s', async (_case, data, cleared) => {
    signIn()
    sim.answer('proxy_api', { data, headers: {} })
    await expect(apiRequest('getUserInfo')).resolves.toEqual(data)
    expect(localStorage.getItem('authorization') === null).toBe(cleared)
    expect(localStorage.getItem('userToken') === null).toBe(cleared)
    expect(invalidEvents).toBe(cleared ? 1 : 0)
  })

  it('passes a command\'s error text on unchanged and keeps the token', async () => {
    signIn()
    sim.fail('proxy_api', 'unauthorized: connection refused')
    await expect(apiRequest('getUserInfo')).rejects.toBe('unauthorized: connection refused')
    expect(localStorage.getItem('authorization')).not.toBeNull()
    expect(invalidEvents).toBe(0)
  })

  it('examines an error object\'s message and rethrows the same object', async () => {
    signIn()
    const failure = new Error('登录失效')
    sim.fail('proxy_api', failure)
    await expect(apiRequest('getUserInfo')).rejects.toBe(failure)
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(invalidEvents).toBe(1)
  })
})

describe('fetchUserInfo and endpoint wrappers', () => {
  it.each([
    ['no token', null, undefined, { data: null, flag: false, msg: '未登录' }],
    ['empty answer', 'tok', { data: null, headers: {} }, { data: null, flag: false, msg: 'API 返回了空响应' }],
    // A command fails with its plain text: that is the reason the views show.
    ['command failure text', 'tok', 'network down', { data: null, flag: false, msg: 'network down' }],
    ['empty failure text', 'tok', '', { data: null, flag: false, msg: '未知错误' }],
    ['user record', 'tok', { data: { flag: true, msg: '', data: { username: 'u' } } }, { flag: true, msg: '', data: { username: 'u' } }],
  ])('fetchUserInfo: %s', async (_case, token, answer, expected) => {
    if (token) signIn(token)
    else localStorage.setItem('userToken', 'stale')
    if (typeof answer === 'string') sim.fail('proxy_api', answer)
    else if (answer) sim.answer('proxy_api', answer)
    await expect(fetchUserInfo()).resolves.toEqual(expected)
    if (!token) expect(localStorage.getItem('userToken')).toBeNull()
    if (token) expect(sim.calls[0].args).toMatchObject({ url: 'getUserInfo', method: 'POST', body: {} })
  })

  it('an unreachable service does not call for a new sign-in; a refused one does', async () => {
    signIn()
    sim.fail('proxy_api', 'error sending request: timed out', { once: true })
    const offline = await loadUserInfo()
    expect(needsSignIn(offline)).toBe(false)
    expect(localStorage.getItem('authorization')).not.toBeNull()

    sim.answer('proxy_api', { data: { flag: false, msg: '登录失效' } })
    expect(needsSignIn(await loadUserInfo())).toBe(true)
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(needsSignIn(await loadUserInfo())).toBe(true)
  })

  it('a wrapper turns failures into its fallback envelope', async () => {
    signIn()
    sim.fail('proxy_api', 'boom', { once: true })
    await expect(callEndpoint('getUserProxies', '获取隧道列表', undefined, { fallbackData: { list: [], total: 0 } })).resolves.toEqual({
      data: { list: [], total: 0 },
      flag: false,
      msg: 'boom',
    })
    expect(sim.calls[0].args).toMatchObject({ method: 'POST', body: {} })
    await expect(callEndpoint('getNodeList', '获取节点')).resolves.toEqual({ data: null, flag: false, msg: 'API 返回了空响应' })
  })
})

describe('redirectToSignIn', () => {
  const makeRouter = async (path: string) => {
    const component = { template: '<div />' }
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/proxylist', component },
        { path: '/settings', component },
      ],
    })
    await router.push(path)
    return router
  }

  it.each([
    ['/proxylist?page=2', '/settings'],
    ['/settings', '/settings'],
  ])('from %s', async (from, to) => {
    signIn()
    const router = await makeRouter(from)
    const push = vi.spyOn(router, 'push')
    await redirectToSignIn(router)
    expect(router.currentRoute.value.path).toBe(to)
    expect(sessionStorage.getItem('redirectPath')).toBe(from)
    expect(localStorage.getItem('authorization')).toBeNull()
    expect(localStorage.getItem('userToken')).toBeNull()
    expect(push).toHaveBeenCalledTimes(from === '/settings' ? 0 : 1)
  })
})
