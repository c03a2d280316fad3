import { describe, expect, it } from 'vitest'
import { emptyNode, groupTag, inUserGroups, nodeTags, refusal, sections, statusTag, type NodeRecord } from '@/forms/nodes'
import { NAME_ALPHABET, allowedRange, randomName, randomRemotePort } from '@/forms/randomDraws'
import {
  acceptDomainText,
  certOptionFor,
  editTunnelForm,
  FIRST_CERT_OPTION,
  newTunnelForm,
  portForType,
  submission,
  validate,
  type EditConfig,
} from '@/forms/tunnelForm'
import { SYSTEM_SERVICES, portEntries, shownPorts } from '@/forms/localPorts'

const node = (over: Partial<NodeRecord> = {}): NodeRecord => ({
  ...emptyNode(),
  id: 3,
  name: 'hk-1',
  group: 'normal;vip;svip',
  classify: 2,
  bandwidth: 100,
  bandwidthMagnification: 1,
  status: 200,
  protocolSupport: { tcp: true, udp: true, http: false, https: false },
  ...over,
})
// A sequence of "random" numbers for the draws.
const sequence = (...values: number[]) => {
  let i = 0
  return () => values[i++ % values.length]
}

describe('nodes', () => {
  it.each([
    ['normal;vip', null],
    ['vip;svip', 'VIP'],
    ['svip', 'SVIP'],
    ['partner', 'SVIP'],
    ['normal', null],
  ])('group %s is tagged %s', (group, tag) => expect(groupTag(group)).toBe(tag))

  it('tests the group on the whole text, so vip users pass svip nodes', () => {
    expect(inUserGroups(node({ group: 'svip' }), { group: 'vip' })).toBe(true)
    expect(inUserGroups(node({ group: 'normal' }), { group: 'vip' })).toBe(false)
  })

  it.each([
    [node({ fullyLoaded: true }), { group: 'normal' }, '该节点现处于满载状态，可尝试刷新后再次选择或选用其他节点', 2500],
    [node({ group: 'svip' }), { group: 'normal', realname: true }, '该节点需要权限 SVIP 权限', 1500],
    [node({ group: 'vip;svip' }), { group: 'normal', realname: true }, '该节点需要权限 VIP 权限', 1500],
    [node({ needRealname: true }), { group: 'vip', realname: false }, '该节点需要您先完成实名认证。', 2500],
  ])('refuses %#', (n, user, text, duration) => {
    expect(refusal(n, user)).toMatchObject({ title: '无法选中 #3 hk-1', text, duration })
  })

  it('lets a node be chosen that the user may use, and skips user tests before the record loads', () => {
    expect(refusal(node({ needRealname: true }), { group: 'vip', realname: true })).toBeNull()
    expect(refusal(node({ group: 'svip', needRealname: true }), {})).toBeNull()
  })

  it('shows nodes by region through the filter and both boxes, with counts', () => {
    const list = [
      node({ id: 1, classify: 1 }),
      node({ id: 2, classify: 1, fullyLoaded: true }),
      node({ id: 3, classify: 2, group: 'svip', protocolSupport: { tcp: true, udp: false, http: true, https: false } }),
      node({ id: 4, classify: 3, bandwidth: 50 }),
      node({ id: 5, classify: 3, bandwidth: 49 }),
    ]
    const view = (o: Partial<Parameters<typeof sections>[2]>, user: object | null = { group: 'normal' }) =>
      sections(list, user, { filter: 'all', showFull: true, showNoAccess: true, ...o }).map((s) => s.nodes.map((n) => n.id))
    expect(view({})).toEqual([[1, 2], [3], [4, 5]])
    expect(view({ showFull: false, showNoAccess: false })).toEqual([[1], [], [4, 5]])
    expect(view({ filter: 'udp' })).toEqual([[1, 2], [], [4, 5]])
    expect(view({ filter: 'http' })).toEqual([[], [3], []])
    expect(view({ filter: 'bandwidth' })).toEqual([[1, 2], [3], [4]])
    expect(sections(list, null, { filter: 'all', showFull: true, showNoAccess: true }).map((s) => s.count)).toEqual([-1, -1, -1])
    expect(sections(null, { group: 'x' }, { filter: 'all', showFull: true, showNoAccess: true }).map((s) => s.count)).toEqual([-1, -1, -1])
  })

  it('tags a card in order', () => {
    const tags = nodeTags(
      node({
        bandwidth: 1024,
        bandwidthMagnification: 2,
        needRealname: true,
        fullyLoaded: true,
        status: 501,
        hostnameExt: 'x.example',
        protocolSupport: { tcp: true, udp: true, http: true, https: true },
      }),
    ).map((t) => t.text)
    expect(tags).toEqual(['1Gbps * 2', '实名', '满载', '维护', 'UDP', '扩展地址', 'HTTP(S)'])
    expect(nodeTags(node({ classify: 1, needRealname: true, bandwidth: 30 })).map((t) => t.text)).toEqual(['30Mbps', 'UDP'])
    expect(nodeTags(node({ protocolSupport: { tcp: true, udp: false, http: false, https: true } })).map((t) => t.text)).toEqual([
      '100Mbps',
      'HTTPS',
    ])
  })

  it.each([
    [200, null],
    [401, { text: '禁用', type: 'error' }],
    [500, { text: '离线', type: 'error' }],
    [501, { text: '维护', type: 'warning' }],
    [503, { text: '异常', type: 'error' }],
    [504, { text: '超时', type: 'error' }],
    [418, { text: '', type: 'error' }],
  ])('status %i', (status, tag) => expect(statusTag(status)).toEqual(tag))
})

