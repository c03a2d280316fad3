import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { openFrame, settled, waitFor } from './harness.mjs'

const shots = process.env.PELMORA_SCREENSHOT_DIR
if (shots) mkdirSync(shots, { recursive: true })

const calls = (host, cmd) => host.calls.filter((call) => call.cmd === cmd)
const message = (page, text) => page.locator('.n-message', { hasText: text }).first().waitFor()
const stored = (page, key) => page.evaluate((name) => localStorage.getItem(name), key)
const tab = (page, label) => page.locator('.login-tabs .n-tabs-tab', { hasText: label }).click()
const menu = (page, label) => page.locator('.app-sidebar .menu-item', { hasText: label }).click()

// The end of a command's answer, as the page receives it.
const answerOf = (page, cmd) =>
  page.waitForResponse((response) => response.url().endsWith('/__bridge/invoke') && response.request().postDataJSON()?.cmd === cmd, {
    timeout: 30000,
  })

async function shoot(page, name) {
  if (!shots) return
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme })
    await page.mouse.move(900, 30)
    await page.waitForTimeout(500)
    await settled(page)
    await page.screenshot({ path: join(shots, `${name}-${colorScheme}.png`), animations: 'disabled' })
  }
  await page.emulateMedia({ colorScheme: 'light' })
}

test('OAuth login: one login window, a second click focuses it, the callback server completes the login', async (t) => {
  const { page, host, errors } = await openFrame(t, { path: '/settings', withClient: true })
  await page.getByRole('button', { name: 'OAuth 登录' }).click()
  await message(page, '已打开登录窗口')
  const window = (await host.state()).windows['oauth-login']
  const state = new URL(window.url).searchParams.get('state')
  assert.match(state, /^[A-Za-z0-9_-]{43}$/)
  assert.deepEqual({ url: window.url, title: window.title }, { url: `https://id.example/authorize?client=pmdkz&state=${state}`, title: 'WendrixID 登录' })
  const asked = calls(host, 'plugin:http|fetch').find((call) => call.args.url.includes('/oauth2/login'))
  const callback = new URL(asked.args.url).searchParams.get('redirect_url')
  assert.match(callback, /^http:\/\/127\.0\.0\.1:\d+\/oauth_callback$/)

  await page.getByRole('button', { name: 'OAuth 登录' }).click()
  await waitFor(() => calls(host, 'plugin:window|set_focus').some((call) => call.args.label === 'oauth-login'), 'the focus')
  assert.equal(calls(host, 'start_local_oauth_server').length, 1)
  assert.equal(calls(host, 'plugin:webview|create_webview_window').length, 1)

  // Another local program's code, without the attempt's state or on a
  // path that merely begins like the callback's, changes nothing.
  for (const forged of [`${callback}?code=forged`, `${callback}?code=forged&state=x`, `${callback}EVIL?code=forged&state=${state}`]) {
    const refused = await fetch(forged)
    assert.equal(refused.status, forged.includes('EVIL') ? 404 : 400, forged)
  }

  // The identity system sends the login window to the callback address.
  const reached = `${callback}?code=e2e-code&state=${state}`
  const reloaded = page.waitForEvent('load', { timeout: 30000 })
  await host.navigate('oauth-login', reached)
  const answer = await fetch(reached)
  assert.equal(answer.status, 200)
  assert.match(await answer.text(), /登录已授权/)

  // The server exchanges the code and reports through "oauth-auth"; the
  // page stores the token and reloads signed in.
  await reloaded
  await page.locator('.signed-in-card').waitFor()
  const token = JSON.parse(await stored(page, 'authorization'))
  assert.equal(token.value, 'oauth-token-0001')
  assert.ok(Math.abs(token.expires - Date.now() - 7 * 86_400_000) < 600_000)
  assert.equal(await stored(page, 'userToken'), 'oauth-token-0001')
  assert.equal((await host.state()).windows['oauth-login'], undefined)
  assert.equal(calls(host, 'oauth_callback').length, 0, 'the code was exchanged once, by the server')
  await page.getByText('#1001 tester').waitFor()
  await page.getByText('8 Mbps / 8 Mbps').waitFor()
  await page.locator('.account-avatar img').evaluate((img) => img.complete || new Promise((resolve) => (img.onload = resolve)))
  assert.equal(await page.locator('.account-avatar img').getAttribute('src'), `${host.url}avatar/?email=tester%40example.com&s=256`)
  await shoot(page, 'settings-signed-in')
  assert.deepEqual(errors, [])
})

