import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { batched, deepLink, httpFetch, listen, notificationPermission, windowByLabel, windows } from '@/bridge'
import { invoke } from '@/bridge/core'
import { NativeSimulator } from '../sim/nativeSimulator'

let sim: NativeSimulator
beforeEach(() => {
  sim = new NativeSimulator().install()
})
afterEach(() => sim.uninstall())

const collect = async (event: string) => {
  const seen: unknown[] = []
  await listen(event, (payload) => seen.push(payload))
  return seen
}

describe('windows by label', () => {
  it('opens a window, lists it, and closing it raises no close request of main', async () => {
    const closeRequests = await collect('window://close-requested')
    const destroyed: string[] = []
    await windows.onDestroyed((label) => destroyed.push(label))
    const login = await windows.create({ label: 'oauth-login', url: 'https://id.example/login', title: 'WendrixID 登录', width: 520, height: 720, center: true })
    expect(sim.callsOf('plugin:webview|create_webview_window')[0].args).toEqual({
      options: { label: 'oauth-login', url: 'https://id.example/login', title: 'WendrixID 登录', width: 520, height: 720, center: true },
    })
    expect(await windows.labels()).toEqual(['main', 'oauth-login'])
    expect(await windows.find('oauth-login')).not.toBeNull()
    await expect(windows.create({ label: 'oauth-login', url: 'x' })).rejects.toBe('a webview with label `oauth-login` already exists')

    await login.setFocus()
    expect(sim.callsOf('plugin:window|set_focus')[0].args).toEqual({ label: 'oauth-login' })
    await login.close()
    await vi.waitFor(() => expect(destroyed).toEqual(['oauth-login']))
    expect(closeRequests).toEqual([])
    expect(await windows.find('oauth-login')).toBeNull()
    await expect(login.show()).rejects.toBe('window not found: oauth-login')

    await windowByLabel('main').close()
    await vi.waitFor(() => expect(closeRequests).toEqual([{ label: 'main' }]))
  })

  it('passes navigation reports of every window on', async () => {
    const seen: unknown[] = []
    await windows.onNavigation((navigation) => seen.push(navigation))
    await sim.navigate('oauth-login', 'http://127.0.0.1:1/oauth_callback?code=c')
    expect(seen).toEqual([{ label: 'oauth-login', url: 'http://127.0.0.1:1/oauth_callback?code=c' }])
  })
})

describe('shell plugins', () => {
  it('deep-link registration and notification permission', async () => {
    expect(await deepLink.isRegistered()).toBe(true)
    expect(sim.callsOf('plugin:deep-link|is_registered')[0].args).toEqual({ protocol: 'pelmora' })
    sim.schemeRegistered = false
    expect(await deepLink.isRegistered()).toBe(false)
    expect(await notificationPermission.isGranted()).toBe(true)
    sim.notificationPermission = 'denied'
    expect([await notificationPermission.isGranted(), await notificationPermission.request(), await notificationPermission.state()]).toEqual([false, 'denied', 'denied'])
  })

  it('HTTP through the plugin: "address?query" before the address, others refused', async () => {
    sim.route('https://api.example/oauth2/login', { body: { flag: false } })
    sim.route('https://api.example/oauth2/login?redirect_url=x', { status: 200, body: { flag: true, data: 'https://id.example/' } })
    expect(JSON.parse((await httpFetch('https://api.example/oauth2/login?redirect_url=x')).body)).toEqual({ flag: true, data: 'https://id.example/' })
    expect(JSON.parse((await httpFetch('https://api.example/oauth2/login?redirect_url=y')).body)).toEqual({ flag: false })
    await expect(httpFetch('https://elsewhere.example/')).rejects.toBe('url not allowed on the configured scope: https://elsewhere.example/')
  })
})

