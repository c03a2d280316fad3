import { callEndpoint, reachEndpoint, type ApiEnvelope, type EndpointAnswer } from '@/api'
import type { ServiceTunnel } from './entries'

export interface TunnelList {
  list: ServiceTunnel[]
  total: number
}

// The tunnel endpoints; none of them fails to its caller.
export async function getUserProxies(): Promise<ApiEnvelope<TunnelList>> {
  return (await loadUserProxies()).envelope as ApiEnvelope<TunnelList>
}

// The same, telling an answer of the service from one that did not come.
export function loadUserProxies(): Promise<EndpointAnswer<TunnelList>> {
  return reachEndpoint<TunnelList>('getUserProxies', '获取隧道列表', {}, { fallbackData: { list: [], total: 0 } })
}

export function changeProxy(proxyId: number, enable: boolean): Promise<ApiEnvelope<unknown>> {
  return callEndpoint('changeProxy', '切换隧道状态', { proxy_id: proxyId, proxy_do: enable })
}

export function removeProxy(proxyId: number): Promise<ApiEnvelope<unknown>> {
  return callEndpoint('removeProxy', '删除隧道', { proxy_id: proxyId })
}

export function editProxy(form: Record<string, unknown>): Promise<ApiEnvelope<unknown>> {
  return callEndpoint('editProxy', '编辑隧道', form)
}
