import { callEndpoint, type ApiEnvelope } from './client'
import type { NodeRecord } from '@/forms/nodes'
import type { TunnelForm } from '@/forms/tunnelForm'

// The service's node list.
export function getNodeList(): Promise<ApiEnvelope<{ list: NodeRecord[] } | null>> {
  return callEndpoint<{ list: NodeRecord[] }>('getNodeList', '获取节点列表')
}

// Creates a tunnel from the form's record (its proxy_id is not sent).
export function newProxy(record: TunnelForm): Promise<ApiEnvelope<unknown>> {
  const { proxy_id: _unused, ...body } = record
  return callEndpoint('newProxy', '创建隧道', body)
}