test('remote login: a cancel stays cancelled when the wait ends; leaving while it waits asks and cancels', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  await tab(page, '远程安全登录 (Tolv)')
  await page.getByRole('button', { name: '开始远程登录' }).click()
  await page.getByText('已发起登录请求，正在等待授权（最长5分钟）...').waitFor()
  await waitFor(() => calls(host, 'tolv_wait_authorization').length === 1, 'the wait')
  await waitFor(() => calls(host, 'plugin:opener|open_url').length > 0, 'the browser')
  const opened = calls(host, 'plugin:opener|open_url').map((call) => call.args.url)
  assert.deepEqual(opened, ['https://127.0.0.1/tolv/authorize?tolvaccess=1'])

  const waitEnds = answerOf(page, 'tolv_wait_authorization')
  await page.getByRole('button', { name: '取消', exact: true }).click()
  await message(page, '已取消远程登录')
  await waitFor(() => calls(host, 'tolv_cancel_wait').length === 1, 'the cancel')
  assert.deepEqual(calls(host, 'tolv_cancel_wait')[0].args, { requestUuid: 'req-e2e-1', request_uuid: 'req-e2e-1' })
  assert.deepEqual(await (await waitEnds).json(), { error: '用户已取消' })
  await page.waitForTimeout(300)
  assert.equal(await page.locator('.n-message', { hasText: '远程登录发起失败' }).count(), 0)
  assert.equal(await page.getByRole('button', { name: '取消', exact: true }).isDisabled(), true)
  assert.equal(await stored(page, 'authorization'), null)

  // A second login; leaving the view asks, staying keeps it waiting.
  await host.setFixture('/tolvAccess/requestLogin', {
    body: { code: 200, msg: 'ok', data: { authorization_url: 'https://127.0.0.1/tolv/authorize?tolvaccess=2', request_uuid: 'req-e2e-2' } },
  })
  await page.getByRole('button', { name: '开始远程登录' }).click()
  await waitFor(() => calls(host, 'tolv_wait_authorization').length === 2, 'the second wait')
  await menu(page, '关于')
  await page.getByText('正在等待远程登录授权，离开页面将取消本次登录。确定要离开吗？').waitFor()
  await page.getByRole('button', { name: '继续等待' }).click()
  await page.waitForTimeout(200)
  assert.equal(await page.evaluate(() => location.hash), '#/settings')
  await page.getByText('已发起登录请求，正在等待授权（最长5分钟）...').waitFor()
  await menu(page, '关于')
  await page.getByRole('button', { name: '离开并取消' }).click()
  await page.waitForFunction(() => location.hash === '#/info')
  await waitFor(() => calls(host, 'tolv_cancel_wait').length === 2, 'the second cancel')
  assert.deepEqual(calls(host, 'tolv_cancel_wait').at(-1).args, { requestUuid: 'req-e2e-2', request_uuid: 'req-e2e-2' })
})

