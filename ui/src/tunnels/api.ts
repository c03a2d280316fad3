import { callEndpoint, type ApiEnvelope } from '@/api'
import type { ServiceTunnel } from './entries'

export interface TunnelList {
  list: ServiceTunnel[]
  total: number
}

// The tunnel endpoints; none of them fails to its caller.
export async function getUserProxies(): Promise<ApiEnvelope<TunnelList>> {
  const answer = await callEndpoint<TunnelList>('getUserProxies', '获取隧道列表', {}, { fallbackData: { list: [], total: 0 } })
  return answer as ApiEnvelope<TunnelList>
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
