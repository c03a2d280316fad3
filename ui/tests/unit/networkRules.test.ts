import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { maskHost, maskIp } from '@/views/network/masking'
import { checkPort, PORT_MESSAGE } from '@/views/network/portCheck'
import { dohText, ipInfoText, nodeOption, readIpLookup, serviceRow, toNodeEntry } from '@/views/network/display'
import { answerOutcome, failureOutcome, probeService, serviceEntries } from '@/views/network/services'
import { createNetworkDiagnostics, type NetworkDeps } from '@/views/network/networkDiagnostics'
import { doh } from '@/config/endpoints'

describe('masking', () => {
  it.each([
    ['node01.sh.pelmora.net', 'node0***ode01.sh.pelmora.net'],
    ['ab.sh.pelmora.net', 'a***b.sh.pelmora.net'],
    ['abcd.x.y', 'a***d.x.y'],
    ['abcde.x.y', 'abcde***abcde.x.y'],
    ['a.x.y', 'a***a.x.y'],
    ['localhost', 'loc***ost'],
    ['myhost', 'm***o'],
    ['ab', 'a***'],
    ['pelmora.net', 'pel***net'],
    ['短名.net', '短***n'],
    ['127.0.0.1', '1***7.0.0.1'],
  ])('host %s shows as %s', (host, shown) => expect(maskHost(host)).toBe(shown))

  it.each([
    ['203.0.113.7', '203.0.xxx.7'],
    ['2001:db8::1', '2001:db8::1'],
    ['10.0.0', '10.0.0'],
    ['', ''],
  ])('address %s shows as %s', (address, shown) => expect(maskIp(address)).toBe(shown))
})

describe('port field', () => {
  it.each([
    [8120, 8120],
    [1, 1],
    [65535, 65535],
    [' 7000 ', 7000],
  ])('%j is sent as %d', (value, port) => expect(checkPort(value)).toEqual({ ok: true, port }))

  it.each([[0], [65536], [-1], [80.5], [null], [undefined], [''], ['80a'], [Number.NaN], ['1e3']])('%j is refused', (value) =>
    expect(checkPort(value)).toEqual({ ok: false, message: PORT_MESSAGE }),
  )
})

describe('service rows', () => {
  const entry = (status: boolean | null, latency: number | null = null, error: string | null = null, checking = false) => ({
    status,
    latency,
    error,
    checking,
  })
  it.each([
    [entry(null, null, null, true), 'spinner', '测试中...', '#999'],
    [entry(true, 501), 'alert', ' 已连接，延迟 501ms ', '#cc8800'],
    [entry(true, 500), 'check', ' 已连接，延迟 500ms ', '#266e48'],
    [entry(true, 0), 'check', ' 已连接，延迟 0ms ', '#266e48'],
    [entry(true, null), 'check', ' 已连接 ', '#266e48'],
    [entry(false, null, 'HTTP 500: Internal Server Error'), 'close', 'HTTP 500: Internal Server Error', '#d03050'],
    [entry(false), 'close', '无法访问', '#d03050'],
    [entry(null), 'circle', '待检测', '#999'],
  ])('%j', (state, icon, text, color) => expect(serviceRow(state)).toMatchObject({ icon, text, color }))

  it('the unprobed circle is lighter than its text', () => expect(serviceRow(entry(null)).iconColor).toBe('#ccc'))

  it.each([
    [200, 'OK', { status: true, error: null, latency: 12 }],
    [204, 'No Content', { status: true, error: null, latency: 12 }],
    [403, 'Forbidden', { status: true, error: null, latency: 12 }],
    [404, 'Not Found', { status: true, error: null, latency: 12 }],
    [301, 'Moved Permanently', { status: false, error: 'HTTP 301: Moved Permanently', latency: null }],
    [500, 'Internal Server Error', { status: false, error: 'HTTP 500: Internal Server Error', latency: null }],
  ])('an answer %d %s', (status, text, outcome) => expect(answerOutcome(status, text, 12)).toEqual(outcome))

  it.each([
    [new TypeError('Failed to fetch'), 'CORS限制或网络问题'],
    [new TypeError('blocked by CORS policy'), 'CORS限制或网络问题'],
    [new TypeError('Load failed'), 'CORS限制或网络问题'],
    [new TypeError('NetworkError when attempting to fetch resource.'), 'CORS限制或网络问题'],
    [new DOMException('signal is aborted without reason', 'AbortError'), '请求超时'],
    [new DOMException('The operation timed out.', 'TimeoutError'), '请求超时'],
    [new Error('HTTP 502'), 'HTTP 502'],
    [new Error(''), '网络连接异常'],
    ['a bare text', '网络连接异常'],
  ])('a failure %s', (failure, error) => expect(failureOutcome(failure)).toEqual({ status: false, error, latency: null }))

  it('the nine services in probing order, none probed', () => {
    const entries = serviceEntries()
    expect(entries.map((service) => service.id)).toEqual([
      'main-api', 'backup-api', 'dkzupd', 'qova-api', 'wdxid', 'collect-api', 'i-qova', 'r-qova', 'r-wendrix',
    ])
    expect(entries[0].name).toBe('PELMORA 基本 API  (pmapi)')
    expect(new URL(entries[0].url).pathname + new URL(entries[0].url).search).toBe('/commonQuery/get?key=test')
    expect(new URL(entries[2].url).pathname).toBe('/updater/pmdkz')
    expect(entries.every((service) => service.status === null && !service.checking)).toBe(true)
  })
})

