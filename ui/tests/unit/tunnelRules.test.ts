import { describe, expect, it } from 'vitest'
import { canRun, firstLine, remoteAddress, switchTooltip, toEntries, toEntry, toRecord, typeTag, type ServiceTunnel, type TunnelEntry } from '@/tunnels/entries'
import { filterEntries, type TypeFilter } from '@/tunnels/filter'

const service = (over: Partial<ServiceTunnel>): ServiceTunnel => ({
  id: 1,
  proxyName: 'web',
  proxyType: 'tcp',
  friendlyNode: '上海',
  nid: 3,
  localIp: '127.0.0.1',
  localPort: 8080,
  connectAddress: 'sh.node.example',
  remotePort: 20000,
  status: true,
  online: false,
  ...over,
})

describe('remote address', () => {
  it.each([
    ['tcp', 'sh.node.example', 20000, 'sh.node.example:20000'],
    ['udp', 'sh.node.example', 30001, 'sh.node.example:30001'],
    ['tcp', 'sh.node.example:20000', 20000, 'sh.node.example:20000'],
    ['TCP', '[2001:db8::1]:7000', 7000, '[2001:db8::1]:7000'],
    ['http', 'web.example.com', 80, 'web.example.com'],
    ['HTTPS', 'web.example.com', 443, 'web.example.com'],
    ['tcp', 'sh.node.example', undefined, 'sh.node.example'],
    ['tcp', 'sh.node.example', null, 'sh.node.example'],
  ])('%s %s with port %s gives %s', (type, address, port, expected) => {
    expect(remoteAddress(type, address, port)).toBe(expected)
  })
})

describe('entries', () => {
  it('maps the service fields and sorts by id', () => {
    const entries = toEntries([service({ id: 9, proxyName: 'b' }), null, service({ id: 2, proxyName: 'a', online: true })])
    expect(entries.map((entry) => entry.id)).toEqual([2, 9])
    expect(entries[0]).toMatchObject({
      name: 'a',
      type: 'tcp',
      node: '上海',
      nodeId: 3,
      local: '127.0.0.1:8080',
      remote: 'sh.node.example:20000',
      status: 'stopped',
      apiStatus: true,
      apiOnline: true,
    })
    expect(toEntries(undefined)).toEqual([])
  })

  it('rebuilds the service record with its defaults, as plain JSON', () => {
    const bare = toRecord(toEntry(service({ localIp: '::1', localPort: 3000, remotePort: 0, domain: '', extAddress: [] })))
    expect(bare).toEqual({
      id: 1,
      proxyName: 'web',
      proxyType: 'tcp',
      friendlyNode: '上海',
      localIp: '::1',
      localPort: 3000,
      nid: 3,
      connectAddress: 'sh.node.example:0',
      remotePort: -1,
      status: true,
      online: false,
      useCompression: false,
      useEncryption: false,
      domain: '[]',
      custom: '',
      autoTls: 'false',
      forceHttps: false,
      proxyProtocolVersion: false,
      extAddress: [],
      nodeHostname: '',
      lastLogin: 0,
      lastupdate: 0,
    })
    expect(JSON.parse(JSON.stringify(bare))).toEqual(bare)

    const full = toRecord(
      toEntry(
        service({
          proxyType: 'https',
          useCompression: true,
          domain: '["a.example"]',
          custom: 'x=1',
          autoTls: 'true',
          forceHttps: true,
          proxyProtocolVersion: 'v2',
          extAddress: ['1.2.3.4:5'],
          nodeHostname: 'cname.example',
        }),
      ),
    )
    expect(full).toMatchObject({
      remotePort: 20000,
      useCompression: true,
      domain: '["a.example"]',
      custom: 'x=1',
      autoTls: 'true',
      forceHttps: true,
      proxyProtocolVersion: 'v2',
      extAddress: ['1.2.3.4:5'],
      nodeHostname: 'cname.example',
    })
  })
})

describe('run switch', () => {
  const entry = (status: TunnelEntry['status'], apiStatus: boolean, apiOnline: boolean) =>
    ({ ...toEntry(service({})), status, apiStatus, apiOnline }) as TunnelEntry
  it.each([
    ['stopped', true, false, true, ''],
    ['running', true, true, true, ''],
    ['running', false, false, true, ''],
    ['stopped', true, true, false, '隧道已在其它地方启动'],
    ['stopped', false, false, false, '隧道已被禁用'],
    ['stopped', false, true, false, '隧道已被禁用'],
    ['starting', true, true, false, '隧道已在其它地方启动'],
  ] as const)('%s, enabled %s, online %s: runnable %s', (status, apiStatus, apiOnline, runnable, tooltip) => {
    expect(canRun(entry(status, apiStatus, apiOnline))).toBe(runnable)
    expect(switchTooltip(entry(status, apiStatus, apiOnline))).toBe(tooltip)
  })

  it.each([
    ['tcp', 'success'],
    ['UDP', 'warning'],
    ['http', 'info'],
    ['https', 'primary'],
    ['stcp', 'default'],
  ])('tag colour of %s is %s', (type, tag) => expect(typeTag(type)).toBe(tag))
})

describe('first line of an address', () => {
  it.each([
    ['a.example:1', 'a.example:1'],
    ['\n  a.example:1  \nb.example:2', 'a.example:1'],
    ['\r\n\r\nx\r\ny', 'x'],
    ['  \n ', '  \n '],
  ])('%j copies %j', (remote, line) => expect(firstLine(remote)).toBe(line))
})

describe('filter and search', () => {
  const entries = toEntries([
    service({ id: 1, proxyName: 'Web80', proxyType: 'tcp', localPort: 3000, connectAddress: 'a.example', remotePort: 10000 }),
    service({ id: 2, proxyName: 'game', proxyType: 'udp', localPort: 80, connectAddress: 'b.example', remotePort: 20000 }),
    service({ id: 3, proxyName: 'ssh', proxyType: 'tcp', localPort: 22, connectAddress: 'c.example', remotePort: 80 }),
    service({ id: 80, proxyName: 'id', proxyType: 'tcp', localPort: 5000, connectAddress: 'd.example', remotePort: 5001 }),
    service({ id: 5, proxyName: 'site', proxyType: 'http', localPort: 8000, connectAddress: 'site.example.com', remotePort: 80 }),
    service({ id: 6, proxyName: 'db', proxyType: 'TCP', localIp: '::1', localPort: 5432, connectAddress: 'e.example', remotePort: 15432 }),
    service({ id: 7, proxyName: 'web2', proxyType: 'https', localPort: 8443, connectAddress: 'f.example:8443', remotePort: null }),
  ])
  it.each<[TypeFilter, string, number[]]>([
    ['all', '', [1, 2, 3, 5, 6, 7, 80]],
    ['tcp', '  ', [1, 3, 6, 80]],
    ['udp', '', [2]],
    ['tcp', '80', [1, 3, 80]],
    ['all', '080', [2, 3, 5]],
    ['all', 'WEB', [1, 7]],
    ['all', 'b.example', [2]],
    ['all', '::1', [6]],
    ['tcp', '5432', [6]],
    ['all', '8443', [7]],
    ['all', '08443', [7]],
    ['udp', 'ssh', []],
    ['all', 'nothing', []],
  ])('%s with %j shows %j', (type, search, ids) => {
    expect(filterEntries(entries, search, type).map((entry) => entry.id)).toEqual(ids)
  })
})
