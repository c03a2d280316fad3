// @vitest-environment jsdom
// DOMPurify needs a standard DOM; happy-dom parses its work differently.
import { describe, expect, it, vi } from 'vitest'
import { useFrameFixture } from '../sim/frameMount'

// Whether the page has loaded the renderer of the service's text.
const renderer = vi.hoisted(() => ({ loaded: false }))
vi.mock('@/utils/safeHtml', async (original) => {
  renderer.loaded = true
  return await original()
})

// Signed in, so the frame keeps Home rather than sending the user to sign in.
const RECORD = { token: 'svc', username: 'alice', id: 7, email: 'a@example.com', used: 1, proxies: 5, realname: true }
const frame = useFrameFixture((sim) => {
  localStorage.setItem('authorization', JSON.stringify({ value: 'tok', expires: Date.now() + 60_000 }))
  sim
    .answer('get_dkz_version', '0.9.1')
    .answer('check_frpc_status', false)
    .answer('proxy_api', (args: Record<string, unknown>) => ({
      data: { flag: true, msg: '', data: args.url === 'getUserInfo' ? RECORD : {} },
      headers: {},
    }))
})

const ANNOUNCEMENTS = {
  flag: true,
  msg: '',
  data: {
    headalert: { status: true, title: '维护通知', type: 'warning', content: '<b>今晚</b><img src=x onerror="window.__pwned=1">' },
    dkz_announce: '## 公告\n\n<script>window.__pwned=2</script>',
  },
}

// The announcements' answer, held until the test lets it go; any other
// request of the page (the frame's own checks) is answered 404 at once.
function heldAnnouncements() {
  let answer!: (response: Response) => void
  let fail!: (failure: unknown) => void
  vi.spyOn(globalThis, 'fetch').mockImplementation((address) => {
    if (!String(address instanceof Request ? address.url : address).includes('help_info'))
      return Promise.resolve(new Response('', { status: 404 }))
    return new Promise<Response>((resolve, reject) => {
      answer = resolve
      fail = reject
    })
  })
  return {
    answer: () => answer(new Response(JSON.stringify(ANNOUNCEMENTS), { headers: { 'Content-Type': 'application/json' } })),
    fail: () => fail(new TypeError('Failed to fetch')),
  }
}

const announcementCard = () => document.querySelector('.home-announcement')!

describe('Home draws before the service text renderer loads', () => {
  // First: the page's modules load once for the file.
  it('announcements that fail leave the renderer unloaded and the placeholder shown', async () => {
    const held = heldAnnouncements()
    await frame.mount('/home')
    held.fail()
    await vi.waitFor(() => expect(document.body.textContent).toContain('获取公告失败: '))
    expect(announcementCard().textContent).toContain('加载中...')
    expect(document.querySelector('.home-alert')).toBeNull()
    expect(renderer.loaded).toBe(false)
  })

  it('the renderer loads with the announcements; until then the text shows plain', async () => {
    const held = heldAnnouncements()
    await frame.mount('/home')
    expect(document.querySelector('.home-greeting h1')?.textContent).toBe('欢迎回来')
    expect(announcementCard().textContent).toContain('加载中...')
    expect(renderer.loaded).toBe(false)

    held.answer()
    await vi.waitFor(() => expect(announcementCard().querySelector('h2')?.textContent).toBe('公告'))
    expect(renderer.loaded).toBe(true)
    expect(announcementCard().querySelector('script')).toBeNull()
    const alert = document.querySelector('.home-alert')!
    expect(alert.textContent).toContain('维护通知')
    expect(alert.querySelector('b')?.textContent).toBe('今晚')
    expect(alert.querySelector('img')).toBeNull()
  })
})
