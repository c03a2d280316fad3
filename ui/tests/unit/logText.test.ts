import { describe, expect, it } from 'vitest'
import { hashCode, lineKey, normalizeLine } from '@/logs/lineKey'
import { parseLogText } from '@/logs/parseLogText'
import { ANSI_PALETTE, ansiToHtml, xterm256 } from '@/logs/ansi'
import { escapeHtml, htmlToText } from '@/logs/html'
import { sanitizeLogHtml } from '@/logs/sanitize'

const ESC = '\x1b'

describe('line key', () => {
  it.each([
    ['', '0'],
    ['a', '97'],
    ['hello', '99162322'],
    ['Hello World', '-862545276'],
    // Wraps to the smallest 32-bit integer.
    ['polygenelubricants', '-2147483648'],
    // UTF-16 code units: 0x96A7 * 31 + 0x9053.
    ['隧道', '1232524'],
    // Outside the basic plane: two code units each.
    ['😀', String(0xd83d * 31 + 0xde00)],
  ])('hashCode(%j) is %s', (text, key) => expect(hashCode(text)).toBe(key))

  it('ignores colour spans and surrounding blanks', () => {
    expect(normalizeLine('  [1:02:03] [<span style="color: #2080f0">隧道 5</span>] <span style="color:#F6363F">x</span> ')).toBe(
      '[1:02:03] [隧道 5] x',
    )
    expect(lineKey('<span style="color: red">a</span>')).toBe(lineKey('a'))
    expect(lineKey('[10:00:00] a')).not.toBe(lineKey('[10:00:01] a'))
  })

  it.each([
    '  [1:02:03] [<span style="color: #2080f0">隧道 5</span>] <span style="color:#F6363F">x</span> \u3000',
    '</<span>span>a',
    '<span a',
    'a <b> c',
    '<spanx>y</span>',
    ' \t\n ',
    '',
    '&lt;span&gt; \ufeff',
  ])('the key of %j is the hash of the line without its spans, trimmed', (line) =>
    expect(lineKey(line)).toBe(hashCode(normalizeLine(line))),
  )
})

describe('parseLogText', () => {
  it.each([
    ['[12:03:04] [系统] 隧道 #12 已停止', null],
    ['[1:2:3] [<span style="color: #2080f0">隧道 12</span>] 启动 ok', '12'],
    ['[12:03:04] [隧道 link-ab_C-9] x', 'link-ab_C-9'],
    ['[12:03:04] [<span style="color: #2080f0">隧道 link-x1</span>] y', 'link-x1'],
    // No tag: the first mention of a tunnel anywhere.
    ['[12:03:04] 开始启动隧道 #77 web', '77'],
    ['something about 隧道   9 here', '9'],
    ['[12:03:04] 隧道 未知', null],
    ['[12:03:04] plain line', null],
    // A timestamp that is not hours:minutes:seconds stays, so the tag is not at the start.
    ['[12:03] [隧道 4] x', '4'],
  ])('%s → %s', (line, id) => expect(parseLogText(line).tunnelId).toBe(id))

  it('a system line is marked as such', () => {
    expect(parseLogText('[12:03:04]   [系统] a')).toEqual({ rest: '[系统] a', tunnelId: null, system: true })
  })
})

describe('ANSI colours', () => {
  it.each([
    [`${ESC}[31mred${ESC}[0m plain`, '<span style="color:#FB9FB1">red</span> plain'],
    [`${ESC}[91mbright`, '<span style="color:#F6363F">bright</span>'],
    [`${ESC}[1;32mok`, '<span style="color:#ACC267;font-weight:bold">ok</span>'],
    [`${ESC}[44mbg${ESC}[49m-`, '<span style="background-color:#6FC2EF">bg</span>-'],
    [`${ESC}[105mx`, '<span style="background-color:#F5F">x</span>'],
    // 256 colours: palette, cube, grey ramp.
    [`${ESC}[38;5;9mx`, '<span style="color:#F6363F">x</span>'],
    [`${ESC}[38;5;196mx`, '<span style="color:#ff0000">x</span>'],
    [`${ESC}[38;5;110mx`, '<span style="color:#87afd7">x</span>'],
    [`${ESC}[48;5;244mx`, '<span style="background-color:#808080">x</span>'],
    // 24-bit colour, exactly.
    [`${ESC}[38;2;1;2;255mx`, '<span style="color:#0102ff">x</span>'],
    // Inverse video uses the defaults.
    [`${ESC}[7mx`, '<span style="color:#000;background-color:#FFF">x</span>'],
    // Resets: 0, an empty SGR, 39, and "[0m" whose ESC was lost.
    [`${ESC}[33ma${ESC}[mb`, '<span style="color:#DDB26F">a</span>b'],
    [`${ESC}[33ma${ESC}[39mb`, '<span style="color:#DDB26F">a</span>b'],
    [`${ESC}[33ma[0mb`, '<span style="color:#DDB26F">a</span>b'],
    ['[0m', ''],
    // Colours do not outlive the text.
    [`${ESC}[36mopen`, '<span style="color:#12CFC0">open</span>'],
    // Other escapes go: erase, cursor moves, titles, a lone ESC.
    [`${ESC}[2K${ESC}[1;1Hx${ESC}[?25l`, 'x'],
    [`${ESC}]0;title\x07y`, 'y'],
    [`a${ESC}b`, 'ab'],
    [`a${ESC}`, 'a'],
    // Line ends become line breaks, CR LF as one.
    ['a\r\nb\nc\rd', 'a<br/>b<br/>c<br/>d'],
  ])('%j', (input, html) => expect(ansiToHtml(input)).toBe(html))

  it('has the palette and the xterm table', () => {
    expect(ANSI_PALETTE).toHaveLength(16)
    expect([xterm256(16), xterm256(231), xterm256(232), xterm256(255), xterm256(256)]).toEqual([
      '#000000',
      '#ffffff',
      '#080808',
      '#eeeeee',
      null,
    ])
  })
})

describe('log HTML', () => {
  it.each([
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['<span style="color: #2080f0">隧道 1</span>', '<span style="color: #2080f0">隧道 1</span>'],
    ['<span style="color:#FFF;background-color:#000;font-weight:bold">x</span>', '<span style="color:#FFF; background-color:#000; font-weight:bold">x</span>'],
    ['<span style="background:url(javascript:x)">x</span>', '&lt;span style="background:url(javascript:x)"&gt;x'],
    ['<span onclick="x()">y</span>', '&lt;span onclick="x()"&gt;y'],
    ['<span>a</span></span><b>b</b>', '<span>a</span>&lt;b&gt;b&lt;/b&gt;'],
    ['<span style="color: red">open', '&lt;span style="color: red"&gt;open'],
    ['<span style="color: #18A058">open', '<span style="color: #18A058">open</span>'],
    ['a<br/>b<br>c', 'a<br/>b<br/>c'],
    ['AT&T &amp; &#60; &lt;script&gt; &bogus', 'AT&amp;T &amp; &#60; &lt;script&gt; &amp;bogus'],
  ])('%j shows as %j', (line, html) => expect(sanitizeLogHtml(line)).toBe(html))

  it('escaped output survives both ways', () => {
    const raw = 'if a < b && c > d then <b>x</b>'
    expect(sanitizeLogHtml(escapeHtml(raw))).toBe(escapeHtml(raw))
    expect(htmlToText(escapeHtml(raw))).toBe(raw)
    expect(htmlToText('<span style="color:#FFF">a</span><br/>&#x4e2d;&quot;&nbsp;')).toBe('a\n中"\u00a0')
  })
})
