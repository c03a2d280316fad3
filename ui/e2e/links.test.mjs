// Links of the launcher's scheme as they reach the page from outside: the
// deep-link notification, a second start's arguments, the OAuth login's own
// callback links; and what the page shows and keeps of them.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { openFrame, sawMessage, signInScript, waitFor } from './harness.mjs'

const calls = (host, cmd) => host.calls.filter((call) => call.cmd === cmd)
const starts = (host) => calls(host, 'start_frpc_instance').map((call) => call.args.id)
const listening = (page, event) => page.waitForFunction((name) => window.__PELMORA__?.__listening(name), event)
const quickStart = (user, proxy) =>
  `pelmora://start_proxy?user=${user}&proxy=${proxy}&remote=${encodeURIComponent('n.example:20012')}&name=web`

// The messages of every page load, kept across reloads in session storage.
function keepMessages() {
  new MutationObserver(() => {
    for (const element of document.querySelectorAll('.n-message__content')) {
      if (element.__kept) continue
      element.__kept = true
      const seen = JSON.parse(sessionStorage.getItem('seenMessages') ?? '[]')
      seen.push(element.textContent ?? '')
      sessionStorage.setItem('seenMessages', JSON.stringify(seen))
    }
  }).observe(document, { childList: true, subtree: true, characterData: true })
}
const keptMessages = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('seenMessages') ?? '[]'))

test('300 links from another process: one dialog at a time, each link once, the rest refused with one message', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.getByText('预览体验计划 tester').waitFor()
  await listening(page, 'deep-link://new-url')
  const dialogs = page.locator('.n-dialog')
  let most = 0
  const sampling = setInterval(() => void dialogs.count().then((n) => (most = Math.max(most, n)), () => {}), 20)
  t.after(() => clearInterval(sampling))
  for (let i = 0; i < 300; i++) await host.emit('deep-link://new-url', [quickStart(`someone-else-${i % 150}`, String(1000 + (i % 150)))])
  await sawMessage(page, '收到的链接过多，其余链接已忽略')
  // The page still answers: not held up behind the links' work (the limit
  // only catches a page that hangs; a loaded machine takes seconds).
  const before = Date.now()
  await page.evaluate(() => window.__PELMORA__.invoke('check_frpc_status', { id: '0' }))
  assert.ok(Date.now() - before < 10_000, `a call took ${Date.now() - before} ms`)

  // Each answer brings the next dialog, once the last has gone.
  let answered = 0
  while ((await dialogs.count()) > 0 && answered < 20) {
    await dialogs.getByRole('button', { name: '取消' }).click()
    answered++
    await page.waitForTimeout(800)
  }
  clearInterval(sampling)
  assert.equal(most, 1, 'never more than one dialog')
  assert.ok(answered >= 1 && answered <= 10, `${answered} dialogs`)
  assert.equal((await page.evaluate(() => window.__seenMessages)).filter((text) => text.includes('收到的链接过多')).length, 1)
  assert.deepEqual(starts(host), [])
  const kept = await page.evaluate(() => [localStorage.getItem('processedUrls'), sessionStorage.getItem('handledStartLink')])
  assert.ok(!JSON.stringify(kept).includes('someone-else'), 'nothing of a refused link is kept')
})

// The state of the OAuth login under way, from the address of its window.
async function loginState(host) {
  for (let tries = 0; tries < 100; tries++) {
    const window = (await host.state()).windows['oauth-login']
    if (window) return new URL(window.url).searchParams.get('state')
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  assert.fail('no login window opened')
}

test('links of a second start are handled, each once, also when the deep link brings them too', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.getByText('预览体验计划 tester').waitFor()
  await listening(page, 'second-instance')
  const login = 'pelmora://login?code=second-start-code'
  await host.emit('second-instance', ['/usr/bin/pelmora', '--minimized', login, 'pelmora://unknown_action'])
  await host.emit('deep-link://new-url', [login, 'pelmora://unknown_action'])
  // Signed in already and no login of this page under way: the login link
  // is left alone, the unknown one told once, and no code is exchanged.
  await sawMessage(page, '错误:未知链接操作')
  await page.waitForTimeout(500)
  assert.equal(await page.locator('.n-dialog').count(), 0)
  assert.equal((await page.evaluate(() => window.__seenMessages)).filter((text) => text === '错误:未知链接操作').length, 1)
  assert.equal(await page.evaluate(() => location.hash), '#/home')
  assert.equal(calls(host, 'oauth_callback').length, 0)
  assert.ok(calls(host, 'plugin:window|show').length > 0, 'the window was raised')
  const kept = await page.evaluate(() => localStorage.getItem('processedUrls'))
  assert.ok(!kept.includes('second-start-code'), kept)
})

