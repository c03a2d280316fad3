import { beforeEach, describe, expect, it } from 'vitest'
import {
  failureOfLine,
  isSuccessLine,
  linkForLog,
  loginRoute,
  parseLink,
  quickStartNeedsConfirmation,
  quickStartOf,
} from '@/links/links'
import { linkDigest } from '@/links/linkDigest'
import { claimLoginLink, scrubProcessedUrls } from '@/links/processedUrls'

describe('link parsing', () => {
  it.each([
    ['pelmora://login?code=abc', 'login', { code: 'abc' }],
    ['PELMORA://login/?code=a%20b', 'login', { code: 'a b' }],
    ['pelmora://start_proxy?user=t&proxy=12&remote=a.example:1&name=%E7%BD%91', 'start_proxy', { user: 't', proxy: '12', name: '网' }],
    ['pelmora://start_proxy/extra?proxy=1', 'start_proxy', { proxy: '1' }],
    ['pelmora:login?code=x', 'login', { code: 'x' }],
    ['pelmora://other', 'other', {}],
  ])('%s is the action %s', (text, action, params) => {
    const link = parseLink(text)!
    expect(link.action).toBe(action)
    for (const [key, value] of Object.entries(params)) expect(link.params.get(key)).toBe(value)
  })

  it.each([['https://login?code=1'], ['pelmora://'], ['pelmora://?code=1'], ['not a url'], [''], [42], [null]])(
    '%j is ignored',
    (text) => expect(parseLink(text)).toBeNull(),
  )

  const params = (query: string) => new URLSearchParams(query)
  it.each([
    ['user=tok&proxy=12&remote=a.example:1&name=web', { user: 'tok', proxy: '12', remote: 'a.example:1', name: 'web' }],
    ['user=tok&proxy=link-a_B9&remote=r&name=n', { user: 'tok', proxy: 'link-a_B9', remote: 'r', name: 'n' }],
    ['user=&proxy=12&remote=r&name=n', null],
    ['proxy=12&remote=r&name=n', null],
    ['user=t&proxy=12&remote=r', null],
    ['user=t&proxy=1%2F..&remote=r&name=n', null],
    ['user=t&proxy=1 2&remote=r&name=n', null],
    ['user=t&proxy=%3Cb%3E&remote=r&name=n', null],
  ])('quick start %s', (query, expected) => expect(quickStartOf(params(query))).toEqual(expected))
})

describe('confirmation', () => {
  it.each([
    ['tok', 'tok', false],
    ['tok', 'other', true],
    ['tok', '', true],
    ['tok', undefined, true],
    ['tok', null, true],
  ])('link user %j, signed-in token %j: asks %s', (user, token, asks) => {
    expect(quickStartNeedsConfirmation(user, token)).toBe(asks)
  })
})

describe('log text and routes', () => {
  it.each([
    ['pelmora://start_proxy?user=secret&proxy=1', 'pelmora://start_proxy?user=***&proxy=1'],
    ['pelmora://start_proxy?proxy=1&USER=secret#x', 'pelmora://start_proxy?proxy=1&USER=***#x'],
    ['pelmora://login?code=c', 'pelmora://login?code=c'],
  ])('%s is logged as %s', (link, logged) => expect(linkForLog(link)).toBe(logged))

  it('encodes the login code', () => {
    expect(loginRoute('a&b=c d')).toBe('/oauth_callback?code=a%26b%3Dc%20d')
  })

  it.each([
    ['start proxy success', true],
    ['[I] [web] START ok, SUCCESS', true],
    ['隧道 web 启动成功', true],
    ['login to server success, get run id', false],
    ['[web] Success for proxy web', true],
    ['proxy web start error', false],
  ])('%j reports success: %s', (line, success) => expect(isSuccessLine(line)).toBe(success))

  it.each([
    ['隧道启动失败: 端口被占用', '端口被占用'],
    ['启动失败:   reason here', 'reason here'],
    ['启动失败', '启动失败'],
    ['all fine', null],
  ])('%j fails with %j', (line, failure) => expect(failureOfLine(line)).toBe(failure))
})

describe('processed login links', () => {
  beforeEach(() => localStorage.clear())
  it('handles a link once, again after ten others, and keeps the digests of the last ten', async () => {
    expect(await claimLoginLink('pelmora://login?code=0')).toBe(true)
    expect(await claimLoginLink('pelmora://login?code=0')).toBe(false)
    for (let i = 1; i <= 10; i++) expect(await claimLoginLink(`pelmora://login?code=${i}`)).toBe(true)
    const kept = JSON.parse(localStorage.getItem('processedUrls')!)
    expect(kept).toHaveLength(10)
    expect(kept[0]).toBe(await linkDigest('pelmora://login?code=1'))
    expect(await claimLoginLink('pelmora://login?code=0')).toBe(true)
  })
  it('absorbs an overlapping claim of the same link', async () => {
    expect(await Promise.all([claimLoginLink('pelmora://login?code=9'), claimLoginLink('pelmora://login?code=9')])).toEqual([
      true,
      false,
    ])
  })
  it('reads a damaged list as empty, and drops whole links an older page kept', async () => {
    localStorage.setItem('processedUrls', '{"no":1}')
    expect(await claimLoginLink('pelmora://login?code=1')).toBe(true)
    expect(JSON.parse(localStorage.getItem('processedUrls')!)).toEqual([await linkDigest('pelmora://login?code=1')])
    localStorage.setItem('processedUrls', JSON.stringify(['pelmora://login?code=old', await linkDigest('x')]))
    scrubProcessedUrls()
    expect(JSON.parse(localStorage.getItem('processedUrls')!)).toEqual([await linkDigest('x')])
  })
})
