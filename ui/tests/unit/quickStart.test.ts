import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handleLink, type LinkDeps } from '@/links/linkHandler'
import { clearLoginPending, markLoginPending } from '@/links/loginPending'
import { LogService } from '@/logs/logService'
import { MASK } from '@/logs/secrets'
import { FEEDBACK_WARNING } from '@/tunnels/errorText'
import { NativeSimulator } from '../sim/nativeSimulator'

const ESC = '\x1b'
let sim: NativeSimulator
// The page's log service: a quick start reads the tunnel's lines through it.
let service: LogService

beforeEach(() => {
  localStorage.clear()
  clearLoginPending()
  sim = new NativeSimulator().install()
  sim.answer('check_frpc_status', false)
  service = new LogService()
  for (const level of ['log', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(() => {
  service.dispose()
  sim.uninstall()
})

const link = (user = 'own-token', proxy = '12') =>
  `pelmora://start_proxy?user=${user}&proxy=${proxy}&remote=${encodeURIComponent('n.example:20012\nb.example')}&name=web`

function setup(over: Partial<LinkDeps> = {}) {
  const shown: string[] = []
  const started: string[] = []
  const asked: string[] = []
  const paths: string[] = []
  const hidden: string[] = []
  const log = (kind: string) => (text: string) => void shown.push(`${kind} ${text}`)
  const deps: LinkDeps = {
    ui: {
      success: log('success'),
      info: log('info'),
      warning: log('warning'),
      error: log('error'),
      started: (title, remote) => void shown.push(`notice ${title} | ${remote}`),
      failed: (title, content) => void shown.push(`failed ${title} | ${content}`),
      desktop: (title, body) => void shown.push(`desktop ${title} | ${body}`),
      copy: async (text) => void shown.push(`copy ${text}`),
      confirm: async (start) => {
        asked.push(`${start.proxy} ${start.name} ${start.remote}`)
        return true
      },
    },
    logs: service,
    signedInToken: async () => 'own-token',
    askNotificationPermission: async () => {},
    started: (id) => void started.push(id),
    hideToken: (token) => {
      hidden.push(token)
      service.secrets.add(token)
    },
    raiseWindow: async () => void shown.push('raised'),
    navigate: (path) => void paths.push(path),
    timeoutMs: 40,
    ...over,
  }
  return { deps, shown, started, asked, paths, hidden }
}

const logLine = async (message: string, id = '12') => {
  await vi.waitFor(() => expect(sim.listenerCount(`frpc-log-${id}`)).toBe(1))
  await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance').length + sim.callsOf('check_frpc_status').length).toBeGreaterThan(0))
  await sim.fire(`frpc-log-${id}`, { message })
}

describe('quick-start links', () => {
  it("starts the signed-in user's own tunnel without asking, on its success line", async () => {
    const t = setup({ timeoutMs: 5000 })
    const handled = handleLink(link(), t.deps)
    await vi.waitFor(() => expect(sim.callsOf('start_frpc_instance')).toHaveLength(1))
    expect(sim.callsOf('start_frpc_instance')[0].args).toEqual({
      id: '12',
      tunnelId: '12',
      token: 'own-token',
      name: 'web',
      remote: 'n.example:20012\nb.example',
    })
    await sim.fire('frpc-log-12', { message: '[web] start proxy success' })
    await handled
    vi.useFakeTimers()
    vi.advanceTimersByTime(1000)
    vi.useRealTimers()
    expect(t.asked).toEqual([])
    expect(t.hidden).toEqual(['own-token'])
    expect(t.started).toEqual(['12'])
    expect(t.shown.slice(0, 5)).toEqual([
      'raised',
      'notice 隧道 #12 web 启动成功 | n.example:20012\nb.example',
      'copy n.example:20012',
      'desktop 隧道 #12 web 启动成功 | 链接地址已复制到剪贴板：n.example:20012',
      'success 通过快速启动隧道成功',
    ])
    const events = sim.callsOf('emit_event').map((call) => call.args.payload)
    expect(events).toEqual([{ type: 'start', tunnelId: '12', tunnelName: 'web' }])
    // The outcome is known: later lines are the log's alone.
    await sim.fire('frpc-log-12', { message: '隧道启动失败: later' })
    expect(t.shown.join('\n')).not.toContain('later')
  })

  it.each([
    ['someone-else', 'own-token'],
    ['own-token', undefined],
  ])('asks before a link of %s starts anything (signed in: %s)', async (user, token) => {
    let answer = false
    const t = setup({
      timeoutMs: 5000,
      signedInToken: async () => token,
      ui: { ...setup().deps.ui, confirm: async () => answer },
    })
    await handleLink(link(user), t.deps)
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(0)
    expect(sim.callsOf('emit_event')).toHaveLength(0)
    answer = true
    const handled = handleLink(link(user), t.deps)
    await logLine('隧道 web 启动成功')
    await handled
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(1)
  })

  it('absorbs an overlapping handling of the same link', async () => {
    const t = setup({ timeoutMs: 5000 })
    const first = handleLink(link('someone-else'), t.deps)
    const second = handleLink(link('someone-else'), t.deps)
    await second
    await logLine('start proxy success')
    await first
    expect(t.asked).toHaveLength(1)
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(1)
  })

  it('shows a failure line with the tokens masked, also one that a colour code splits', async () => {
    const t = setup({ timeoutMs: 5000, signedInToken: async () => 'svc-token-0001' })
    const handled = handleLink(link('svc-token-0001'), t.deps)
    await logLine(`[E] 隧道启动失败: bad user svc-tok${ESC}[0men-0001 (${ESC}[31msvc-token-0001${ESC}[0m)`)
    await handled
    const reason = `bad user ${MASK} (${MASK})`
    expect(t.shown.slice(1)).toEqual([
      `failed 隧道 #12 web 启动失败 | ${reason}`,
      `desktop 隧道 #12 web 启动失败 | ${reason}`,
      `error 启动隧道失败: ${reason}`,
    ])
    const logged = service.book.linesOf('12').join('\n')
    expect(logged).toContain(`bad user ${MASK}`)
    expect(logged).not.toMatch(/svc-tok|en-0001/)
  })

  it('fails at once on a "启动失败:" line, with its reason', async () => {
    const t = setup({ timeoutMs: 5000 })
    const handled = handleLink(link(), t.deps)
    await logLine('[E] 隧道启动失败:  端口 20012 已被占用')
    await handled
    expect(t.shown).toEqual([
      'raised',
      'failed 隧道 #12 web 启动失败 | 端口 20012 已被占用',
      'desktop 隧道 #12 web 启动失败 | 端口 20012 已被占用',
      'error 启动隧道失败: 端口 20012 已被占用',
    ])
    expect(t.started).toEqual([])
  })

  it.each([
    [true, [], '进程已运行但未收到日志事件，启动结果未知'],
    [false, [`warning ${FEEDBACK_WARNING}`], '启动超时，请检查日志。'],
  ])('ends after the time limit; already running: %s', async (running, warning, message) => {
    sim.answer('check_frpc_status', running)
    const t = setup()
    await handleLink(link(), t.deps)
    expect(sim.callsOf('start_frpc_instance')).toHaveLength(running ? 0 : 1)
    expect(t.shown.slice(1)).toEqual([
      ...warning,
      `failed 隧道 #12 web 启动失败 | ${message}`,
      `desktop 隧道 #12 web 启动失败 | ${message}`,
      `error 启动隧道失败: ${message}`,
    ])
  })

  it('takes a failing command as the outcome', async () => {
    sim.fail('start_frpc_instance', 'frpc 程序不存在，请先下载')
    const t = setup({ timeoutMs: 5000 })
    await handleLink(link(), t.deps)
    expect(t.shown.at(-1)).toBe('error 启动隧道失败: frpc 程序不存在，请先下载')
  })

  it.each([
    ['pelmora://start_proxy?user=t&proxy=12&remote=r'],
    ['pelmora://start_proxy?user=t&proxy=..%2F1&remote=r&name=n'],
  ])('refuses a malformed link %s', async (text) => {
    const t = setup()
    await handleLink(text, t.deps)
    expect(t.shown).toEqual(['raised', 'desktop 快速启动链接格式错误 | 请检查链接格式是否正确'])
    expect(sim.calls).toEqual([])
  })
})

describe('other links', () => {
  it("raises the window for an unknown action and says so; ignores other schemes and the OAuth login's own links", async () => {
    const t = setup()
    await handleLink('pelmora://open_door?x=1', t.deps)
    await handleLink('https://example.com/', t.deps)
    // The account section's OAuth login takes these itself.
    expect(await handleLink('pelmora://oauth_callback?code=c-1', t.deps)).toBe('ignored')
    expect(t.shown).toEqual(['raised', 'error 错误:未知链接操作'])
    expect(t.paths).toEqual([])
  })

  it('keeps only the digest of a login link used, and nothing of one refused', async () => {
    const forged = 'pelmora://login?code=forged-code-7&state=not-ours'
    const text = 'pelmora://login?code=secret-code-42&state=s-digest'
    const t = setup()
    markLoginPending('s-digest')
    expect(await handleLink(forged, t.deps)).toBe('done')
    expect(JSON.parse(localStorage.getItem('processedUrls') ?? '[]')).toEqual([])

    expect(await handleLink(text, t.deps)).toBe('done')
    const kept = localStorage.getItem('processedUrls')!
    expect(kept).not.toContain('secret-code-42')
    expect(JSON.parse(kept)).toEqual([expect.stringMatching(/^[0-9a-f]{64}$/)])
    expect(await handleLink(text, t.deps)).toBe('ignored')
    expect(t.paths).toEqual(['/oauth_callback?code=secret-code-42'])
  })

  it('leaves a signed-in page alone on a login link of no login of its own: the callback page\'s link after the login', async () => {
    localStorage.setItem('authorization', JSON.stringify({ value: 'signed-in-token', expires: Date.now() + 1e6 }))
    const t = setup()
    expect(await handleLink('pelmora://login?code=from-the-callback-page', t.deps)).toBe('ignored')
    expect(t.shown).toEqual([])
    expect(t.paths).toEqual([])
  })

  it('goes to the login view only with the pending login\'s state, once; refuses any other login link', async () => {
    const t = setup()
    const refused = 'error 登录失败：登录链接无效或已过期'
    await handleLink('pelmora://login?code=early&state=s-1', t.deps)
    markLoginPending('s-1')
    for (const link of ['pelmora://login?code=x', 'pelmora://login?code=x&state=', 'pelmora://login?code=x&state=s-2', 'pelmora://login?code=x&state=S-1'])
      await handleLink(link, t.deps)
    expect(t.paths).toEqual([])
    expect(t.shown).toEqual(Array(5).fill(refused))

    t.shown.length = 0
    await handleLink('pelmora://login?code=a%26b&state=s-1', t.deps)
    await handleLink('pelmora://login?code=again&state=s-1', t.deps)
    expect(t.paths).toEqual(['/oauth_callback?code=a%26b'])
    expect(t.asked).toEqual([])
    expect(t.shown).toEqual(['raised', 'success 获取到登录码', refused])

    clearLoginPending()
    markLoginPending('s-3', Date.now() - 11 * 60_000)
    await handleLink('pelmora://login?code=late&state=s-3', t.deps)
    expect(t.paths).toHaveLength(1)
  })

  it('says so for a login link without a code', async () => {
    const t = setup()
    markLoginPending('s-4')
    await handleLink('pelmora://login?state=s-4', t.deps)
    expect(t.shown).toEqual(['raised', 'error 登录失败：未获取到 token'])
  })
})