describe('probe time limit', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('a service that does not answer in 5 s shows the abort message', async () => {
    const hanging: typeof fetch = (_url, init) =>
      new Promise((_resolve, reject) => init!.signal!.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError'))))
    const outcome = probeService('https://x.example/', { fetch: hanging, now: () => Date.now() })
    await vi.advanceTimersByTimeAsync(4_999)
    let settled = false
    void outcome.then(() => (settled = true))
    await Promise.resolve()
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await outcome).toEqual({ status: false, error: '请求超时', latency: null })
  })
})

describe('diagnostics texts', () => {
  it.each([
    [{ ret: 'ok', data: { ip: '203.0.113.7', location: ['中国', '上海', '', '电信'] } }, false, '203.0.xxx.7 (中国 上海  电信) '],
    [{ ret: 'ok', data: { ip: '203.0.113.7', location: ['中国'] } }, true, '203.0.113.7 (中国) '],
    [{ ret: 'ok', data: { ip: '2001:db8::1' } }, false, '2001:db8::1 () '],
    [{ ret: 'err', msg: 'rate limited' }, false, '{"ret":"err","msg":"rate limited"}'],
  ])('the lookup %j', (answer, full, text) => expect(ipInfoText(readIpLookup(answer), full)).toBe(text))

  it.each([
    [true, '1.1.1.1', '已启用 DoH (1.1.1.1)'],
    [false, null, '未启用 DoH'],
    [null, null, '未启用 DoH'],
  ])('DoH %j %j', (on, address, text) => expect(dohText(on, address)).toBe(text))

  // The port field shows a node's port, or stays empty: never "NaN".
  it.each([
    [7001, 7001],
    ['7002', 7002],
    [undefined, null],
    [null, null],
    ['', null],
    ['abc', null],
    [0, null],
    [70000, null],
  ])('a node port %j reaches the field as %j', (port, field) => expect(toNodeEntry({ id: 1, port }).port).toBe(field))

  it('a node option names it by id, name and masked host', () => {
    const node = toNodeEntry({ id: 7, name: '上海电信', hostname: 'node01.sh.pelmora.net', port: 7001, extra: 'x' })
    expect(node).toEqual({ id: 7, name: '上海电信', hostname: 'node01.sh.pelmora.net', port: 7001, status: undefined, description: '' })
    expect(nodeOption(node)).toEqual({ label: '#7 上海电信 (node0***ode01.sh.pelmora.net)', value: 7 })
  })
})

