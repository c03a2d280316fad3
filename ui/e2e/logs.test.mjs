import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { openFrame, sawMessage, settled, signInScript } from './harness.mjs'

// The fake client's output for tunnel 12: coloured lines, its own command
// line (which holds the token), markup, a repeated line and an error line.
const CLIENT_SCRIPT = [
  'out \\x1b[1;32m[I]\\x1b[0m [client/service.go:301] 隧道 start proxy web success',
  'args',
  'out <img src=x onerror=window.__hit=1> <b>bold</b>',
  'out \\x1b[38;5;196mrepeated\\x1b[0m',
  'out \\x1b[38;5;196mrepeated\\x1b[0m',
  'err \\x1b[33mwarning: slow node\\x1b[0m',
  'sleep forever',
].join('\n')

const area = (page) => page.locator('[data-testid="log-area"]')

async function startTunnel(page) {
  return page.evaluate(async () => {
    const seen = new Promise((resolve) =>
      window.addEventListener('tunnel-12-success', (e) => resolve(e.detail.message), { once: true }),
    )
    window.dispatchEvent(new CustomEvent('setup-tunnel-listener', { detail: { tunnelId: '12' } }))
    await new Promise((r) => setTimeout(r, 300))
    await window.__PELMORA__.invoke('start_frpc_instance', { id: '12', token: 'svc-token-0001', tunnelId: '12', name: 'web', remote: 'n:1' })
    return seen
  })
}

test('tunnel and system lines: colours, escaping, masking, filter, duplicates, clear, export', async (t) => {
  const { page, host, errors } = await openFrame(t, {
    path: '/frpc',
    withClient: true,
    clientEnv: { FAKE_FRPC_SCRIPT_12: CLIENT_SCRIPT },
    prepare: signInScript,
    prepareArg: 'user-token-1',
  })
  await page.getByText('运行日志').waitFor()
  await page.getByText('预览体验计划 tester').waitFor()
  await area(page).getByText('日志系统已启动').waitFor()

  const success = await startTunnel(page)
  assert.match(success, /start proxy web success/)
  await area(page).getByText('warning: slow node').waitFor()
  await host.emit('log', { message: 'frpc 安装完成' })
  await area(page).getByText('frpc 安装完成').waitFor()

  const text = await area(page).innerText()
  assert.match(text, /\[隧道 12\] \[I\] \[client\/service\.go:301\] 隧道 start proxy web success/)
  assert.equal(await area(page).locator('span[style*="color: rgb(172, 194, 103)"], span[style*="#ACC267"]').count() > 0, true)
  assert.ok(await area(page).locator('span[style*="255, 0, 0"], span[style*="#ff0000"]').count() > 0)
  assert.ok(text.includes('<img src=x onerror=window.__hit=1> <b>bold</b>'))
  assert.equal(await area(page).locator('img, b').count(), 0)
  assert.equal(await page.evaluate(() => window.__hit), undefined)
  // One client line per second at most; the token never shows.
  assert.equal(text.split('\n').filter((line) => line.includes('repeated')).length, 1)
  assert.ok(text.includes('错误: warning: slow node'))
  assert.ok(!text.includes('svc-token-0001') && text.includes('"-u","********"'), 'the token is masked')

  // The selector filters by tunnel.
  await page.locator('.log-select').click()
  await page.locator('.n-base-select-option', { hasText: '隧道 12' }).click()
  await page.waitForFunction(() => !document.querySelector('[data-testid="log-area"]').innerText.includes('frpc 安装完成'))
  assert.ok((await area(page).innerText()).includes('warning: slow node'))

  // The export: its name and header, the shown lines as text.
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByText('保存日志').click()])
  assert.match(download.suggestedFilename(), /^pelmora-dkz-logs-tunnel-#12-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.txt$/)
  const saved = await (await download.createReadStream()).toArray()
  const file = Buffer.concat(saved).toString('utf8')
  const lines = file.split('\n')
  assert.equal(lines[0], 'Pelmora 跨平台启动器 日志文件')
  assert.match(lines[1], /^DKZ版本: Beta v0\.9\.1 构建号：build\.\S+$/)
  assert.match(lines[2], /^生成时间: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
  assert.match(lines[3], /^平台: \S/)
  assert.match(lines[4], /^用户代理: .*Chrome/)
  assert.equal(lines[5], '日志范围: 隧道 #12')
  assert.match(lines[6], /^日志条目数: \d+$/)
  assert.equal(lines[7], '='.repeat(80))
  assert.equal(lines[8], '')
  assert.ok(file.includes('<img src=x onerror=window.__hit=1>') && !file.includes('svc-token-0001'))
  assert.equal(Number(lines[6].split(': ')[1]), lines.slice(9).filter((l) => l.trim()).length)
  await page.getByText('日志已成功保存到默认下载位置').waitFor()

  // Clearing asks first, and keeps the subscriptions: new lines still come.
  await page.getByText('清除日志').click()
  const ask = page.locator('.n-dialog').filter({ hasText: '确定要清除全部日志吗' })
  await ask.getByRole('button', { name: '取消' }).click()
  await ask.waitFor({ state: 'detached' })
  assert.ok((await area(page).locator('.log-line').count()) > 0)
  await page.getByText('清除日志').click()
  await ask.getByRole('button', { name: '清除' }).click()
  await page.waitForFunction(() => document.querySelector('[data-testid="log-area"]').children.length === 0)
  assert.equal(await page.evaluate(() => localStorage.getItem('frpcLogs')), null)
  await host.emit('frpc-log-12', { message: 'after the clear' })
  await area(page).getByText('after the clear').waitFor()
  assert.deepEqual(errors, [])
})

