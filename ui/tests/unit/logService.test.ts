import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LogBook, ALL, HARD_LOG_LIMIT, MAX_LOG_CHARS, MAX_LOG_COUNT } from '@/logs/logBook'
import { LogService } from '@/logs/logService'
import { lineKey } from '@/logs/lineKey'
import { STORED_CHARS, writeStoredLogs } from '@/logs/storedLogs'
import { MASK } from '@/logs/secrets'
import { NativeSimulator } from '../sim/nativeSimulator'

const ESC = '\x1b'
const at = (h: number, m: number, s: number) => vi.setSystemTime(new Date(2024, 4, 6, h, m, s))
const tick = (ms = 20) => vi.advanceTimersByTimeAsync(ms)

let sim: NativeSimulator
beforeEach(() => {
  vi.useFakeTimers()
  at(10, 0, 0)
  localStorage.clear()
  sim = new NativeSimulator().install()
})
const services: LogService[] = []
afterEach(() => {
  services.splice(0).forEach((service) => service.dispose())
  sim.uninstall()
  vi.useRealTimers()
})

const started = async (service = new LogService()) => {
  services.push(service)
  const ok = service.initialize()
  await tick(0)
  expect(await ok).toBe(true)
  await tick(20)
  return service
}
// Native events come after the current task, as from the shell.
const fire = async (event: string, payload?: unknown) => {
  const delivered = sim.fire(event, payload)
  await tick(0)
  await delivered
}
const lines = (service: LogService, id = ALL) => service.book.linesOf(id)