describe('random draws', () => {
  it('names are DKZ_ and seven characters of the alphabet, rounded', () => {
    expect(randomName(sequence(0))).toBe('DKZ_AAAAAAA')
    expect(randomName(sequence(1))).toBe('DKZ_' + NAME_ALPHABET[70].repeat(7))
    expect(randomName(sequence(0.5 / 70))).toBe('DKZ_aaaaaaa')
    expect(randomName()).toMatch(/^DKZ_[A-Za-z0-9]{7}$/)
  })

  it.each([
    ['(10000,10003)', 10001],
    [' ( 10000 , 10003 ) ', 10001],
    ['(30000,30100)', null],
  ])('a node allowing %s draws within it', (allowPort, only) => {
    for (const r of [0, 0.3, 0.999999]) {
      const port = randomRemotePort(allowPort, () => r)
      if (only !== null) expect(port).toBe(only)
      else expect(port >= 30001 && port <= 30098).toBe(true)
    }
  })

  it('never draws the reserved ports and draws again', () => {
    expect(randomRemotePort('(24000,25600)', sequence(1564.5 / 1598, 0))).toBe(24001)
  })

  it.each([
    [null],
    [''],
    ['(abc)'],
    ['(100)'],
    ['(20,10)'],
    // Nothing but 80 in it.
    ['(79,82)'],
    ['(442,445)'],
  ])('falls back to the default range for %j, and ends', (allowPort) => {
    for (const r of [0, 0.5, 0.999999]) {
      const port = randomRemotePort(allowPort, () => r)
      expect(port >= 20001 && port <= 65533).toBe(true)
    }
  })

  it('ends even when every draw hits a reserved port', () => {
    expect(randomRemotePort('(25564,25568)', () => 0)).toBe(25566)
    expect(allowedRange('(1,2)')).toEqual([1, 2])
  })
})

