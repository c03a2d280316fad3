import type { EditConfig, TunnelForm } from '@/forms/tunnelForm'
import type { TunnelRecord } from './entries'
import { editProxy } from './api'

// The tunnel form's configuration for one tunnel of the list.
export function toEditConfig(record: TunnelRecord): EditConfig {
  return {
    id: record.id,
    proxyName: record.proxyName,
    proxyType: record.proxyType,
    localIp: record.localIp,
    localPort: record.localPort,
    nid: Number(record.nid ?? 0),
    remotePort: record.remotePort,
    useCompression: record.useCompression,
    useEncryption: record.useEncryption,
    domain: record.domain,
    custom: record.custom,
    autoTls: record.autoTls,
    forceHttps: record.forceHttps,
    proxyProtocolVersion: record.proxyProtocolVersion === true || record.proxyProtocolVersion === 'true',
  }
}

// Sends a valid form to the service: true when the tunnel was changed,
// otherwise the text to show.
export async function saveTunnel(form: TunnelForm): Promise<true | string> {
  try {
    const answer = await editProxy(form as unknown as Record<string, unknown>)
    if (answer.flag === true) return true
    return answer.msg || '未知错误'
  } catch (failure) {
    return (failure instanceof Error && failure.message) || '未知错误'
  }
}