describe('log book', () => {
  it('drops a repeated line but stores start lines again, in their old place', () => {
    const book = new LogBook()
    expect(book.add('[10:00:00] [隧道 1] a')).toBe(true)
    expect(book.add('[10:00:00] [隧道 1] a')).toBe(false)
    book.add('[10:00:00] [隧道 1] start proxy')
    book.add('[10:00:00] [隧道 1] b')
    expect(book.add('[10:00:00] [<span style="color: #2080f0">隧道 1</span>] start proxy')).toBe(true)
    expect(book.linesOf('1')).toEqual([
      '[10:00:00] [隧道 1] a',
      '[10:00:00] [<span style="color: #2080f0">隧道 1</span>] start proxy',
      '[10:00:00] [隧道 1] b',
    ])
  })

  it('prunes each set to its newest 500 only above the limit', () => {
    const book = new LogBook()
    for (let i = 0; i < MAX_LOG_COUNT; i++) book.add(`[10:00:00] [隧道 3] line ${i}`)
    book.add('[10:00:00] [系统] other')
    expect(book.prune()).toBe(true)
    expect(book.linesOf('3')).toHaveLength(500)
    expect(book.linesOf('3')[0]).toBe(`[10:00:00] [隧道 3] line ${MAX_LOG_COUNT - 500}`)
    // The system line is among the newest 500 of "all".
    expect(book.store.size).toBe(501)
    expect(book.prune()).toBe(false)
  })

  // Lines "[10:00:00] [隧道 <id>] <n>" padded with dots to `length`.
  const padded = (n: number, length: number, id = '1') => {
    const head = `[10:00:00] [隧道 ${id}] ${n} `
    return head + '.'.repeat(Math.max(0, length - head.length))
  }
  it.each([
    // [case, bound, lines as [number, length], numbers kept]
    ['usual lines stay under the bound', 1000, [[0, 100], [1, 100], [2, 100]], [0, 1, 2]],
    ['the oldest lines go past it', 1000, [[0, 400], [1, 400], [2, 400], [3, 100]], [1, 2, 3]],
    ['one long line takes the place of many', 1000, [[0, 100], [1, 100], [2, 100], [3, 950]], [3]],
    ['the newest line stays however long', 1000, [[0, 100], [1, 5000]], [1]],
  ] as const)('holds at most a bound of characters: %s', (_, bound, added, kept) => {
    const book = new LogBook(bound)
    for (const [n, length] of added) book.add(padded(n, length))
    const expected = kept.map((n) => padded(n, added.find(([m]) => m === n)![1]))
    expect(book.linesOf(ALL)).toEqual(expected)
    expect(book.linesOf('1')).toEqual(expected)
    expect(book.store.size).toBe(kept.length)
    expect(book.characters).toBe(expected.reduce((sum, line) => sum + line.length, 0))
  })

  it('holds at most a bound of lines, the oldest going from every set', () => {
    const book = new LogBook(MAX_LOG_CHARS, 4)
    for (const [n, id] of [[0, '1'], [1, '2'], [2, '1'], [3, '2'], [4, '1'], [5, '2']] as const) book.add(padded(n, 0, id))
    expect(book.linesOf(ALL)).toEqual([padded(2, 0, '1'), padded(3, 0, '2'), padded(4, 0, '1'), padded(5, 0, '2')])
    expect(book.linesOf('1')).toEqual([padded(2, 0, '1'), padded(4, 0, '1')])
    expect(book.indices.get('2')).toEqual(new Set([3, 5].map((n) => lineKey(padded(n, 0, '2')))))
  })

  it('prunes the sets of several tunnels in place, each to its newest 500, in log order', () => {
    const book = new LogBook()
    for (let i = 0; i < 5000; i++) {
      book.add(padded(i, 0, '1'))
      book.add(padded(i, 0, '2'))
    }
    book.add('[10:00:00] [系统] last')
    expect(book.prune()).toBe(true)
    const newest = (id: string, from: number) => Array.from({ length: 5000 - from }, (_, i) => padded(from + i, 0, id))
    expect(book.linesOf('1')).toEqual(newest('1', 4500))
    expect(book.linesOf('2')).toEqual(newest('2', 4500))
    // "all" keeps its newest 500, which both tunnels' sets hold already.
    expect(book.linesOf(ALL)).toEqual([...newest('1', 4750).flatMap((line, i) => [line, newest('2', 4750)[i]]).slice(1), '[10:00:00] [系统] last'])
    expect(book.store.size).toBe(1001)
    expect(Array.from(book.store.values()).slice(0, 2)).toEqual([padded(4500, 0, '1'), padded(4500, 0, '2')])
  })

  it('counts the characters of replaced, pruned, loaded and cleared lines', () => {
    const book = new LogBook(1000)
    book.add(padded(0, 100))
    book.add('[10:00:00] [隧道 1] start')
    book.add('[10:00:00] [<span style="color: #2080f0">隧道 1</span>] start')
    expect(book.characters).toBe(100 + '[10:00:00] [<span style="color: #2080f0">隧道 1</span>] start'.length)
    book.load(Array.from({ length: 30 }, (_, i) => padded(i, 100, '2')).join('\n'))
    expect(book.linesOf('2')).toEqual(Array.from({ length: 10 }, (_, i) => padded(20 + i, 100, '2')))
    expect(book.characters).toBe(1000)
    book.clear()
    expect(book.characters).toBe(0)
    const pruned = new LogBook()
    for (let i = 0; i <= MAX_LOG_COUNT; i++) pruned.add(padded(i, 40, '3'))
    pruned.prune()
    expect(pruned.characters).toBe(500 * 40)
  })

  it('loading skips blank and repeated lines and rebuilds the indices', () => {
    const book = new LogBook()
    book.load('[1:00:00] [隧道 2] a\n\n   \n[1:00:00] [隧道 2] a\n[1:00:01] [系统] b\n[1:00:02] [隧道 link-q] c')
    expect([...book.indices.keys()]).toEqual([ALL, '2', 'link-q'])
    expect(book.linesOf(ALL)).toHaveLength(3)
  })

  it('writes the newer half when storage is full, and nothing when even that fails', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const fake = (limit: number) => {
      const data: Record<string, string> = { frpcLogs: 'old' }
      return {
        data,
        setItem: (key: string, value: string) => {
          if (value.length > limit) throw new DOMException('full', 'QuotaExceededError')
          data[key] = value
        },
      } as unknown as Storage & { data: Record<string, string> }
    }
    const all = Array.from({ length: 1200 }, (_, i) => `l${i}`)
    const roomy = fake(1e9)
    writeStoredLogs(roomy, all)
    expect(roomy.data.frpcLogs.split('\n')).toEqual(all.slice(200))
    const tight = fake(4000)
    writeStoredLogs(tight, all)
    expect(tight.data.frpcLogs.split('\n')).toEqual(all.slice(700))
    expect(warn).toHaveBeenCalledWith('由于存储限制，只保存了 500 条日志')
    const full = fake(10)
    writeStoredLogs(full, all)
    expect(full.data.frpcLogs).toBe('old')
    expect(error.mock.calls[0][0]).toBe('即使减少日志量仍无法保存:')
  })

  it('writes the newest lines that fit in what storage takes, the newest at least', () => {
    const stored = (lines: string[]) => {
      const storage = fakeStorage()
      writeStoredLogs(storage, lines)
      return storage.getItem('frpcLogs')!.split('\n')
    }
    const fakeStorage = () => {
      const data = new Map<string, string>()
      return { setItem: (k: string, v: string) => data.set(k, v), getItem: (k: string) => data.get(k) } as unknown as Storage
    }
    const usual = Array.from({ length: 1200 }, (_, i) => padded(i, 200))
    expect(stored(usual)).toEqual(usual.slice(200))
    const long = Array.from({ length: 100 }, (_, i) => padded(i, 65_536))
    const kept = stored(long)
    expect(kept).toEqual(long.slice(100 - kept.length))
    expect(kept.join('\n').length).toBeLessThanOrEqual(STORED_CHARS)
    expect(kept.length).toBe(Math.floor((STORED_CHARS + 1) / 65_537))
    const huge = padded(1, STORED_CHARS + 10)
    expect(stored([padded(0, 10), huge])).toEqual([huge])
  })
})