test('a quick start that fails shows its reason with the tokens masked, also one that a colour code splits', async (t) => {
  const token = 'someone-elses-token'
  const { page, host } = await openFrame(t, {
    path: '/home',
    withClient: true,
    clientEnv: { FAKE_FRPC_SCRIPT_777: 'args\nerr [E] 隧道启动失败: 用户 someone-\\x1b[0melses-token 无效\nsleep forever' },
    prepare: signInScript,
    prepareArg: 'user-token-1',
  })
  await page.getByText('预览体验计划 tester').waitFor()
  await listening(page, 'deep-link://new-url')
  await host.emit('deep-link://new-url', [quickStart(token, '777')])
  await page.locator('.n-dialog').filter({ hasText: '确认启动隧道' }).getByRole('button', { name: '启动' }).click()
  await sawMessage(page, '启动隧道失败: 用户 ******** 无效')
  const notice = page.locator('.n-notification').filter({ hasText: '隧道 #777 web 启动失败' })
  assert.match(await notice.innerText(), /用户 \*{8} 无效/)
  await waitFor(() => calls(host, 'plugin:notification|notify').length > 0, 'the desktop notification')
  const shown = JSON.stringify([calls(host, 'plugin:notification|notify'), await page.evaluate(() => window.__seenMessages)])
  assert.ok(!/someone-|elses-token/.test(shown), shown)
  await page.locator('.app-sidebar .menu-item', { hasText: '日志' }).click()
  const log = await page.locator('[data-testid="log-area"]').innerText()
  assert.match(log, /用户 \*{8} 无效/)
  assert.ok(!/someone-|elses-token/.test(log + (await page.evaluate(() => localStorage.getItem('frpcLogs')))))
})

test("the OAuth login's own pelmora://oauth_callback link signs in, and is no unknown link", async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true, prepare: keepMessages })
  await page.getByRole('button', { name: 'OAuth 登录' }).click()
  await sawMessage(page, '已打开登录窗口')
  await listening(page, 'deep-link://new-url')
  const state = await loginState(host)
  const link = `pelmora://oauth_callback?code=e2e-code&state=${encodeURIComponent(state)}`
  const reloaded = page.waitForEvent('load', { timeout: 30000 })
  await host.emit('deep-link://new-url', [link])
  await waitFor(() => calls(host, 'oauth_callback').length === 1, 'the code exchange')
  assert.equal(calls(host, 'oauth_callback')[0].args.code, 'e2e-code')
  await reloaded
  await page.locator('.signed-in-card').waitFor()
  assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('authorization'))).value, 'oauth-token-0001')
  const seen = await keptMessages(page)
  assert.ok(seen.includes('登录成功'), seen.join(' | '))
  assert.ok(!seen.some((text) => text.includes('未知链接操作')), seen.join(' | '))
})

test('the callback page\'s login link after a login in the browser asks nothing of the page it signed in', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  await page.getByRole('button', { name: 'OAuth 登录' }).click()
  await sawMessage(page, '已打开登录窗口')
  const asked = calls(host, 'plugin:http|fetch').find((call) => call.args.url.includes('/oauth2/login'))
  const callback = new URL(asked.args.url).searchParams.get('redirect_url')
  const state = await loginState(host)
  // The browser reaches the callback server: it exchanges the code, the page
  // stores the token and reloads; then the callback page opens its link.
  const reloaded = page.waitForEvent('load', { timeout: 30000 })
  const answer = await fetch(`${callback}?state=${encodeURIComponent(state)}&code=browser-code`)
  assert.equal(answer.status, 200)
  assert.match(await answer.text(), /'pelmora:\/\/login\?code=' \+ encodeURIComponent\(code\)/, 'the callback page links back')
  const linkBack = `pelmora://login?code=browser-code&state=${encodeURIComponent(state)}`
  await reloaded
  await page.locator('.signed-in-card').waitFor()
  await listening(page, 'deep-link://new-url')
  await host.emit('deep-link://new-url', [linkBack])
  // The login went through: its link is left alone, asks nothing and
  // exchanges nothing.
  await page.waitForTimeout(500)
  assert.equal(await page.locator('.n-dialog').count(), 0)
  assert.equal(calls(host, 'oauth_callback').length, 0)
  assert.ok(!(await page.evaluate(() => window.__seenMessages ?? [])).some((text) => text.includes('登录失败')))
})