test('stored lines survive a restart of the page, in order, the start-up line after them', async (t) => {
  const { page, host } = await openFrame(t, { path: '/frpc', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await area(page).getByText('日志系统已启动').waitFor()
  for (const message of ['first line', 'second line']) await host.emit('log', { message })
  await area(page).getByText('second line').waitFor()
  // A line the same as one stored in the same second is a duplicate: the
  // reload's start-up line must come in a later second to be kept.
  const startedAt = (await area(page).locator('.log-line', { hasText: '日志系统已启动' }).innerText()).match(/^\[([\d:]+)\]/)[1]
  await page.waitForFunction((at) => {
    const two = (n) => String(n).padStart(2, '0')
    const now = new Date()
    return `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}` !== at
  }, startedAt)
  // The page goes at once: what is waiting is written as it goes.
  await page.reload()
  await area(page).locator('.log-line', { hasText: 'second line' }).waitFor()
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-testid="log-area"] .log-line')].filter((l) => l.textContent.includes('日志系统已启动')).length === 2,
  )
  const shown = (await area(page).locator('.log-line').allInnerTexts()).map((line) => line.replace(/^\[[\d:]+\] /, ''))
  assert.deepEqual(shown.filter((line) => /日志系统已启动|first line|second line/.test(line)), [
    '[系统] 日志系统已启动',
    '[系统] first line',
    '[系统] second line',
    '[系统] 日志系统已启动',
  ])
})