describe('tunnel form', () => {
  const hk = node({ protocolSupport: { tcp: true, udp: true, http: true, https: true } })
  const texts = (over = {}) => ({ custom: '', domains: null as string | null, autoTls: 'false', ...over })

  it.each([
    ['https', 80, 443],
    ['https', null, 443],
    ['http', 8080, 8080],
    ['http', 443, 80],
    ['tcp', 443, 443],
  ] as const)('choosing %s with port %j gives %j', (type, port, next) => expect(portForType(type, port)).toBe(next))

  it.each([
    ['a.example,b.example', true],
    ['a.example,', true],
    [' a.example', false],
    ['a.example ', false],
    ['a.example,,', false],
  ])('domain text %j accepted: %s', (text, ok) => expect(acceptDomainText(text)).toBe(ok))

  it('names every missing field', () => {
    expect(validate(newTunnelForm(), texts(), { editing: false, node: null })).toEqual({
      node: '请选择节点',
      name: '请输入隧道名称',
      local_port: '请输入本地端口',
      remote_port: '请输入远程端口',
    })
    const web = { ...newTunnelForm(), type: 'http' as const, name: 'w', local_addr: '', local_port: -1 }
    expect(validate(web, texts(), { editing: false, node: hk })).toEqual({
      local_addr: '请输入本地地址',
      local_port: '请输入本地端口',
      domains: '请输入绑定域名',
    })
    expect(validate({ ...web, local_port: '-1' as unknown as number }, texts({ domains: 'a' }), { editing: true, node: null })).toEqual({
      local_addr: '请输入本地地址',
      local_port: '请输入本地端口',
    })
  })

  it('a valid create sends the node, the domains as JSON and 127.0.0.1 for localhost', () => {
    const form = { ...newTunnelForm(), name: 'web', local_addr: 'localhost', local_port: 80, type: 'http' as const }
    const result = submission(form, texts({ domains: 'a.example,b.example,', custom: 'x=1' }), { editing: false, node: hk })
    expect(result).toEqual({
      ok: true,
      record: { ...form, node_id: 3, local_addr: '127.0.0.1', domain_bind: '["a.example","b.example",""]', custom: 'x=1', autoTls: 'false' },
    })
  })

  it('domains typed for http still go along after switching to tcp', () => {
    const form = { ...newTunnelForm(), name: 't', local_port: 22, remote_port: 30000 }
    const result = submission(form, texts({ domains: 'a.example' }), { editing: false, node: hk })
    expect(result.ok && result.record.domain_bind).toBe('["a.example"]')
  })

  const tunnel: EditConfig = {
    id: 12,
    proxyName: 'site',
    proxyType: 'https',
    localIp: '127.0.0.1',
    localPort: 443,
    nid: 3,
    remotePort: -1,
    useCompression: true,
    useEncryption: false,
    domain: '["a.example","b.example"]',
    custom: '',
    autoTls: 'true',
    forceHttps: true,
    proxyProtocolVersion: false,
  }

  it('editing starts from the tunnel and sends its untouched auto TLS', () => {
    const { form, texts: t } = editTunnelForm(tunnel)
    expect(t).toEqual({ custom: '', domains: 'a.example,b.example', autoTls: 'true' })
    const result = submission(form, t, { editing: true, node: null })
    expect(result).toMatchObject({ ok: true, record: { proxy_id: 12, node_id: 3, autoTls: 'true', dataGzip: true, type: 'https' } })
    expect(editTunnelForm({ ...tunnel, proxyType: 'tcp', domain: 'nonsense' }).texts.domains).toBeNull()
  })

  it('the certificate option follows the search text, not the reserved words', () => {
    const typed = certOptionFor('site.pem', FIRST_CERT_OPTION)
    expect(typed).toEqual({ label: 'site.pem', value: 'site.pem' })
    expect(certOptionFor('开启', typed)).toBe(typed)
    expect(certOptionFor('', typed)).toEqual({ label: '输入证书文件名', value: 'none', disabled: true })
  })
})

describe('port picker', () => {
  const entries = portEntries({
    tcp: [
      { port: 22, pid: 1, process: 'systemd' },
      { port: 8080, pid: 300, process: 'node' },
      { port: 8080, pid: 300, process: 'node' },
      { port: 5432, pid: 77, process: 'postgres' },
      { port: 135, pid: 4, process: 'svchost.exe' },
      { port: 139, pid: 4, process: 'System Idle' },
      { port: 999, pid: null, process: null },
    ],
    udp: [{ port: 53, pid: 20, process: 'dnsmasq' }],
  })
  const ports = (o: Partial<Parameters<typeof shownPorts>[1]>) =>
    shownPorts(entries, { type: '全部', hideSystem: true, search: '', ...o }).map((e) => `${e.type}:${e.port}`)

  it('has the system-service list', () => expect([SYSTEM_SERVICES.length, SYSTEM_SERVICES.at(-1)]).toEqual([276, 'cpuhp/255']))

  it('hides system services and repeats, filters by type and search', () => {
    expect(ports({})).toEqual(['TCP:8080', 'TCP:5432', 'UDP:53'])
    expect(ports({ hideSystem: false })).toEqual(['TCP:22', 'TCP:8080', 'TCP:5432', 'TCP:135', 'TCP:139', 'TCP:999', 'UDP:53'])
    expect(ports({ type: 'UDP' })).toEqual(['UDP:53'])
    expect(ports({ search: ' POST ' })).toEqual(['TCP:5432'])
    expect(ports({ search: '77' })).toEqual(['TCP:5432'])
    expect(ports({ search: 'udp' })).toEqual(['UDP:53'])
  })
})
