import { reactive } from 'vue'
import type { Command } from '@/bridge'
import type { ApiEnvelope } from '@/api'
import { doh, endpointUrl } from '@/config/endpoints'
import { pause, timedSignal } from '@/utils/abort'
import { checkPort } from './portCheck'
import { readIpLookup, toNodeEntry, type IpLookup, type NodeEntry } from './display'
import { probeInternet, probeService, serviceEntries } from './services'

export interface PingResult {
  success: boolean
  message: string
  latency?: number
}

export interface NetworkDeps {
  invoke: Command
  // An endpoint wrapper of the service API (never fails; see callEndpoint).
  callEndpoint: <T = unknown>(
    endpoint: string,
    action: string,
    body?: unknown,
    options?: { method?: string },
  ) => Promise<ApiEnvelope<T | null>>
  fetch: typeof fetch
  now: () => number
  userAgent: string
  // Aborts when the view is left: running probes end and nothing answered
  // later is applied.
  signal: AbortSignal
}

const SETTLE_MS = 300
const MARK_MS = 50
const BETWEEN_PROBES_MS = 300
// The page's own IP lookup gets a limit too: the check waits for it, and a
// lookup that never answers would keep the whole check from running.
export const IP_LOOKUP_TIME_LIMIT_MS = 10_000

const errorText = (failure: unknown) =>
  failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : String(failure)