test('the log view\'s right-click menu copies what is selected, or all of it', async (t) => {
  const { page, host, browser } = await openFrame(t, { path: '/frpc', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url })
  await area(page).getByText('日志系统已启动').waitFor()
  await host.emit('log', { message: 'a line to copy' })
  await area(page).getByText('a line to copy').waitFor()
  const menu = page.locator('.n-dropdown-menu')
  // A second right click while the menu is open moves it; it stays open.
  const choose = async (label) => {
    await area(page).click({ button: 'right', position: { x: 40, y: 10 } })
    await menu.waitFor()
    await area(page).click({ button: 'right', position: { x: 400, y: 10 } })
    await menu.getByText(label, { exact: true }).click()
    await menu.waitFor({ state: 'detached' })
  }
  // Nothing selected: nothing to copy.
  await page.evaluate(() => window.getSelection().removeAllRanges())
  await choose('复制')
  await sawMessage(page, '没有选中任何内容')
  // "全选" selects the whole log; "复制" copies it.
  await choose('全选')
  assert.match(await page.evaluate(() => window.getSelection().toString()), /a line to copy/)
  await choose('复制')
  await sawMessage(page, '已复制到剪贴板')
  const copied = await page.evaluate(() => navigator.clipboard.readText())
  assert.match(copied, /日志系统已启动[\s\S]*a line to copy/)
  assert.ok(!copied.includes('<span'), 'plain text')
  // A selection of part of a line copies that part.
  await area(page).getByText('a line to copy').evaluate((element) => {
    const range = document.createRange()
    const text = [...element.childNodes].find((node) => node.nodeType === 3 && node.textContent.includes('a line')) ?? element.firstChild
    const at = text.textContent.indexOf('line to')
    range.setStart(text, at)
    range.setEnd(text, at + 'line to'.length)
    window.getSelection().removeAllRanges()
    window.getSelection().addRange(range)
  })
  await choose('复制')
  await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'line to')
  await page.mouse.click(5, 5)
  await menu.waitFor({ state: 'detached' })
})

// What the native side runs in the page when the tray's quit items are chosen.
const TRAY_QUIT_SCRIPT = (() => {
  const source = readFileSync(new URL('../../src/app/tray_handlers.cpp', import.meta.url), 'utf8')
  const literal = source.match(/kPageGoesScript =\s*("(?:[^"\\]|\\.)*")/)
  assert.ok(literal, 'the tray quit script is found')
  return JSON.parse(literal[1])
})()

// Each way to quit: how it is started, and the page's first command of it.
const QUITS = [
  {
    name: 'the close dialog\'s "彻底退出"',
    command: 'kill_all_processes',
    quit: async (page) => {
      await page.locator('.close-button').click()
      await page.getByRole('button', { name: '彻底退出' }).click()
    },
  },
  {
    name: 'the tray\'s quit items',
    command: 'exit_app',
    quit: (page) => page.evaluate((script) => void window.eval(script), TRAY_QUIT_SCRIPT),
  },
]

