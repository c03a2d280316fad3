// The service's nodes as the create view shows and chooses them.

export interface NodeRecord {
  id: number
  name: string
  group: string
  classify: number
  bandwidth: number
  bandwidthMagnification: number
  needRealname: boolean
  fullyLoaded: boolean
  status: number
  protocolSupport: { tcp: boolean; udp: boolean; http: boolean; https: boolean }
  hostnameExt: string
  comments: string
  allowPort: string | null
}

export interface NodeUser {
  group?: string
  realname?: boolean
}

export function emptyNode(): NodeRecord {
  return {
    id: -1,
    name: '',
    group: '',
    classify: -1,
    bandwidth: -1,
    bandwidthMagnification: -1,
    needRealname: false,
    fullyLoaded: false,
    status: -1,
    protocolSupport: { tcp: false, udp: false, http: false, https: false },
    hostnameExt: '',
    comments: '',
    allowPort: null,
  }
}

export const SECTIONS = [
  { classify: 1, title: '中国大陆', tag: '均需实名' },
  { classify: 2, title: '中国香港 / 中国台湾 / 中国澳门', tag: '免备建站' },
  { classify: 3, title: '海外', tag: '不建议中国大陆使用' },
] as const

export type NodeFilter = 'all' | 'udp' | 'http' | 'bandwidth'

export const FILTER_OPTIONS = [
  { label: '全部', value: 'all' },
  { type: 'group', label: '支持的协议', key: 'protocols', children: [
    { label: 'UDP', value: 'udp' },
    { label: 'HTTP(S)', value: 'http' },
  ] },
  { type: 'group', label: '特性', key: 'features', children: [{ label: '大水管(大带宽)', value: 'bandwidth' }] },
]

// The user's groups contain the node's when the node's group text holds the
// user's whole group text.
export function inUserGroups(node: NodeRecord, user: NodeUser): boolean {
  return String(node.group ?? '').includes(String(user.group ?? ''))
}

function passesFilter(node: NodeRecord, filter: NodeFilter): boolean {
  const protocols = node.protocolSupport ?? emptyNode().protocolSupport
  if (filter === 'udp') return !!protocols.udp
  if (filter === 'http') return !!(protocols.http || protocols.https)
  if (filter === 'bandwidth') return node.bandwidth >= 50
  return true
}

export interface SectionView {
  classify: number
  title: string
  tag: string
  nodes: NodeRecord[]
  // -1 while the list or the user record is missing.
  count: number
}

export function sections(
  list: NodeRecord[] | null,
  user: NodeUser | null,
  options: { filter: NodeFilter; showFull: boolean; showNoAccess: boolean },
): SectionView[] {
  const ready = !!list && !!user && Object.keys(user).length > 0
  return SECTIONS.map((section) => {
    if (!ready) return { ...section, nodes: [], count: -1 }
    const nodes = list!.filter(
      (node) =>
        node.classify === section.classify &&
        passesFilter(node, options.filter) &&
        (options.showFull || !node.fullyLoaded) &&
        (options.showNoAccess || inUserGroups(node, user!)),
    )
    return { ...section, nodes, count: nodes.length }
  })
}

// "SVIP" when the node is for neither normal nor vip users, "VIP" when for
// vip but not normal ones, nothing for normal users' nodes.
export function groupTag(group: string): 'SVIP' | 'VIP' | null {
  const members = String(group ?? '').split(';')
  if (members.includes('normal')) return null
  return members.includes('vip') ? 'VIP' : 'SVIP'
}

export type TagType = 'default' | 'info' | 'success' | 'warning' | 'error' | 'primary'
export interface NodeTag {
  text: string
  type: TagType
}

const STATUS_TAGS: Record<number, NodeTag> = {
  401: { text: '禁用', type: 'error' },
  500: { text: '离线', type: 'error' },
  501: { text: '维护', type: 'warning' },
  503: { text: '异常', type: 'error' },
  504: { text: '超时', type: 'error' },
}

export function statusTag(status: number): NodeTag | null {
  if (status === 200) return null
  return STATUS_TAGS[status] ?? { text: '', type: 'error' }
}

export function bandwidthText(node: NodeRecord): string {
  const base = node.bandwidth === 1024 ? '1Gbps' : `${node.bandwidth}Mbps`
  return node.bandwidthMagnification !== 1 ? `${base} * ${node.bandwidthMagnification}` : base
}

export function nodeTags(node: NodeRecord): NodeTag[] {
  const protocols = node.protocolSupport ?? emptyNode().protocolSupport
  const tags: NodeTag[] = [{ text: bandwidthText(node), type: 'info' }]
  if (node.needRealname && node.classify !== 1) tags.push({ text: '实名', type: 'warning' })
  if (node.fullyLoaded) tags.push({ text: '满载', type: 'error' })
  const status = statusTag(node.status)
  if (status) tags.push(status)
  if (protocols.udp) tags.push({ text: 'UDP', type: 'success' })
  if (node.hostnameExt) tags.push({ text: '扩展地址', type: 'primary' })
  if (protocols.http && protocols.https) tags.push({ text: 'HTTP(S)', type: 'success' })
  else if (protocols.http) tags.push({ text: 'HTTP', type: 'success' })
  else if (protocols.https) tags.push({ text: 'HTTPS', type: 'success' })
  return tags
}

export type Refusal =
  | { kind: 'full'; title: string; text: string; duration: number }
  | { kind: 'group'; title: string; text: string; duration: number }
  | { kind: 'realname'; title: string; text: string; duration: number }

// Why a node cannot be chosen, or null when it can.
export function refusal(node: NodeRecord, user: NodeUser | null): Refusal | null {
  const title = `无法选中 #${node.id} ${node.name}`
  if (node.fullyLoaded)
    return { kind: 'full', title, text: '该节点现处于满载状态，可尝试刷新后再次选择或选用其他节点', duration: 2500 }
  const loaded = !!user && Object.keys(user).length > 0
  if (loaded && !inUserGroups(node, user!)) {
    const level = String(node.group ?? '').replaceAll('svip', '').includes('vip') ? 'VIP' : 'SVIP'
    return { kind: 'group', title, text: `该节点需要权限 ${level} 权限`, duration: 1500 }
  }
  if (loaded && !user!.realname && node.needRealname)
    return { kind: 'realname', title, text: '该节点需要您先完成实名认证。', duration: 2500 }
  return null
}