// A launcher and service that answer as scripted; every call is recorded.
function fakeLauncher(script: Record<string, unknown> = {}) {
  const calls: string[] = []
  const answer = (name: string) => {
    const value = script[name]
    if (value instanceof Error) return Promise.reject(value.message)
    return Promise.resolve(typeof value === 'function' ? value() : value)
  }
  const nodes = [
    { id: 3, name: '回环', hostname: '127.0.0.1', port: 7000 },
    { id: 7, name: '上海', hostname: 'node01.sh.pelmora.net', port: 7001 },
  ]
  const deps: NetworkDeps = {
    invoke: (async (cmd: string, args?: Record<string, unknown>) => {
      const name = args?.key ? `${cmd}:${args.key}` : cmd
      calls.push(args && cmd === 'tcp_ping' ? `${cmd} ${args.host}:${args.port}` : name)
      return answer(name)
    }) as NetworkDeps['invoke'],
    callEndpoint: (async (endpoint: string) => {
      calls.push(endpoint)
      return (script[endpoint] ?? { flag: true, msg: 'ok', data: endpoint === 'getNodeList' ? { list: nodes } : [] }) as never
    }) as NetworkDeps['callEndpoint'],
    fetch: (async (url: string | URL | Request) => {
      calls.push(`GET ${new URL(String(url)).pathname}`)
      if (String(url).endsWith('/json')) return new Response(JSON.stringify({ ret: 'ok', data: { ip: '203.0.113.7', location: ['中国'] } }))
      return new Response('', { status: 200 })
    }) as typeof fetch,
    now: () => Date.now(),
    userAgent: 'test agent',
    signal: new AbortController().signal,
  }
  return { deps, calls, nodes }
}