for (const { name, command, quit } of QUITS) {
  test(`quitting by ${name} writes the last lines first`, async (t) => {
    const { page, host } = await openFrame(t, { path: '/frpc', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
    await area(page).getByText('日志系统已启动').waitFor()
    // A client that keeps writing: storage waits for a pause that does not
    // come. What storage holds, and the last line shown, when the page has
    // begun to quit (its first command):
    await page.evaluate((command) => {
      let n = 0
      const writing = setInterval(() => void window.__PELMORA__.emit('log', { message: `line ${++n}` }).catch(() => {}), 30)
      const api = window.__PELMORA__
      const watched = Object.create(api)
      watched.invoke = (cmd, args) => {
        if (cmd === command) {
          clearInterval(writing)
          const shown = [...document.querySelectorAll('[data-testid="log-area"] .log-line')].at(-1).textContent
          window.__atQuit = { stored: localStorage.getItem('frpcLogs'), shown }
        }
        return api.invoke(cmd, args)
      }
      window.__PELMORA__ = watched
    }, command)
    await area(page).getByText('line 40', { exact: false }).waitFor()
    await quit(page)
    await host.exited
    const { stored, shown } = await page.evaluate(() => window.__atQuit)
    assert.match(shown, /\[系统\] line \d+$/)
    assert.ok(stored.split('\n').includes(shown), `${shown} is not stored`)
  })
}

// At every window size the view fits: nothing but the log area scrolls, and
// the toolbar and the log's last line are in sight.
test('the log view fits small windows, its toolbar and last line in sight', async (t) => {
  const { page, host } = await openFrame(t, { path: '/frpc', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await area(page).getByText('日志系统已启动').waitFor()
  for (let i = 1; i <= 60; i++) await host.emit('log', { message: `line ${i}` })
  await area(page).getByText('line 60').waitFor()
  for (const size of [{ width: 800, height: 500 }, { width: 1205, height: 650 }, { width: 1600, height: 1000 }]) {
    await page.setViewportSize(size)
    await settled(page)
    const facts = await page.evaluate(() => {
      const log = document.querySelector('[data-testid="log-area"]')
      const scrolled = []
      for (let e = log.parentElement; e; e = e.parentElement)
        if (e.scrollHeight > e.clientHeight + 1 && getComputedStyle(e).overflowY !== 'visible') scrolled.push(e.className)
      const inSight = (r) => r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth
      const lines = log.querySelectorAll('.log-line')
      const last = lines[lines.length - 1].getBoundingClientRect()
      const box = log.getBoundingClientRect()
      return {
        scrolled,
        toolbar: ['.log-select', '.log-save', '.log-clear'].every((s) => inSight(document.querySelector(s).getBoundingClientRect())),
        lastLine: inSight(last) && last.bottom <= box.bottom + 1 && last.top >= box.top,
        rows: Math.round(box.height / 16),
      }
    })
    assert.deepEqual(facts.scrolled, [], `${size.width}x${size.height}: only the log area scrolls`)
    assert.ok(facts.toolbar, `${size.width}x${size.height}: the toolbar is in sight`)
    assert.ok(facts.lastLine, `${size.width}x${size.height}: the last line is in sight`)
    assert.ok(facts.rows >= 8, `${size.width}x${size.height}: the log keeps room for lines (${facts.rows} rows)`)
  }
})

test('screenshots of the log view, light and dark', async (t) => {
  const { page } = await openFrame(t, {
    path: '/frpc',
    withClient: true,
    clientEnv: {
      FAKE_FRPC_SCRIPT_12: [
        'out \\x1b[1;34m[I]\\x1b[0m [service.go:301] 登录节点成功, 获取到 runID [e3c7a1]',
        'out \\x1b[1;34m[I]\\x1b[0m [proxy_manager.go:144] [web] 启动于配置 tcp 127.0.0.1:8080',
        'out \\x1b[1;32m[I]\\x1b[0m [control.go:180] [web] start proxy success',
        'out \\x1b[1;33m[W]\\x1b[0m [proxy.go:204] [web] 本地服务响应较慢 (320ms)',
        'err \\x1b[31m[E]\\x1b[0m [proxy.go:210] [web] 连接本地服务失败: connection refused',
        'sleep forever',
      ].join('\n'),
    },
    prepare: signInScript,
    prepareArg: 'user-token-1',
  })
  await area(page).getByText('日志系统已启动').waitFor()
  await page.evaluate(() =>
    window.__PELMORA__.emit('tunnel-event', { type: 'prepare', tunnelId: '12', tunnelName: 'web' }),
  )
  await startTunnel(page)
  await area(page).getByText('连接本地服务失败').waitFor()
  const dir = process.env.PELMORA_SCREENSHOT_DIR
  // The window's first size, then a small one; and the clear dialog.
  for (const [size, suffix] of [[{ width: 1205, height: 650 }, ''], [{ width: 800, height: 500 }, '-800x500']]) {
    await page.setViewportSize(size)
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme })
      await page.waitForFunction((dark) => document.documentElement.classList.contains('actual-dark') === dark, colorScheme === 'dark')
      await settled(page)
      if (dir) await page.screenshot({ path: join(dir, `logs-${colorScheme}${suffix}.png`) })
    }
  }
  await page.getByText('清除日志').click()
  await page.locator('.n-dialog').getByText('确定要清除全部日志吗').waitFor()
  await settled(page)
  if (dir) await page.screenshot({ path: join(dir, 'logs-clear-dark-800x500.png') })
})
