// @vitest-environment jsdom
// DOMPurify needs a standard DOM; happy-dom parses its work differently.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { markdownToSafeHtml, sanitizeHtml } from '@/utils/safeHtml'
import { alertToShow, announcementError, fetchAnnouncements, registrationAddress, signInPageAddress, signedInToday } from '@/views/home/homeRules'
import { endpoints } from '@/config/endpoints'

const dom = (html: string) => {
  const root = document.createElement('div')
  root.innerHTML = html
  return root
}

describe('service text made safe', () => {
  it.each([
    ['<img src="https://x.example/a.png" onerror="alert(1)">', (root: HTMLElement) => {
      expect(root.querySelector('img')?.getAttribute('onerror')).toBeNull()
    }],
    ['<p>hi</p><script>alert(1)</script>', (root: HTMLElement) => {
      expect(root.querySelector('script')).toBeNull()
      expect(root.textContent).toBe('hi')
    }],
    ['<a href="javascript:alert(1)">x</a>', (root: HTMLElement) => expect(root.querySelector('a')?.hasAttribute('href')).toBe(false)],
    ['<iframe src="https://x.example/"></iframe><object data="x"></object>', (root: HTMLElement) => expect(root.innerHTML).toBe('')],
    ['<a href="/settings">in the page</a>', (root: HTMLElement) => expect(root.querySelector('a')?.hasAttribute('href')).toBe(false)],
    ['<img src="file:///etc/passwd"><img src="x" onerror="y()">', (root: HTMLElement) => expect(root.innerHTML).toBe('')],
    ['<p style="position:fixed" onclick="x()">t</p>', (root: HTMLElement) => expect(root.innerHTML).toBe('<p>t</p>')],
    ['<form action="https://x"><input name="a"></form>', (root: HTMLElement) => expect(root.querySelector('form, input')).toBeNull()],
  ])('sanitizeHtml(%s)', (html, check) => check(dom(sanitizeHtml(html))))

  it.each(['https://pelmora.example/news', 'http://pelmora.example/', 'mailto:help@pelmora.example'])(
    'a link to %s leaves through the system browser',
    (href) => {
      const link = dom(sanitizeHtml(`<a href="${href}">x</a>`)).querySelector('a')!
      expect([link.getAttribute('href'), link.target, link.rel, link.dataset.external]).toEqual([href, '_blank', 'noopener noreferrer', 'true'])
    },
  )

  it('Markdown renders, raw HTML in it stays text, script links are not links', () => {
    const root = dom(markdownToSafeHtml('# 公告\n\n**重要** <img src=x onerror=alert(1)> [点我](javascript:alert(1)) <https://a.example/>'))
    expect(root.querySelector('h1')?.textContent).toBe('公告')
    expect(root.querySelector('strong')?.textContent).toBe('重要')
    expect(root.querySelector('img')).toBeNull()
    expect(root.textContent).toContain('<img src=x onerror=alert(1)>')
    const links = [...root.querySelectorAll('a')].map((a) => a.getAttribute('href'))
    expect(links).toEqual(['https://a.example/'])
  })

  it.each([[undefined], [null], [42], ['']])('%j renders as nothing', (value) => {
    expect(markdownToSafeHtml(value)).toBe('')
    expect(sanitizeHtml(value)).toBe('')
  })
})

describe('head alert', () => {
  it.each([
    [{ status: true, title: 'T', type: 'warning', content: '<b>x</b>' }, { type: 'warning', title: 'T', html: '<b>x</b>' }],
    [{ status: true, type: 'nonsense' }, { type: 'default', title: '', html: '' }],
    [{ status: false, title: 'T', type: 'error', content: 'x' }, null],
    [{ status: 'true', title: 'T' }, null],
    [{ title: 'T' }, null],
    [null, null],
  ])('%j', (alert, shown) => expect(alertToShow(alert, sanitizeHtml)).toEqual(shown))
})

describe('daily sign-in', () => {
  const now = new Date(2026, 4, 10, 15, 30)
  it.each([
    ['2026-05-10 00:00:00', true],
    ['2026-05-10 09:12:00', true],
    ['2026-05-09 23:59:59', false],
    [new Date(2026, 4, 10, 0, 0, 1).toISOString(), true],
    [new Date(2026, 4, 10, 0, 0, 1).getTime(), true],
    ['not a date', false],
    [null, false],
  ])('signdate %j: signed in today %s', (signdate, expected) => expect(signedInToday(signdate, now)).toBe(expected))

  it('the sign-in page carries the stored token, or only the sign-in type', () => {
    expect(signInPageAddress('a b&c')).toBe(`${endpoints.webConsole}/fastlogin?auth=a+b%26c&type=sign`)
    expect(signInPageAddress(undefined)).toBe(`${endpoints.webConsole}/?type=sign`)
    expect(registrationAddress()).toBe(`${endpoints.identityAccount}/register`)
  })
})

describe('announcements', () => {
  afterEach(() => vi.useRealTimers())
  const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status })

  it('reads the alert and the announcement from the development API host', async () => {
    const fetchImpl = vi.fn(async (_url: RequestInfo | URL, _init?: RequestInit) =>
      answer(200, { flag: true, data: { headalert: { status: true }, dkz_announce: '# hi' } }),
    )
    expect(await fetchAnnouncements(undefined, fetchImpl)).toEqual({ headalert: { status: true }, announcement: '# hi' })
    expect(fetchImpl.mock.calls[0][0]).toBe(`${endpoints.devApi}/commonQuery/get?key=help_info`)
  })

  it.each([
    ['an error status', async () => answer(500, {}), '获取公告失败: HTTP 500'],
    ['a body that is not JSON', async () => new Response('<html>', { status: 200 }), '获取公告失败: 服务应答格式错误'],
    // The same failure in Chromium's and in WebKitGTK's words.
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), '获取公告失败: CORS限制或网络问题'],
    ['a network failure in WebKit', async () => Promise.reject(new TypeError('Load failed')), '获取公告失败: CORS限制或网络问题'],
  ])('%s fails with the message the view shows', async (_what, fetchImpl, text) => {
    const failure = await fetchAnnouncements(undefined, fetchImpl as typeof fetch).catch((e) => e)
    expect(announcementError(failure)).toMatch(text)
  })

  it('a view that is left aborts its request', async () => {
    const left = new AbortController()
    const fetchImpl = (_url: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))))
    const pending = fetchAnnouncements(left.signal, fetchImpl as typeof fetch)
    left.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
  })

  it('an answer that never comes is given up after ten seconds', async () => {
    vi.useFakeTimers()
    let seen: AbortSignal | undefined
    const fetchImpl = (_url: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => {
        seen = init?.signal ?? undefined
        seen?.addEventListener('abort', () => reject(new DOMException('signal is aborted without reason', 'AbortError')))
      })
    const pending = fetchAnnouncements(undefined, fetchImpl as typeof fetch).catch((e) => e)
    await vi.advanceTimersByTimeAsync(9_999)
    expect(seen?.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(announcementError(await pending)).toBe('获取公告失败: 请求超时')
  })
})