describe('log service', () => {
  it('starts once, announces itself and files native lines', async () => {
    const service = await started()
    expect(await service.initialize()).toBe(true)
    expect(await service.ready).toBe(true)
    expect(sim.listenerCount('log')).toBe(1)
    await fire('log', { message: '下载 <b>frpc</b>' })
    expect(lines(service)).toEqual([
      '[10:00:00] [系统] <span style="color: #18A058">日志系统已启动</span>',
      '[10:00:00] [系统] 下载 &lt;b&gt;frpc&lt;/b&gt;',
    ])
  })

  it('keeps tunnel lines by tunnel, converted and escaped, one per second', async () => {
    const service = await started()
    const listening = service.setupTunnelListener('12')
    await tick(0)
    expect(await listening).toBe(true)
    await fire('frpc-log-12', { message: `${ESC}[32mok${ESC}[0m <img src=x onerror=alert(1)>` })
    await fire('frpc-log-12', { message: `${ESC}[32mok${ESC}[0m <img src=x onerror=alert(1)>` })
    at(10, 0, 1)
    await fire('frpc-log-12', { message: `${ESC}[32mok${ESC}[0m <img src=x onerror=alert(1)>` })
    expect(lines(service, '12')).toEqual([
      '[10:00:00] [<span style="color: #2080f0">隧道 12</span>] <span style="color:#ACC267">ok</span> &lt;img src=x onerror=alert(1)&gt;',
      '[10:00:01] [<span style="color: #2080f0">隧道 12</span>] <span style="color:#ACC267">ok</span> &lt;img src=x onerror=alert(1)&gt;',
    ])
    expect(lines(service).some((l) => l.includes('隧道 12 日志监听器已设置'))).toBe(true)
  })

  it.each(['7', 'link-a_b-1', 'x y', '<b>', '3.5'])(
    'files a line of tunnel %j where reading the line back would',
    async (id) => {
      const service = await started()
      service.appendTunnelLog(id, 'hello')
      const [line] = lines(service).filter((l) => l.endsWith('hello'))
      const filed = [...service.book.indices].filter(([set, keys]) => set !== 'all' && keys.size > 0).map(([set]) => set)
      const reread = new LogBook()
      reread.load(line)
      expect(filed).toEqual([...reread.indices].filter(([set, keys]) => set !== 'all' && keys.size > 0).map(([set]) => set))
    },
  )

  it('ignores events without a message and refuses ids that are not text', async () => {
    const service = await started()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await service.setupTunnelListener('4')
    const before = service.book.store.size
    await fire('frpc-log-4', null)
    await fire('frpc-log-4', { text: 'x' })
    expect(service.book.store.size).toBe(before)
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['无效的隧道 4 日志事件:', '无效的隧道 4 日志事件:'])
    expect(await service.setupTunnelListener('')).toBe(false)
    expect(await service.setupTunnelListener(7 as unknown as string)).toBe(false)
  })

  it('dispatches a success before the line is stored', async () => {
    const service = await started()
    await service.setupTunnelListener('5')
    const seen: Array<{ message: string; stored: boolean }> = []
    for (const id of ['5', '6'])
      window.addEventListener(`tunnel-${id}-success`, (e) => {
        const message = (e as CustomEvent<{ message: string }>).detail.message
        seen.push({ message, stored: lines(service).some((l) => l.includes('成功') || l.includes('success')) })
      })
    await fire('frpc-log-5', { message: 'start proxy web success' })
    at(10, 0, 2)
    await fire('frpc-log-5', { message: '隧道启动成功' })
    await fire('frpc-log-5', { message: 'just started' })
    expect(seen).toEqual([
      { message: 'start proxy web success', stored: false },
      { message: '隧道启动成功', stored: true },
    ])
  })

  it('overlapping set-ups share one subscription; a failed one is reported and tried again', async () => {
    const service = await started()
    const api = window.__PELMORA__!
    let calls = 0
    let fail = true
    const listen = api.listen.bind(api)
    window.__PELMORA__ = {
      ...api,
      listen: async (event, handler) => {
        if (!event.startsWith('frpc-log-')) return listen(event, handler)
        calls++
        await new Promise((r) => setTimeout(r, 50))
        if (fail) throw 'listen refused'
        return listen(event, handler)
      },
    }
    const first = Promise.all([service.setupTunnelListener('8'), service.setupTunnelListener('8')])
    await tick(60)
    expect(await first).toEqual([false, false])
    expect(calls).toBe(1)
    expect(lines(service).at(-1)).toContain('<span style="color: #d03050">设置隧道 8 日志监听器失败: listen refused</span>')
    fail = false
    const both = Promise.all([service.setupTunnelListener('8'), service.setupTunnelListener('8')])
    await tick(60)
    expect(await both).toEqual([true, true])
    expect(calls).toBe(2)
    expect(sim.listenerCount('frpc-log-8')).toBe(1)
    expect(await service.setupTunnelListener('8')).toBe(true)
    expect(calls).toBe(2)
  })

  it('tunnel events subscribe first and say what happened', async () => {
    const service = await started()
    await fire('tunnel-event', { type: 'prepare', tunnelId: '9', tunnelName: '<i>web</i>' })
    await tick(0)
    await fire('tunnel-event', { type: 'stop', tunnelId: '9' })
    await fire('tunnel-event', { type: 'success', tunnelId: '9', tunnelName: 'web' })
    await fire('tunnel-event', { type: 'error', tunnelId: '9', tunnelName: 'web' })
    await tick(0)
    expect(sim.listenerCount('frpc-log-9')).toBe(1)
    expect(lines(service).slice(-4).map((l) => l.slice(16))).toEqual([
      '<span style="color: #18A058">隧道 9 日志监听器已设置</span>',
      '<span style="color: #2080f0">准备启动隧道 #9 &lt;i&gt;web&lt;/i&gt;</span>',
      '<span style="color: #2080f0">停止隧道 #9 </span>',
      '<span style="color: #d03050">隧道 #9 web 发生错误</span>',
    ])
  })

  it('listens to stored tunnels and to set-up requests from the page', async () => {
    localStorage.setItem('tunnelStates', JSON.stringify({ 3: 'running', 7: 'running' }))
    await started()
    window.dispatchEvent(new CustomEvent('setup-tunnel-listener', { detail: { tunnelId: 11 } }))
    await tick(0)
    expect(['frpc-log-3', 'frpc-log-7', 'frpc-log-11'].map((e) => sim.listenerCount(e))).toEqual([1, 1, 1])
  })

  it('storage keeps the last 1000 lines, written after a short wait, and a reload shows them', async () => {
    const service = await started()
    await service.setupTunnelListener('1')
    for (let i = 1; i <= 1001; i++) service.appendTunnelLog('1', `line ${i}`)
    expect(localStorage.getItem('frpcLogs')?.split('\n').length).not.toBe(1000)
    await tick(1000)
    const stored = localStorage.getItem('frpcLogs')!.split('\n')
    expect(stored).toHaveLength(1000)
    expect(stored[999]).toContain('line 1001')
    service.loadLogsAndRebuildIndices()
    expect(service.book.store.size).toBe(1000)
    expect(lines(service, '1').at(-1)).toContain('line 1001')
  })

  it('writes storage at most once a second, the last change included', async () => {
    const service = await started()
    await tick(1000)
    const stored = () => localStorage.getItem('frpcLogs') ?? ''
    service.appendSystemLog('line a')
    await tick(400)
    expect(stored()).toContain('line a')
    // Quiet again, but within a second of the last write.
    service.appendSystemLog('line b')
    await tick(400)
    expect(stored()).not.toContain('line b')
    await tick(600)
    expect(stored()).toContain('line b')
  })

  it('a restarted page keeps the stored lines, in order, the start-up line after them', async () => {
    const first = await started()
    first.appendSystemLog('one')
    first.appendTunnelLog('4', 'two')
    await tick(1000)
    first.dispose()
    at(10, 5, 0)
    const again = await started(new LogService())
    const shown = lines(again).map((line) => line.replace(/^\[[\d:]+\] /, ''))
    expect(shown).toEqual([
      '[系统] <span style="color: #18A058">日志系统已启动</span>',
      '[系统] one',
      '[<span style="color: #2080f0">隧道 4</span>] two',
      '[系统] <span style="color: #18A058">日志系统已启动</span>',
    ])
    expect(lines(again, '4')).toHaveLength(1)
    await tick(1000)
    expect(localStorage.getItem('frpcLogs')!.split('\n')).toEqual(lines(again))
  })

  it('a restart keeps the 1000-line rule and the lines added before the stored ones were read', async () => {
    writeStoredLogs(localStorage, Array.from({ length: 1000 }, (_, i) => `[09:00:00] [系统] stored ${i}`))
    const service = new LogService()
    services.push(service)
    service.appendSystemLog('early')
    await started(service)
    expect(lines(service).slice(-2).map((l) => l.slice(16))).toEqual(['early', '<span style="color: #18A058">日志系统已启动</span>'])
    await tick(1000)
    const stored = localStorage.getItem('frpcLogs')!.split('\n')
    expect(stored).toHaveLength(1000)
    expect(stored[0]).toBe('[09:00:00] [系统] stored 2')
    expect(stored.at(-1)).toContain('日志系统已启动')
  })

  it.each([
    ['the page is hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }],
    ['the page goes', () => window.dispatchEvent(new Event('pagehide'))],
    ['the page is about to unload', () => window.dispatchEvent(new Event('beforeunload'))],
  ])('writes what is waiting at once when %s', async (_, leave) => {
    const service = await started()
    await tick(1000)
    service.appendSystemLog('the last line')
    expect(localStorage.getItem('frpcLogs')).not.toContain('the last line')
    try {
      leave()
      expect(localStorage.getItem('frpcLogs')).toContain('the last line')
    } finally {
      Reflect.deleteProperty(document, 'visibilityState')
    }
  })

  it('malformed stored logs read as empty lines skipped, not a failure', async () => {
    localStorage.setItem('frpcLogs', '\n\n  \n')
    const service = await started()
    expect(lines(service)).toEqual(['[10:00:00] [系统] <span style="color: #18A058">日志系统已启动</span>'])
  })

  it('clearing keeps the subscriptions', async () => {
    const service = await started()
    await service.setupTunnelListener('2')
    await fire('frpc-log-2', { message: 'before' })
    service.clearLogs()
    expect(localStorage.getItem('frpcLogs')).toBeNull()
    expect([...service.book.indices.keys()]).toEqual([ALL])
    await fire('frpc-log-2', { message: 'after' })
    expect(lines(service, '2')).toHaveLength(1)
    await tick(1000)
    expect(localStorage.getItem('frpcLogs')).toContain('after')
  })

  it('prunes every minute above the limit; far above it the oldest go as new lines come', async () => {
    const service = await started()
    for (let i = 0; i <= MAX_LOG_COUNT; i++) service.addLog(`[10:00:00] [隧道 6] ${i}`)
    await tick(20)
    expect(service.book.store.size).toBeGreaterThan(MAX_LOG_COUNT)
    await tick(60_000)
    expect(service.book.store.size).toBe(500)
    const rebuilt: boolean[] = []
    service.onChanges((changes) => rebuilt.push(changes.rebuilt))
    for (let i = 0; i <= HARD_LOG_LIMIT; i++) service.addLog(`[10:01:00] [隧道 6] ${i}`)
    await tick(20)
    expect(service.book.store.size).toBe(HARD_LOG_LIMIT)
    expect(lines(service, '6')[0]).toBe('[10:01:00] [隧道 6] 1')
    expect(lines(service, '6').at(-1)).toBe(`[10:01:00] [隧道 6] ${HARD_LOG_LIMIT}`)
    // The view only appends: nothing was redrawn for it.
    expect(rebuilt).toEqual([false])
  })

  it('a flood without line feeds keeps the book and storage bounded in characters', async () => {
    const service = await started()
    await service.setupTunnelListener('9')
    const piece = (n: number) => `r${String(n).padStart(10, '0')}`.padEnd(65_536, '.')
    for (let n = 0; n < 300; n++) await fire('frpc-log-9', { message: piece(n) })
    await tick(1000)
    expect(service.book.characters).toBeLessThanOrEqual(MAX_LOG_CHARS)
    const kept = lines(service, '9')
    expect(kept.length).toBeGreaterThan(50)
    expect(kept[kept.length - 1]).toContain(piece(299))
    // What is kept follows on, without a gap, to the newest piece.
    kept.forEach((line, i) => expect(line).toContain(piece(300 - kept.length + i)))
    expect(localStorage.getItem('frpcLogs')!.length).toBeLessThanOrEqual(STORED_CHARS)
    expect(localStorage.getItem('frpcLogs')).toContain(piece(299))
  })

  it('views hear of changes once a frame', async () => {
    const service = await started()
    const seen: number[] = []
    service.onChanges((changes) => seen.push(changes.appended.get(ALL)?.length ?? -1))
    for (let i = 0; i < 300; i++) service.appendSystemLog(`l${i}`)
    expect(seen).toEqual([])
    await tick(20)
    expect(seen).toEqual([300])
    expect(service.revision.value).toBeGreaterThan(0)
  })

  it('masks every known token before a line is stored or dispatched', async () => {
    localStorage.setItem('authorization', JSON.stringify({ value: 'signin-token-123', expires: Date.now() + 1e6 }))
    const service = await started()
    service.secrets.add('user-token-abcdef')
    service.secrets.add('link-user-999999')
    await service.setupTunnelListener('3')
    let dispatched = ''
    window.addEventListener('tunnel-3-success', (e) => (dispatched = (e as CustomEvent<{ message: string }>).detail.message))
    await fire('frpc-log-3', { message: 'args -u user-token-abcdef -p 3; auth signin-token-123 start success' })
    await fire('frpc-log-3', { message: '错误: bad user link-user-999999' })
    await fire('log', { message: 'token user-token-abcdef' })
    const text = lines(service).join('\n')
    for (const secret of ['user-token-abcdef', 'signin-token-123', 'link-user-999999']) expect(text).not.toContain(secret)
    expect(text).toContain(`-u ${MASK} -p 3`)
    expect(dispatched).toBe(`args -u ${MASK} -p 3; auth ${MASK} start success`)
  })

  it.each([
    // A colour code inside the token: masked once, colours around kept.
    [`user svc-tok${ESC}[0men-0001 ok`, `user ${MASK} ok`, `user ${MASK} ok`],
    [`${ESC}[32msvc-${ESC}[1mtoken-0001${ESC}[0m!`, `${MASK}!`, `<span style="color:#ACC267">${MASK}</span><span style="color:#ACC267;font-weight:bold"></span>!`],
    [`a ${ESC}[31mx svc-token-0001${ESC}[0m b`, `a x ${MASK} b`, `a <span style="color:#FB9FB1">x ${MASK}</span> b`],
    // Split across a line end, and the longer token of two first.
    [`svc-token-0001\nsvc-token-0001-long`, `${MASK}\n${MASK}`, `${MASK}<br/>${MASK}`],
    [`<b>svc-token-0001</b>`, `<b>${MASK}</b>`, `&lt;b&gt;${MASK}&lt;/b&gt;`],
  ])('masks tokens after the colour codes are read: %j', async (output, text, html) => {
    const service = await started()
    service.secrets.add('svc-token-0001')
    service.secrets.add('svc-token-0001-long')
    const heard: string[] = []
    const stop = service.onTunnelOutput('3', (line) => heard.push(line))
    service.appendTunnelLog('3', output)
    stop()
    service.appendTunnelLog('3', 'not heard')
    expect(heard).toEqual([text])
    expect(lines(service, '3')[0]).toContain(`] ${html}`)
    await fire('log', { message: output })
    expect(lines(service).at(-1)).toContain(`[系统] ${html}`)
    for (const line of lines(service)) expect(line).not.toMatch(/svc-tok|en-0001/)
  })
})
