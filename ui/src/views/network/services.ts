import { networkFailureText } from '@/api/networkFailure'
import { endpoint, endpointUrl, type EndpointName } from '@/config/endpoints'
import { timedSignal } from '@/utils/abort'

export interface ServiceEntry {
  id: string
  name: string
  url: string
  status: boolean | null
  checking: boolean
  error: string | null
  latency: number | null
}

const PROBE_QUERY = { key: 'test' }

const SERVICES: ReadonlyArray<[id: string, name: string, address: () => string]> = [
  ['main-api', 'PELMORA 基本 API  (pmapi)', () => endpointUrl('serviceApi', '/commonQuery/get', PROBE_QUERY)],
  ['backup-api', 'PELMORA 备用 API  (qelvo)', () => endpointUrl('devApi', '/commonQuery/get', PROBE_QUERY)],
  ['dkzupd', 'Pelmora DKZ 更新检查服务', () => endpointUrl('makerApi', '/updater/pmdkz')],
  ['qova-api', 'QOVA Network OPENAPI', () => root('makerApi')],
  ['wdxid', 'Wendrix OpenID 用户中心', () => endpointUrl('identityAccount', '/api/')],
  ['collect-api', 'Wendrix 人机验证服务', () => endpointUrl('humanVerification', '/gen')],
  ['i-qova', 'QOVA Network 基本资源服务', () => root('makerResources')],
  ['r-qova', 'QOVA Network 大型资源文件服务', () => root('makerLargeFiles')],
  ['r-wendrix', 'Wendrix 静态资源服务', () => root('identityAssets')],
]

function root(name: EndpointName): string {
  return `${endpoint(name)}/`
}

// The services the view probes, in probing order, none probed yet.
export function serviceEntries(): ServiceEntry[] {
  return SERVICES.map(([id, name, address]) => ({
    id,
    name,
    url: address(),
    status: null,
    checking: false,
    error: null,
    latency: null,
  }))
}

export type ProbeOutcome = Pick<ServiceEntry, 'status' | 'error' | 'latency'>

// What an answer says about a service: any 2xx, and 403 and 404 (a host
// that answers but keeps the path to itself), count as reachable.
export function answerOutcome(status: number, statusText: string, latency: number): ProbeOutcome {
  if ((status >= 200 && status < 300) || status === 403 || status === 404) return { status: true, error: null, latency }
  return { status: false, error: `HTTP ${status}: ${statusText}`, latency: null }
}

// Told by the failure's kind: the engines word a refused request each in
// their own English.
export function failureOutcome(failure: unknown): ProbeOutcome {
  return { status: false, error: networkFailureText(failure), latency: null }
}

export const PROBE_TIME_LIMIT_MS = 5_000

export interface ProbeDeps {
  fetch: typeof fetch
  now: () => number
  signal?: AbortSignal
}

// One GET of a service address with the page's own HTTP client, given up
// after five seconds (or when the view is left).
export async function probeService(url: string, deps: ProbeDeps): Promise<ProbeOutcome> {
  const request = timedSignal(PROBE_TIME_LIMIT_MS, deps.signal)
  const started = deps.now()
  try {
    const answer = await deps.fetch(url, { signal: request.signal, cache: 'no-store' })
    return answerOutcome(answer.status, answer.statusText, Math.round(deps.now() - started))
  } catch (failure) {
    return failureOutcome(failure)
  } finally {
    request.clear()
  }
}

// The internet probe: any answer from the public search site, even one the
// page may not read, means the internet is reachable.
export async function probeInternet(deps: ProbeDeps): Promise<boolean> {
  const request = timedSignal(PROBE_TIME_LIMIT_MS, deps.signal)
  try {
    await deps.fetch(`${endpoint('searchSite')}/`, { mode: 'no-cors', signal: request.signal, cache: 'no-store' })
    return true
  } catch {
    return false
  } finally {
    request.clear()
  }
}