describe('the diagnostics flow', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())
  const settle = () => vi.advanceTimersByTimeAsync(10_000)
  const defaults = {
    get_dkz_version: '0.9.1',
    get_system_info: 'x86_64',
    get_build_info: 'build.42',
    get_detailed_system_info: 'Debian 12',
    check_proxy_bypass: false,
    'get_env:USE_DOH': 'false',
    'get_env:FRPC_FORCE_TLS': 'false',
  }

  it('set-up counts the online nodes; mounting reads the launcher, then checks everything and picks the first node', async () => {
    const { deps, calls } = fakeLauncher({
      ...defaults,
      getNodeStatus: { flag: true, msg: 'ok', data: [{ version: '0.51' }, { version: '' }, { version: '0.52' }, null] },
    })
    const view = createNetworkDiagnostics(deps)
    await view.setUp()
    expect(view.state.onlineNodes).toBe(2)
    const done = view.mounted()
    await settle()
    await done
    expect(calls.slice(2, 7)).toEqual(['get_dkz_version', 'get_system_info', 'get_build_info', 'get_detailed_system_info', 'GET /json'])
    expect(calls.at(-1)).toBe('getNodeList')
    expect(calls.filter((call) => call.startsWith('GET ')).length).toBe(1 + 1 + 9)
    expect(view.state).toMatchObject({ version: '0.9.1', arch: 'x86_64', build: 'build.42', systemVersion: 'Debian 12' })
    expect(view.state).toMatchObject({ internet: true, proxyBypass: false, dohEnabled: false, forceTls: false, checking: false })
    expect(view.state.services.every((service) => service.status === true && service.latency !== null)).toBe(true)
    expect([view.state.selectedNode, view.state.port]).toEqual([3, 7000])
  })

  it.each([
    ['', doh.defaultAddress],
    [null, doh.defaultAddress],
    ['1.1.1.1', '1.1.1.1'],
  ])('DoH on with DOH_ADDR %j shows %s', async (address, shown) => {
    const { deps } = fakeLauncher({ ...defaults, 'get_env:USE_DOH': 'true', 'get_env:DOH_ADDR': address, 'get_env:FRPC_FORCE_TLS': 'true' })
    const view = createNetworkDiagnostics(deps)
    const check = view.runCheck()
    await settle()
    await check
    expect([view.state.dohEnabled, view.state.dohAddress, view.state.forceTls]).toEqual([true, shown, true])
  })

  it.each([
    ['refused', () => Promise.reject(new TypeError('Load failed'))],
    ['an error status', async () => new Response('', { status: 502 })],
    ['an answer that is not JSON', async () => new Response('<html>', { status: 200 })],
  ])('a failing IP look-up (%s) reads 获取失败, and the check still runs', async (_case, lookup) => {
    const { deps, calls } = fakeLauncher(defaults)
    const plain = deps.fetch
    deps.fetch = ((url: string | URL | Request, init?: RequestInit) =>
      String(url).endsWith('/json') ? (calls.push('GET /json'), lookup()) : plain(url, init)) as typeof fetch
    const view = createNetworkDiagnostics(deps)
    const done = view.mounted()
    await settle()
    await done
    expect(view.state.ipLookup).toEqual({ kind: 'text', text: '获取失败' })
    expect(calls.at(-1)).toBe('getNodeList')
    expect(view.state.internet).toBe(true)
  })

  it('failures: the version says so, the first failing diagnostic skips the rest, settings that cannot be read stay unknown', async () => {
    const { deps, calls } = fakeLauncher({
      ...defaults,
      get_dkz_version: new Error('boom'),
      getNodeStatus: { flag: false, msg: '未登录', data: null },
      check_proxy_bypass: new Error('no'),
      'get_env:USE_DOH': new Error('no'),
    })
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const view = createNetworkDiagnostics(deps)
    await view.setUp()
    expect([view.state.version, view.state.onlineNodes]).toEqual(['获取失败', 0])
    const done = view.mounted()
    await settle()
    await done
    expect(calls).not.toContain('get_system_info')
    expect(calls).not.toContain('GET /json')
    expect(view.state.arch).toBe('')
    expect([view.state.proxyBypass, view.state.dohEnabled, view.state.dohAddress, view.state.forceTls]).toEqual([null, null, null, false])
    expect(view.state.internet).toBe(true)
    errors.mockRestore()
  })

  it('node test: the port is checked first, the answer or the failure is shown, a node gone from the list is told', async () => {
    const pings: unknown[] = [{ success: true, message: '测试完成，平均延迟 12ms (最小: 10ms, 最大: 15ms)', latency_ms: 12 }, new Error('连接被拒绝')]
    const { deps, calls, nodes } = fakeLauncher({ ...defaults, tcp_ping: () => {
      const next = pings.shift()
      return next instanceof Error ? Promise.reject(next.message) : next
    } })
    const view = createNetworkDiagnostics(deps)
    const check = view.runCheck()
    await settle()
    await check

    view.selectNode(7)
    expect(view.state.port).toBe(7001)
    view.state.port = 70000
    await view.testNode()
    expect(view.state.pingResult).toEqual({ success: false, message: PORT_MESSAGE })
    expect(calls.some((call) => call.startsWith('tcp_ping'))).toBe(false)

    view.state.port = 7100
    await view.testNode()
    expect(calls.at(-1)).toBe('tcp_ping node01.sh.pelmora.net:7100')
    expect(view.state.pingResult).toEqual({ success: true, message: '测试完成，平均延迟 12ms (最小: 10ms, 最大: 15ms)', latency: 12 })
    await view.testNode()
    expect(view.state.pingResult).toEqual({ success: false, message: '测试过程中发生错误: 连接被拒绝' })

    nodes.splice(1, 1)
    const again = view.runCheck()
    await settle()
    await again
    expect(view.state.selectedNode).toBe(7)
    await view.testNode()
    expect(view.state.pingResult).toEqual({ success: false, message: '未找到选择的节点' })
  })

  it('a check asked for while one runs does not start a second', async () => {
    const { deps, calls } = fakeLauncher(defaults)
    const view = createNetworkDiagnostics(deps)
    const first = view.runCheck()
    const second = view.runCheck()
    await settle()
    await Promise.all([first, second])
    expect(calls.filter((call) => call === 'getNodeList')).toHaveLength(1)
  })

  it('once the view is left, running probes end and later answers change nothing', async () => {
    const controller = new AbortController()
    const { deps, calls } = fakeLauncher(defaults)
    let aborted = 0
    deps.signal = controller.signal
    deps.fetch = ((_url: string, init: RequestInit) => {
      calls.push('GET')
      return new Promise((_resolve, reject) => init.signal!.addEventListener('abort', () => {
        aborted++
        reject(new DOMException('aborted', 'AbortError'))
      }))
    }) as never
    const view = createNetworkDiagnostics(deps)
    const check = view.runCheck()
    await vi.advanceTimersByTimeAsync(100)
    controller.abort()
    await settle()
    await check
    expect(aborted).toBe(1)
    expect(view.state.internet).toBeNull()
    expect(calls.filter((call) => call === 'GET')).toHaveLength(1)
    expect(calls).not.toContain('getNodeList')
    expect(calls).not.toContain('check_proxy_bypass')
  })
})