test('pasted token: refused, then accepted; sign-out while the service is unreachable', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  const user = { flag: true, msg: '获取成功', data: { token: 'svc', username: 'tester', email: 'tester@example.com', id: 1001, friendlyGroup: '普通用户', used: 1, proxies: 5, outLimit: 1024, inLimit: 1024, regTime: '2026-01-01', traffic: 10240 } }
  await tab(page, '通过 Authorization 登录（已弃用）')
  await host.setFixture('/frp/api/getUserInfo', { body: { flag: false, msg: 'Authorization 无效或已过期', data: null } })
  await page.locator('.token-input input').fill('bad-token')
  await page.getByRole('button', { name: '登录', exact: true }).click()
  await message(page, 'Authorization 无效或已过期')
  const tried = calls(host, 'proxy_api').at(-1).args
  assert.deepEqual(tried, { url: 'getUserInfo', method: 'POST', headers: { Authorization: 'bad-token' }, body: {} })
  assert.equal(await stored(page, 'authorization'), null)
  assert.equal(await page.locator('.signed-in-card').count(), 0)

  await host.setFixture('/frp/api/getUserInfo', { body: user })
  await page.locator('.token-input input').fill('good-token')
  await page.getByRole('button', { name: '登录', exact: true }).click()
  await page.locator('.signed-in-card').waitFor()
  assert.equal(JSON.parse(await stored(page, 'authorization')).value, 'good-token')
  assert.equal(await stored(page, 'userToken'), 'good-token')

  await host.setFixture('/frp/api/logout', { status: 502, headers: { 'Content-Type': 'text/plain' }, body: 'bad gateway' })
  await page.getByRole('button', { name: '退出登录' }).click()
  await page.getByText('确定要退出登录吗？').waitFor()
  await page.getByRole('button', { name: '确定' }).click()
  await page.getByText('用户登录').waitFor()
  assert.equal(await stored(page, 'authorization'), null)
  assert.equal(await stored(page, 'userToken'), null)
  await waitFor(() => calls(host, 'proxy_api').some((call) => call.args.url === 'logout'), 'the sign-out')
  const logout = calls(host, 'proxy_api').find((call) => call.args.url === 'logout')
  assert.deepEqual(logout.args, { url: 'logout', method: 'POST', headers: { Authorization: 'good-token' }, body: {} })
})

test('the login view: a code to the kept route, a refused code, a failed exchange', async (t) => {
  const { page, host } = await openFrame(t, { path: '/info', withClient: true })
  // Without a sign-in the page goes to Settings once its first view has
  // loaded, which under Wine can come after the page is connected: a visit
  // before that would be sent there too.
  await page.waitForFunction(() => location.hash === '#/settings')
  const visit = async (code) => {
    await page.evaluate(() => (location.hash = '#/info'))
    await page.waitForFunction(() => location.hash === '#/info')
    await page.evaluate((value) => (location.hash = `#/login?code=${value}`), code)
  }

  // While the exchange is under way.
  await host.setFixture('/oauth2/callback', { headers: { Authorization: 'slow' }, body: { flag: false, msg: 'x', data: '' }, held: true })
  await visit('slow-code')
  await page.getByText('正在验证您的身份，请稍候...').waitFor()
  await host.release('/oauth2/callback')
  await page.getByText('登录失败').first().waitFor({ timeout: 30000 })

  await host.setFixture('/oauth2/callback', { headers: { Authorization: 'x' }, body: { flag: false, msg: '授权码无效或已过期', data: '' } })
  await visit('used-code')
  await page.locator('.n-result', { hasText: '授权码无效或已过期' }).waitFor()
  assert.equal(await stored(page, 'authorization'), null)
  await page.locator('.n-message').first().waitFor({ state: 'detached' })
  await shoot(page, 'login')

  await host.setFixture('/oauth2/callback', { body: { flag: true, msg: '', data: '' } })
  await visit('no-header')
  await page.locator('.n-result', { hasText: '登录失败: 未能找到 Authorization' }).waitFor()

  await host.setFixture('/oauth2/callback', { headers: { Authorization: 'link-token' }, body: { flag: true, msg: '授权成功', data: '' } })
  await page.evaluate(() => sessionStorage.setItem('redirectPath', '/proxylist'))
  await visit('good code')
  // The view reloads the page once it has moved to the kept route.
  const reloaded = page.waitForEvent('load', { timeout: 30000 })
  await page.getByText('正在跳转到系统...').waitFor()
  await message(page, '授权成功')
  await reloaded
  assert.equal(await page.evaluate(() => location.hash), '#/proxylist')
  assert.equal(JSON.parse(await stored(page, 'authorization')).value, 'link-token')
  assert.equal(await stored(page, 'userToken'), null)
  assert.deepEqual(calls(host, 'oauth_callback').at(-1).args, { code: 'good code' })
})