describe('launcher commands the simulator plays', () => {
  it('emit_event reaches the page\'s own listeners; a bad name is refused with the command\'s text', async () => {
    const seen = await collect('tunnel-event')
    await invoke('emit_event', { event: 'tunnel-event', payload: { tunnelId: 7 } })
    await vi.waitFor(() => expect(seen).toEqual([{ tunnelId: 7 }]))
    await expect(invoke('emit_event', { event: 'bad name', payload: null })).rejects.toBe(
      "发送事件失败: invalid event name `bad name`: only alphanumeric, '-', '/', ':' and '_' are permitted",
    )
  })

  it('the tunnel registry: start, repeated start, log lines, status, stop', async () => {
    sim.useTunnelRegistry()
    const log = await collect('frpc-log-7')
    const start = { id: '7', token: 't', tunnelId: '7', name: 'web', remote: 'node:7000' }
    expect(await invoke('start_frpc_instance', start)).toBe('启动成功')
    await expect(invoke('start_frpc_instance', start)).rejects.toBe('该隧道已经在运行中')
    await vi.waitFor(() => expect(log).toEqual([{ message: '[I] [web] start proxy success' }]))
    expect(await invoke('check_frpc_status', { id: '7' })).toBe(true)
    expect(await invoke('stop_frpc_instance', { id: '7' })).toBeNull()
    await expect(invoke('stop_frpc_instance', { id: '7' })).rejects.toBe('进程不存在')
    expect(sim.runningTunnels()).toEqual([])
  })

  it('the registry takes the lines a test gives, and scripts still win over it', async () => {
    sim.useTunnelRegistry({ lines: (id) => [`line for ${id}`, 'second'] })
    const log = await collect('frpc-log-3')
    await invoke('start_frpc_instance', { id: '3', token: 't', tunnelId: '3', name: 'n', remote: 'r' })
    await vi.waitFor(() => expect(log).toEqual([{ message: 'line for 3' }, { message: 'second' }]))
    sim.fail('start_frpc_instance', 'frpc 程序不存在，请先下载')
    await expect(invoke('start_frpc_instance', { id: '4', token: 't', tunnelId: '4', name: 'n', remote: 'r' })).rejects.toBe('frpc 程序不存在，请先下载')
  })
})

describe('requests that travel together', () => {
  it('sends what a batch asks for in one message, each request with its own answer or failure', async () => {
    sim.useTunnelRegistry()
    await invoke('start_frpc_instance', { id: '7', token: 't', tunnelId: '7', name: 'n', remote: 'r' })
    const calls = sim.calls.length
    const answers = batched(() =>
      Promise.allSettled([
        invoke('check_frpc_status', { id: '7' }),
        invoke('check_frpc_status', { id: '8' }),
        invoke('stop_frpc_instance', { id: '9' }),
        // a batch inside a batch joins it
        batched(() => invoke('check_frpc_status', { id: '7' })),
      ]),
    )
    expect(await answers).toEqual([
      { status: 'fulfilled', value: true },
      { status: 'fulfilled', value: false },
      { status: 'rejected', reason: '进程不存在' },
      { status: 'fulfilled', value: true },
    ])
    expect(sim.batches).toEqual([
      [
        { cmd: 'check_frpc_status', args: { id: '7' } },
        { cmd: 'check_frpc_status', args: { id: '8' } },
        { cmd: 'stop_frpc_instance', args: { id: '9' } },
        { cmd: 'check_frpc_status', args: { id: '7' } },
      ],
    ])
    expect(sim.calls.length - calls).toBe(4)
    // The dispatcher's own rejections reach each request too.
    await expect(batched(() => Promise.all([invoke('check_frpc_status', {}), invoke('nope')]))).rejects.toBeTruthy()
  })

  it('sends a lone request, or every request where the host has no batches, on its own', async () => {
    expect(await batched(() => invoke('plugin:deep-link|is_registered', { protocol: 'pelmora' }))).toBe(true)
    expect(sim.batches).toEqual([])
    const api = sim.api()
    delete api.invokeBatch
    window.__PELMORA__ = api
    expect(await batched(() => Promise.all([invoke('plugin:path|join'), invoke('plugin:deep-link|is_registered', { protocol: 'x' })]))).toEqual([null, false])
    expect(sim.calls.map((call) => call.cmd).slice(-2)).toEqual(['plugin:path|join', 'plugin:deep-link|is_registered'])
    expect(sim.batches).toEqual([])
    // Outside a batch nothing waits.
    expect(await invoke('plugin:deep-link|is_registered', { protocol: 'pelmora' })).toBe(true)
  })
})
