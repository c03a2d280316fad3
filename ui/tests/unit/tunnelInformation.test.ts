import { describe, expect, it } from 'vitest'
import type { TunnelRecord } from '@/tunnels/entries'
import { boundDomains, tunnelInformation } from '@/tunnels/information'

const record = (over: Partial<TunnelRecord>): TunnelRecord => ({
  id: 12,
  proxyName: 'web',
  proxyType: 'tcp',
  friendlyNode: '上海',
  localIp: '127.0.0.1',
  localPort: 80,
  nid: 3,
  connectAddress: 'n.example:20012',
  remotePort: 20012,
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
  ...over,
})

// One text per row: label, then each line's pieces, copy buttons in brackets.
const outline = (over: Partial<TunnelRecord>) => {
  const info = tunnelInformation(record(over))
  return [
    info.summary.map((item) => `${item.label}=${item.value}`).join(' | '),
    ...info.rows.map(
      (row) =>
        `${row.label}${row.note ?? ''}: ` +
        row.lines.map((line) => line.map((p) => (p.copy !== undefined ? `[${p.text}|${p.copy}|${p.tooltip}]` : p.text)).join('')).join(' / '),
    ),
  ]
}

describe('tunnel details', () => {
  it.each<[string, Partial<TunnelRecord>, string[]]>([
    [
      'a port tunnel with its CNAME and port',
      { nodeHostname: 'sh.cname.example' },
      [
        'ID=12 | 映射对象=TCP 127.0.0.1:80 | 节点= #3 上海',
        '链接地址: [n.example:20012|n.example:20012|点击复制链接] / [sh.cname.example (CNAME) |sh.cname.example|点击复制CNAME地址] 远程端口: 20012',
      ],
    ],
    [
      'a udp tunnel without remote port',
      { proxyType: 'udp', remotePort: -1 },
      ['ID=12 | 映射对象=UDP 127.0.0.1:80 | 节点= #3 上海', '链接地址: [n.example:20012|n.example:20012|点击复制链接]'],
    ],
    [
      'an http tunnel without domains on port 8080',
      { proxyType: 'http', connectAddress: 'web.example', remotePort: 8080, domain: '' },
      [
        'ID=12 | 映射对象=HTTP 127.0.0.1:80 | 节点= #3 上海 | 远程端口=8080',
        '链接地址: [web.example|web.example|点击复制链接] / [web.example:8080|web.example:8080|点击复制带端口的链接]',
      ],
    ],
    [
      'an https tunnel on 443 with domains, CNAME and extension addresses',
      {
        proxyType: 'https',
        remotePort: 443,
        domain: '["a.example","b.example"]',
        nodeHostname: 'c.example',
        extAddress: ['1.2.3.4:443'],
      },
      [
        'ID=12 | 映射对象=HTTPS 127.0.0.1:80 | 节点= #3 上海 | 远程端口=443',
        '绑定域名: [a.example|a.example|点击复制域名] / [b.example|b.example|点击复制域名]',
        'CNAME地址: [c.example|c.example|点击复制CNAME地址]',
        '扩展地址 (如果您不知道这是什么意思, 请忽略它) : [1.2.3.4:443|1.2.3.4:443|点击复制扩展地址]',
      ],
    ],
    [
      'an http tunnel with a domain on port 8080',
      { proxyType: 'http', remotePort: 8080, domain: '["a.example"]' },
      [
        'ID=12 | 映射对象=HTTP 127.0.0.1:80 | 节点= #3 上海 | 远程端口=8080',
        '绑定域名: [a.example|a.example|点击复制域名][a.example:8080|a.example:8080|点击复制带端口的域名]',
      ],
    ],
  ])('%s', (_name, over, expected) => expect(outline(over)).toEqual(expected))

  it.each([
    ['["a","b"]', ['a', 'b']],
    ['a.example', []],
    ['{"a":1}', []],
    ['', []],
  ])('domain text %j lists %j', (text, domains) => expect(boundDomains(text)).toEqual(domains))
})