export function createNetworkDiagnostics(deps: NetworkDeps) {
  const { invoke, signal } = deps
  const left = () => signal.aborted
  const state = reactive({
    internet: null as boolean | null,
    checking: false,
    onlineNodes: 0,
    nodes: [] as NodeEntry[],
    selectedNode: null as number | string | null,
    port: 8120 as number | null,
    pinging: false,
    pingResult: null as PingResult | null,
    version: 'v0.1',
    arch: '',
    build: '',
    systemVersion: '',
    ipLookup: null as IpLookup | null,
    showFullIp: false,
    proxyBypass: null as boolean | null,
    dohEnabled: null as boolean | null,
    dohAddress: null as string | null,
    forceTls: null as boolean | null,
    setUpAt: new Date(deps.now()).toISOString(),
    userAgent: deps.userAgent,
    services: serviceEntries(),
  })

  async function readVersionAtSetUp() {
    try {
      const version = await invoke('get_dkz_version')
      if (!left()) state.version = String(version)
    } catch (failure) {
      console.error('获取版本失败:', failure)
      if (!left()) state.version = '获取失败'
    }
  }

  async function countOnlineNodes() {
    const answer = await deps.callEndpoint<unknown[]>('getNodeStatus', '获取节点状态', {}, { method: 'GET' })
    if (left() || answer.flag !== true || !Array.isArray(answer.data)) return
    state.onlineNodes = answer.data.filter((node) => {
      const version = (node as { version?: unknown } | null)?.version
      return typeof version === 'string' && version !== ''
    }).length
  }

  // Before the view is shown.
  function setUp(): Promise<void> {
    return Promise.all([readVersionAtSetUp(), countOnlineNodes()]).then(() => undefined)
  }

  async function lookUpIp(): Promise<IpLookup> {
    const request = timedSignal(IP_LOOKUP_TIME_LIMIT_MS, signal)
    try {
      const answer = await deps.fetch(endpointUrl('ipLookup', '/json'), {
        mode: 'cors',
        headers: { Accept: 'application/json' },
        signal: request.signal,
      })
      if (!answer.ok) return { kind: 'text', text: '获取失败' }
      return readIpLookup(await answer.json())
    } catch {
      return { kind: 'text', text: '获取失败' }
    } finally {
      request.clear()
    }
  }

  // When the view is mounted: the diagnostics one after another (the first
  // failure skips the rest), then the whole check.
  async function mounted(): Promise<void> {
    const steps: Array<() => Promise<void>> = [
      async () => void (state.version = String(await invoke('get_dkz_version'))),
      async () => void (state.arch = String(await invoke('get_system_info'))),
      async () => void (state.build = String(await invoke('get_build_info'))),
      async () => void (state.systemVersion = String(await invoke('get_detailed_system_info'))),
      async () => {
        const lookup = await lookUpIp()
        if (!left()) state.ipLookup = lookup
      },
    ]
    try {
      for (const step of steps) {
        if (left()) return
        await step()
      }
    } catch (failure) {
      console.error('获取诊断信息失败:', failure)
    }
    if (!left()) await runCheck()
  }

  async function readSettings() {
    try {
      state.proxyBypass = (await invoke('check_proxy_bypass')) === true
    } catch (failure) {
      console.error('检查代理状态失败:', failure)
      state.proxyBypass = null
    }
    try {
      if ((await invoke('get_env', { key: 'USE_DOH' })) === 'true') {
        const address = await invoke('get_env', { key: 'DOH_ADDR' })
        state.dohAddress = typeof address === 'string' && address !== '' ? address : doh.defaultAddress
        state.dohEnabled = true
      } else {
        state.dohEnabled = false
        state.dohAddress = null
      }
    } catch (failure) {
      console.error('读取 DoH 设置失败:', failure)
      state.dohEnabled = null
      state.dohAddress = null
    }
    try {
      state.forceTls = (await invoke('get_env', { key: 'FRPC_FORCE_TLS' })) === 'true'
    } catch (failure) {
      console.error('读取 Force TLS 设置失败:', failure)
      state.forceTls = null
    }
  }

  async function probeServices() {
    for (const entry of state.services) Object.assign(entry, { checking: true, status: null, error: null, latency: null })
    await pause(MARK_MS, signal)
    for (const entry of state.services) {
      if (left()) return
      const outcome = await probeService(entry.url, { fetch: deps.fetch, now: deps.now, signal })
      if (left()) return
      Object.assign(entry, outcome, { checking: false })
      await pause(BETWEEN_PROBES_MS, signal)
    }
  }

  async function refreshNodes() {
    const answer = await deps.callEndpoint<{ list?: unknown }>('getNodeList', '获取节点列表', {})
    if (left() || answer.flag !== true || !Array.isArray(answer.data?.list)) return
    state.nodes = answer.data.list.map((node) => toNodeEntry((node ?? {}) as Record<string, unknown>))
    if (state.selectedNode === null && state.nodes.length > 0) {
      state.selectedNode = state.nodes[0].id
      state.port = state.nodes[0].port
    }
  }

  // The whole check; one at a time.
  async function runCheck(): Promise<void> {
    if (state.checking || left()) return
    state.checking = true
    try {
      const internet = await probeInternet({ fetch: deps.fetch, now: deps.now, signal })
      if (left()) return
      state.internet = internet
      await readSettings()
      if (left()) return
      await pause(SETTLE_MS, signal)
      if (left()) return
      await probeServices()
      if (left()) return
      await refreshNodes()
    } finally {
      state.checking = false
    }
  }

  function selectNode(id: number | string | null) {
    state.selectedNode = id
    const node = state.nodes.find((entry) => entry.id === id)
    if (node) state.port = node.port
  }

  async function testNode(): Promise<void> {
    if (state.pinging || state.selectedNode === null) return
    const node = state.nodes.find((entry) => entry.id === state.selectedNode)
    if (!node) {
      state.pingResult = { success: false, message: '未找到选择的节点' }
      return
    }
    state.pingResult = null
    const port = checkPort(state.port)
    if (!port.ok) {
      state.pingResult = { success: false, message: port.message }
      return
    }
    state.pinging = true
    try {
      const answer = (await invoke('tcp_ping', {
        host: node.hostname,
        port: port.port,
      })) as { success?: unknown; message?: unknown; latency_ms?: unknown }
      if (left()) return
      state.pingResult = {
        success: answer?.success === true,
        message: String(answer?.message ?? ''),
        latency: typeof answer?.latency_ms === 'number' ? answer.latency_ms : undefined,
      }
    } catch (failure) {
      if (!left()) state.pingResult = { success: false, message: `测试过程中发生错误: ${errorText(failure)}` }
    } finally {
      state.pinging = false
    }
  }

  return { state, setUp, mounted, runCheck, selectNode, testNode }
}
