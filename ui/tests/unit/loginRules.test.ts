import { describe, expect, it, vi } from 'vitest'
import { acceptedRedirectPath, avatarUrl, checkAuthorizationUrl, isHttpsAddress, reachesCallback, withLoginState } from '@/views/login/addresses'
import { newLoginState } from '@/links/loginPending'
import { EXCHANGE_FAILED, NO_TOKEN, OAuthAttempt, SERVER_GRACE_MS } from '@/views/login/oauthAttempt'
import { AttemptTags } from '@/views/login/remoteAttempts'

describe('the state of an OAuth attempt', () => {
  const callback = 'http://127.0.0.1:4567/oauth_callback'
  it.each([
    [`${callback}?code=c&state=s1`, true],
    [`${callback}?state=s1&code=c`, true],
    [`${callback}?state=s1`, true],
    [`${callback}?code=c`, false],
    [`${callback}?code=c&state=s2`, false],
    [`${callback}?code=c&state=`, false],
    [`${callback}EVIL?code=c&state=s1`, false],
    [`${callback}/x?code=c&state=s1`, false],
    [`http://127.0.0.1:4568/oauth_callback?code=c&state=s1`, false],
    [`http://localhost:4567/oauth_callback?code=c&state=s1`, false],
    ['not an address', false],
  ])('%s reaches the callback of state s1: %s', (address, expected) => {
    expect(reachesCallback(address, callback, 's1')).toBe(expected)
    expect(reachesCallback(address, callback, '')).toBe(false)
  })

  it('goes out with the login page address, replacing one there', () => {
    expect(withLoginState('https://id.example/authorize?client=pm', 'a_b-c')).toBe('https://id.example/authorize?client=pm&state=a_b-c')
    expect(withLoginState('https://id.example/authorize?state=old&x=1', 'new')).toBe('https://id.example/authorize?state=new&x=1')
  })

  it('is fresh, URL-safe and long enough for every attempt', () => {
    const states = new Set(Array.from({ length: 50 }, () => newLoginState()))
    expect(states.size).toBe(50)
    for (const state of states) expect(state).toMatch(/^[A-Za-z0-9_-]{43}$/)
  })
})

describe('authorisation page address', () => {
  const host = 'console.pelmora.example'
  it.each([
    ['https://console.pelmora.example/auth?tolvaccess=1', 'ok'],
    ['https://CONSOLE.Pelmora.Example/x?tolvaccess', 'ok'],
    ['https://a.b.console.pelmora.example/x?a=1&tolvaccess=', 'ok'],
    ['https://console.pelmora.example:8443/x?tolvaccess=1', 'ok'],
    ['https://console.pelmora.example/auth', 'refused'],
    ['https://console.pelmora.example/auth?tolvaccessx=1', 'refused'],
    ['https://console.pelmora.example/auth#tolvaccess', 'refused'],
    ['https://evilconsole.pelmora.example/x?tolvaccess=1', 'refused'],
    ['https://console.pelmora.example.evil.net/x?tolvaccess=1', 'refused'],
    ['https://console.pelmora.example@evil.net/x?tolvaccess=1', 'refused'],
    ['http://console.pelmora.example/x?tolvaccess=1', 'refused'],
    ['javascript:alert(1)//console.pelmora.example?tolvaccess', 'refused'],
    ['not an address', 'unparsable'],
    ['', 'unparsable'],
  ])('%s is %s', (address, verdict) => {
    expect(checkAuthorizationUrl(address, host)).toBe(verdict)
  })

  it('refuses everything when no console host is known', () => {
    expect(checkAuthorizationUrl('https://x.example/?tolvaccess=1', '')).toBe('refused')
  })
})

