import type { NodeRecord } from './nodes'

export type TunnelType = 'tcp' | 'udp' | 'http' | 'https'

// The form's record: the body of newProxy (less proxy_id) and editProxy.
export interface TunnelForm {
  proxy_id: number
  dataEncrypt: boolean
  dataGzip: boolean
  domain_bind: string
  local_addr: string
  local_port: number | null
  custom: string
  name: string
  node_id: number
  remote_port: number
  type: TunnelType
  autoTls: string
  forceHttps: boolean
  proxyProtocolVersion: boolean
}

// The tunnel as the tunnel list hands it to the edit form.
export interface EditConfig {
  id: number
  proxyName: string
  proxyType: string
  localIp: string
  localPort: number
  nid: number
  remotePort: number
  useCompression: boolean
  useEncryption: boolean
  domain: string
  custom: string
  autoTls: string
  forceHttps: boolean
  proxyProtocolVersion: boolean
}

// What the form keeps besides the record.
export interface FormTexts {
  custom: string
  // The domains joined by ","; null until set (create) or for non-web types.
  domains: string | null
  autoTls: string
}

export const TYPE_OPTIONS: Array<{ label: string; value: TunnelType }> = [
  { label: 'TCP', value: 'tcp' },
  { label: 'UDP', value: 'udp' },
  { label: 'HTTP', value: 'http' },
  { label: 'HTTPS', value: 'https' },
]

export const GAME_PORTS = [25565, 19132]
export const MAX_NAME_LENGTH = 22

export function newTunnelForm(): TunnelForm {
  return {
    proxy_id: -1,
    dataEncrypt: false,
    dataGzip: false,
    domain_bind: '',
    local_addr: '127.0.0.1',
    local_port: null,
    custom: '',
    name: '',
    node_id: -1,
    remote_port: -1,
    type: 'tcp',
    autoTls: 'false',
    forceHttps: false,
    proxyProtocolVersion: false,
  }
}

const isWeb = (type: string) => type === 'http' || type === 'https'

function domainList(domain: string): string[] {
  try {
    const parsed = JSON.parse(domain)
    return Array.isArray(parsed) ? parsed.map(String) : []
  } catch {
    return []
  }
}

export function editTunnelForm(config: EditConfig): { form: TunnelForm; texts: FormTexts } {
  const type = (TYPE_OPTIONS.some((o) => o.value === config.proxyType) ? config.proxyType : 'tcp') as TunnelType
  const form: TunnelForm = {
    proxy_id: config.id,
    dataEncrypt: !!config.useEncryption,
    dataGzip: !!config.useCompression,
    domain_bind: config.domain ?? '[]',
    local_addr: config.localIp ?? '',
    local_port: config.localPort ?? null,
    custom: config.custom ?? '',
    name: config.proxyName ?? '',
    node_id: config.nid,
    remote_port: config.remotePort ?? -1,
    type,
    autoTls: config.autoTls ?? 'false',
    forceHttps: !!config.forceHttps,
    proxyProtocolVersion: !!config.proxyProtocolVersion,
  }
  return {
    form,
    texts: {
      custom: form.custom,
      domains: isWeb(type) ? domainList(form.domain_bind).join(',') : null,
      autoTls: form.autoTls,
    },
  }
}

// Which fields a type shows.
export function fieldsFor(type: TunnelType, editing: boolean) {
  return {
    remotePort: !editing && (type === 'tcp' || type === 'udp'),
    domains: isWeb(type),
    forceHttps: type === 'https',
    autoTls: type === 'tcp' || type === 'https',
    udpNote: type === 'udp',
  }
}

// The local port after the user picks a type.
export function portForType(type: TunnelType, port: number | null): number | null {
  if (type === 'http' && (port === null || port === 443)) return 80
  if (type === 'https' && (port === null || port === 80)) return 443
  return port
}

// Types a node lets the create form choose.
export function disabledTypes(node: NodeRecord | null, editing: boolean): Set<TunnelType> {
  if (editing) return new Set()
  const protocols = node?.protocolSupport
  return new Set(TYPE_OPTIONS.map((o) => o.value).filter((type) => !protocols?.[type]))
}

// Typing in the domain field: refused when the text would begin or end with
// a blank, or end with two commas.
export function acceptDomainText(text: string): boolean {
  return !/^\s|\s$|,,$/.test(text)
}

export type FieldErrors = Partial<Record<'node' | 'name' | 'local_addr' | 'local_port' | 'remote_port' | 'domains', string>>

export function validate(form: TunnelForm, texts: FormTexts, options: { editing: boolean; node: NodeRecord | null }): FieldErrors {
  const errors: FieldErrors = {}
  if (!options.editing && !options.node?.name) errors.node = '请选择节点'
  if (!form.name) errors.name = '请输入隧道名称'
  if (!form.local_addr) errors.local_addr = '请输入本地地址'
  const port = form.local_port as unknown
  if (port === null || port === undefined || port === -1 || port === '-1') errors.local_port = '请输入本地端口'
  if (!options.editing && (form.type === 'tcp' || form.type === 'udp') && (form.remote_port === null || form.remote_port === -1))
    errors.remote_port = '请输入远程端口'
  if (isWeb(form.type) && !texts.domains) errors.domains = '请输入绑定域名'
  return errors
}

// The record that goes to the service, or the field messages.
export function submission(
  form: TunnelForm,
  texts: FormTexts,
  options: { editing: boolean; node: NodeRecord | null },
): { ok: true; record: TunnelForm } | { ok: false; errors: FieldErrors } {
  const record: TunnelForm = { ...form }
  if (!options.editing && options.node) record.node_id = options.node.id
  if (texts.domains !== null) record.domain_bind = JSON.stringify(texts.domains.split(','))
  if (record.local_addr === 'localhost') record.local_addr = '127.0.0.1'
  record.autoTls = texts.autoTls
  const errors = validate(record, texts, options)
  if (Object.keys(errors).length > 0) return { ok: false, errors }
  record.custom = texts.custom
  return { ok: true, record }
}

// The auto-TLS select: off, on, and a certificate file name typed into its
// search (the third option, disabled until something is typed).
const RESERVED_TLS = ['false', 'true', '开启', '关闭']
export interface TlsOption {
  label: string
  value: string
  disabled?: boolean
}
export const FIRST_CERT_OPTION: TlsOption = { label: '可输入对应目录下证书文件名', value: 'none', disabled: true }
export const CLEARED_CERT_OPTION: TlsOption = { label: '输入证书文件名', value: 'none', disabled: true }

export function certOptionFor(search: string, current: TlsOption): TlsOption {
  if (search === '') return CLEARED_CERT_OPTION
  if (RESERVED_TLS.includes(search)) return current
  return { label: search, value: search }
}

export function tlsOptions(cert: TlsOption): TlsOption[] {
  return [{ label: '关闭', value: '' }, { label: '开启', value: 'true' }, cert]
}
