import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { toEntries, type TunnelEntry } from '@/tunnels/entries'
import { createRunControl, type RunDeps } from '@/tunnels/runControl'
import { FEEDBACK_WARNING } from '@/tunnels/errorText'
import { NativeSimulator } from '../sim/nativeSimulator'

let sim: NativeSimulator

beforeEach(() => {
  sim = new NativeSimulator().install()
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(() => sim.uninstall())

// A list of two tunnels, the run control over it, and what it showed.
function setup(over: Partial<RunDeps> = {}) {
  const list = reactive({
    entries: toEntries([
      { id: 12, proxyName: 'web', proxyType: 'tcp', localIp: '127.0.0.1', localPort: 80, connectAddress: 'n.example', remotePort: 20012, status: true, online: false },
      { id: 13, proxyName: 'multi', proxyType: 'http', localIp: '127.0.0.1', localPort: 81, connectAddress: '\n a.example \nb.example', status: true, online: false },
    ]),
  })
  const shown: string[] = []
  const settled: Array<[number, boolean]> = []
  const ended: string[] = []
  const copied: string[] = []
  const log = (kind: string) => (text: string) => void shown.push(`${kind} ${text}`)
  const deps: RunDeps = {
    entry: (id) => list.entries.find((entry) => entry.id === id),
    token: () => 'user-token',
    logs: { setupTunnelListener: async () => true },
    ui: {
      info: log('info'),
      success: log('success'),
      warning: log('warning'),
      error: log('error'),
      started: (title, remote) => void shown.push(`notice ${title} | ${remote}`),
      desktop: (title, body) => void shown.push(`desktop ${title} | ${body}`),
      copy: async (text) => void copied.push(text),
    },
    settled: (id, running) => void settled.push([id, running]),
    linkTunnelEnded: (id) => void ended.push(id),
    startTimeoutMs: 5000,
    ...over,
  }
  const control = createRunControl(deps)
  const entry = (id: number) => list.entries.find((e) => e.id === id) as TunnelEntry
  return { list, control, deps, shown, settled, ended, copied, entry }
}

const tunnelEvents = () =>
  sim.callsOf('emit_event').filter((call) => call.args.event === 'tunnel-event').map((call) => (call.args.payload as { type: string }).type)

const confirmStart = (id: number, message?: string) =>
  window.dispatchEvent(new CustomEvent(`tunnel-${id}-success`, { detail: message === undefined ? {} : { message } }))

describe('start', () => {
  it('waits for the log service, starts, and on the success line shows, copies and records', async () => {
    let ready = () => {}
    const t = setup({ logs: { setupTunnelListener: () => new Promise((resolve) => (ready = () => resolve(true))) } })
    const setups: string[] = []
    window.addEventListener('setup-tunnel-listener', (e) => setups.push((e as CustomEvent).detail.tunnelId), { once: true })
    const started = t.control.start(12)
    expect(setups).toEqual(['12'])
    expect(t.entry(12).status).toBe('starting')
    expect(t.control.isBusy(12)).toBe(true)
    await vi.waitFor(() => expect(tunnelEvents()).toEqual(['prepare']))
    await new Promise((resolve) => setTimeout(resolve, 5))
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(0)
    ready()
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    expect(sim.callsOf('start_frpc_instance')[0].args).toEqual({
      id: '12',
      tunnelId: '12',
      token: 'user-token',
      name: 'web',
      remote: 'n.example:20012',
    })
    confirmStart(12, 'start proxy success')
    await started
    expect(t.entry(12).status).toBe('running')
    expect(t.control.isBusy(12)).toBe(false)
    expect(tunnelEvents()).toEqual(['prepare', 'start', 'success'])
    expect(t.shown).toEqual([
      'success 隧道 #12 web 启动成功',
      'notice 隧道 #12 web 启动成功 | n.example:20012',
      'desktop 隧道 #12 web 启动成功 | 链接地址已复制到剪贴板：\nn.example:20012',
    ])
    expect(t.copied).toEqual(['n.example:20012'])
    expect(t.settled).toEqual([[12, true]])
  })

  it('copies the first line of a many-line address; the notice keeps the whole', async () => {
    const t = setup()
    const started = t.control.start(13)
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    confirmStart(13)
    await started
    expect(t.copied).toEqual(['a.example'])
    expect(t.shown[1]).toBe('notice 隧道 #13 multi 启动成功 | \n a.example \nb.example')
  })

  it('ends at once when the command fails', async () => {
    sim.fail('start_frpc_instance', '该隧道已经在运行中')
    const t = setup()
    await t.control.start(12)
    expect(t.shown).toEqual(['error 隧道 web 启动失败: 该隧道已经在运行中'])
    expect(t.entry(12).status).toBe('stopped')
    expect(tunnelEvents()).toEqual(['prepare', 'start', 'error'])
    expect(t.settled).toEqual([[12, false]])
  })

  it.each([
    [true, undefined, '进程已运行但未收到日志事件，启动结果未知'],
    [false, undefined, '启动超时，请检查日志'],
    [undefined, '无法获取进程锁', '启动超时: 无法获取进程锁'],
  ])('runs into the time limit: status %s, failure %s', async (running, failure, message) => {
    const t = setup({ startTimeoutMs: 30 })
    sim.answer('check_frpc_status', running ?? false)
    if (failure) sim.fail('check_frpc_status', failure)
    await t.control.start(12)
    expect(t.shown).toEqual([`warning ${FEEDBACK_WARNING}`, `error 隧道 web 启动失败: ${message}`])
    expect(t.entry(12).status).toBe('stopped')
    // A success line that comes after the time limit is told, once.
    confirmStart(12)
    expect(t.entry(12).status).toBe('running')
    confirmStart(12)
    expect(t.shown.slice(2)).toEqual(['success 隧道 #12 web 超时后已启动成功'])
    expect(t.settled).toEqual([
      [12, false],
      [12, true],
    ])
  })

  it('a status check that finds a timed-out start running tells it as a late success', async () => {
    const t = setup({ startTimeoutMs: 30 })
    sim.answer('check_frpc_status', true)
    await t.control.start(12)
    await t.control.checkStatus(12)
    expect(t.entry(12).status).toBe('running')
    expect(t.shown.at(-1)).toBe('success 隧道 #12 web 超时后已启动成功')
  })

  it.each([
    ['the client tells of a failed start', '\x1b[1;31m[E] [web] 隧道启动失败: 端口已被占用\x1b[0m', '[E] [web] 隧道启动失败: 端口已被占用'],
    ['frpc reports a start error', '[W] [proxy_manager.go:144] [web] start error: port already used', '[W] [proxy_manager.go:144] [web] start error: port already used'],
  ])('ends as soon as %s, long before the time limit', async (_case, line, message) => {
    const t = setup({ startTimeoutMs: 60_000 })
    const started = t.control.start(12)
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    await sim.fire('frpc-log-12', { message: line })
    await started
    expect(t.shown).toEqual([`error 隧道 web 启动失败: ${message}`])
    expect(t.entry(12).status).toBe('stopped')
  })

  it('ends as soon as the client has ended, with its last line', async () => {
    const t = setup({ startTimeoutMs: 60_000, startPollMs: 10 })
    localStorage.setItem('userToken', 'user-token')
    sim.answer('check_frpc_status', false)
    sim.answer('start_frpc_instance', async () => {
      await sim.fire('frpc-log-12', { message: '错误: config error: token mismatch user-token' })
      return null
    })
    await t.control.start(12)
    expect(t.shown).toEqual(['error 隧道 web 启动失败: 隧道进程已退出: 错误: config error: token mismatch ********'])
    localStorage.removeItem('userToken')
  })

  it('a tunnel that ends by itself is told once, with its last line; one stopped from the tray is not', async () => {
    const t = setup()
    for (const id of [12, 13]) {
      const started = t.control.start(id)
      await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance').length).toBeGreaterThanOrEqual(id - 11))
      confirmStart(id)
      await started
    }
    await sim.fire('frpc-log-12', { message: '[W] [web] work connection closed: EOF' })
    t.shown.length = 0
    sim.answer('check_frpc_status', false)
    await t.control.checkStatus(12)
    await t.control.checkStatus(12)
    expect(t.entry(12).status).toBe('stopped')
    expect(t.shown).toEqual([
      'warning 隧道 #12 web 已意外停止: [W] [web] work connection closed: EOF',
      'desktop 隧道 #12 web 已意外停止 | [W] [web] work connection closed: EOF',
    ])

    // Stopped from the tray: the end is expected.
    t.shown.length = 0
    t.control.stoppedElsewhere()
    await t.control.checkStatus(13)
    expect(t.entry(13).status).toBe('stopped')
    expect(t.shown).toEqual([])
  })

  it('a stored running state that no check confirmed is no news when it is found ended', async () => {
    const t = setup()
    t.entry(12).status = 'running'
    sim.answer('check_frpc_status', false)
    await t.control.checkStatus(12)
    expect(t.entry(12).status).toBe('stopped')
    expect(t.shown).toEqual([])
  })

  it('refuses a second start of a tunnel that is starting, and answers the running start', async () => {
    const t = setup()
    const first = t.control.start(12)
    const second = t.control.start(12)
    expect(second).toBe(first)
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    confirmStart(12)
    await Promise.all([first, second])
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(1)
    expect(tunnelEvents().filter((type) => type === 'prepare')).toHaveLength(1)
  })

  it('lands on the entry that a reload put in place of the one it started', async () => {
    const t = setup()
    const started = t.control.start(12)
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    const old = t.entry(12)
    t.list.entries = t.list.entries.map((entry) => ({ ...entry, status: entry.id === 12 ? 'starting' : entry.status }))
    confirmStart(12)
    await started
    expect(t.entry(12)).not.toBe(old)
    expect(t.entry(12).status).toBe('running')
  })

  it('needs a token, and does not start a running tunnel', async () => {
    const t = setup({ token: () => undefined })
    await t.control.start(12)
    expect(t.shown).toEqual(['error 未找到用户token，请重新登录'])
    expect(t.entry(12).status).toBe('stopped')
    t.entry(12).status = 'running'
    await t.control.start(12)
    expect(t.shown[1]).toBe('info 隧道已经在运行中')
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(0)
  })

  it('reports an unexpected failure of the start', async () => {
    const t = setup({ logs: { setupTunnelListener: () => Promise.reject(new Error('boom')) } })
    await t.control.start(12)
    expect(t.shown).toEqual(['error 启动隧道出错: boom'])
    expect(t.entry(12).status).toBe('stopped')
    expect(tunnelEvents()).toEqual(['prepare', 'error'])
  })
})

describe('stop and status', () => {
  it('stops, tells, and forgets a quick start', async () => {
    const t = setup()
    Object.assign(t.entry(12), { status: 'running', apiOnline: true })
    await t.control.stop(12)
    expect(sim.callsOf('stop_frpc_instance')[0].args).toEqual({ id: '12' })
    expect(t.entry(12)).toMatchObject({ status: 'stopped', apiOnline: false })
    expect(t.ended).toEqual(['12'])
    expect(t.settled).toEqual([[12, false]])
    expect(t.shown).toEqual(['info 隧道 web 已停止运行', 'desktop 隧道 #12 web 已停止 | 隧道已成功停止运行'])
    expect(tunnelEvents()).toEqual(['stop'])
    await t.control.stop(12)
    expect(t.shown[2]).toBe('info 隧道已经停止')
  })

  it('shows a failed stop and checks the status again', async () => {
    sim.fail('stop_frpc_instance', '进程不存在').answer('check_frpc_status', false)
    const t = setup()
    t.entry(12).status = 'running'
    await t.control.stop(12)
    expect(t.shown).toEqual(['error 停止隧道失败: 进程不存在'])
    expect(t.entry(12).status).toBe('stopped')
    expect(t.ended).toEqual(['12'])
  })

  it('a check answered after a start began leaves the start to its own outcome', async () => {
    let answerCheck: ((running: boolean) => void) | undefined
    sim.answer('check_frpc_status', () => new Promise<boolean>((resolve) => (answerCheck = resolve)), { once: true })
    const t = setup()
    const checked = t.control.checkStatus(12)
    await vi.waitFor(() => expect(answerCheck).toBeDefined())
    const started = t.control.start(12)
    answerCheck!(false)
    await checked
    expect(t.entry(12).status).toBe('starting')
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    confirmStart(12)
    await started
    expect(t.entry(12).status).toBe('running')
  })

  it('checks: running, ended, and a failed check that leaves the entry', async () => {
    const t = setup()
    sim.answer('check_frpc_status', true, { once: true }).answer('check_frpc_status', false, { once: true })
    await t.control.checkStatus(12)
    expect(t.entry(12).status).toBe('running')
    await t.control.checkStatus(12)
    expect(t.entry(12).status).toBe('stopped')
    t.entry(12).status = 'running'
    sim.fail('check_frpc_status', 'x')
    await t.control.checkStatus(12)
    expect(t.entry(12).status).toBe('running')
    expect(sim.callsOf('check_frpc_status').map((call) => call.args)).toEqual([{ id: '12' }, { id: '12' }, { id: '12' }])
  })
})