describe('login page address', () => {
  it.each([
    ['https://id.example/login?x=1', true],
    ['http://id.example/login', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['', false],
    [null, false],
    [42, false],
  ])('%s opens: %s', (address, opens) => {
    expect(isHttpsAddress(address)).toBe(opens)
  })
})

describe('route after a login', () => {
  it.each([
    ['/proxylist', '/proxylist'],
    ['/settings?tab=1', '/settings?tab=1'],
    ['/createproxy#x', '/createproxy#x'],
    ['/login', '/home'],
    ['/login?code=1', '/home'],
    ['/LOGIN/', '/home'],
    ['/oauth_callback?code=abc', '/home'],
    ['//evil.example/x', '/home'],
    ['/\\evil.example', '/home'],
    ['https://evil.example/', '/home'],
    ['home', '/home'],
    ['/pro\nxy', '/home'],
    ['', '/home'],
    [null, '/home'],
  ])('%s goes to %s', (stored, target) => {
    expect(acceptedRedirectPath(stored)).toBe(target)
  })
})

it('encodes the e-mail in the avatar address', () => {
  expect(avatarUrl('https://api.example', 'a+b&s=1@x.example')).toBe('https://api.example/avatar/?email=a%2Bb%26s%3D1%40x.example&s=256')
  expect(avatarUrl('https://api.example', undefined)).toBe('https://api.example/avatar/?email=&s=256')
})

describe('one OAuth attempt', () => {
  // An attempt whose page exchanges are settled by the test.
  function attempt() {
    const exchanges = new Map<string, { resolve: (token: string) => void; reject: (failure: unknown) => void }>()
    const timers: Array<() => void> = []
    const hooks = {
      exchange: vi.fn(
        (code: string) => new Promise<string>((resolve, reject) => exchanges.set(code, { resolve, reject })),
      ),
      succeed: vi.fn(),
      fail: vi.fn(),
      setTimer: vi.fn((run: () => void, ms: number) => {
        expect(ms).toBe(SERVER_GRACE_MS)
        timers.push(run)
        return timers.length
      }),
      clearTimer: vi.fn((timer: unknown) => {
        timers[(timer as number) - 1] = () => {}
      }),
    }
    vi.spyOn(console, 'error').mockImplementation(() => {})
    return { hooks, exchanges, fireTimers: () => timers.splice(0).forEach((run) => run()), run: new OAuthAttempt(hooks) }
  }

  it('leaves a code that reached the server to the server, whatever else reports it', async () => {
    const { hooks, run, fireTimers } = attempt()
    run.windowReached('c1')
    run.serverReceived('c1')
    run.windowReached('c1')
    run.linkReceived('c1')
    fireTimers()
    expect(hooks.exchange).not.toHaveBeenCalled()
    run.serverAnswered({ flag: true, authorization: 'tok' })
    expect(hooks.succeed).toHaveBeenCalledWith('tok')
    run.serverAnswered({ flag: true, authorization: 'other' })
    expect(hooks.succeed).toHaveBeenCalledTimes(1)
    expect(hooks.fail).not.toHaveBeenCalled()
  })

  it('exchanges a window code on the page once, when the server never announced it', async () => {
    const { hooks, run, fireTimers, exchanges } = attempt()
    run.windowReached('c2')
    run.windowReached('c2')
    expect(hooks.exchange).not.toHaveBeenCalled()
    fireTimers()
    run.linkReceived('c2')
    expect(hooks.exchange).toHaveBeenCalledTimes(1)
    exchanges.get('c2')!.resolve('tok2')
    await vi.waitFor(() => expect(hooks.succeed).toHaveBeenCalledWith('tok2'))
  })

  it('shows a failure only when nothing else of the attempt is pending or succeeded', async () => {
    const { hooks, run, exchanges } = attempt()
    run.serverReceived('s')
    run.linkReceived('p')
    exchanges.get('p')!.reject('服务拒绝')
    await Promise.resolve()
    await Promise.resolve()
    expect(hooks.fail).not.toHaveBeenCalled() // the server's exchange is still out
    run.serverAnswered({ flag: false, msg: 'code used' })
    expect(hooks.fail).toHaveBeenCalledWith(EXCHANGE_FAILED)
  })

  it('a failure after a success, or after the end, shows nothing', async () => {
    const { hooks, run, exchanges } = attempt()
    run.linkReceived('a')
    run.serverReceived('b')
    run.serverAnswered({ flag: true, authorization: 't' })
    exchanges.get('a')!.reject('late')
    await vi.waitFor(() => expect(console.error).toHaveBeenCalled())
    expect(hooks.fail).not.toHaveBeenCalled()
  })

  it.each([
    [{ flag: true, authorization: '' }, NO_TOKEN],
    [{ flag: false, msg: '登录失败: 未能找到 Authorization' }, EXCHANGE_FAILED],
  ])('a server exchange %j alone fails with "%s"', (payload, text) => {
    const { hooks, run } = attempt()
    run.serverReceived('x')
    run.serverAnswered(payload)
    expect(hooks.fail).toHaveBeenCalledWith(text)
  })

  it('a page exchange without a token fails with the missing-token text', async () => {
    const { hooks, run, exchanges } = attempt()
    run.linkReceived('n')
    exchanges.get('n')!.resolve('')
    await vi.waitFor(() => expect(hooks.fail).toHaveBeenCalledWith(NO_TOKEN))
  })
})

it('remote login tags: a cancelled attempt is never current again', () => {
  const tags = new AttemptTags()
  const first = tags.begin()
  expect(tags.isCurrent(first)).toBe(true)
  tags.end()
  expect(tags.running).toBe(false)
  const second = tags.begin()
  tags.end(first) // the stale wait's end touches only its own attempt
  expect(tags.isCurrent(second)).toBe(true)
  expect(tags.isCurrent(first)).toBe(false)
})
