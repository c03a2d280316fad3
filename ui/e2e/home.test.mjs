import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { openFrame, sawMessage, settled, signInScript, textContrast, waitFor } from './harness.mjs'

const opened = (host) => host.calls.filter((call) => call.cmd === 'plugin:opener|open_url').map((call) => call.args.url)

const HOSTILE = {
  status: 200,
  body: {
    flag: true,
    data: {
      headalert: {
        status: true,
        title: '注意',
        type: 'warning',
        content:
          '<b>维护</b><img src="x" onerror="window.__pwned=1"><script>window.__pwned=2</script>' +
          '<a id="js" href="javascript:window.__pwned=3">js</a><iframe src="https://example.net/"></iframe>' +
          '<a id="status" href="https://status.pelmora.net/">状态页</a>',
      },
      dkz_announce:
        '## 公告\n\n<img src=x onerror="window.__pwned=4"> <script>window.__pwned=5</script>\n\n' +
        '[点我](javascript:window.__pwned=6)\n\n[帮助](https://docs.pelmora.net/help) <mailto:support@pelmora.net>',
    },
  },
}

test('the announcement and the alert are shown inert; their links leave through the opener', async (t) => {
  const { page, host, errors } = await openFrame(t, {
    withClient: true,
    path: '/home',
    prepare: signInScript,
    prepareArg: 'user-token-1',
    fixtures: { '/commonQuery/get?key=help_info': HOSTILE },
  })
  const alert = page.locator('.home-alert')
  await alert.getByText('维护').waitFor()
  await page.locator('.home-announcement h2').getByText('公告').waitFor()
  await page.waitForTimeout(300)
  assert.equal(await page.evaluate(() => window.__pwned), undefined)
  assert.equal(await page.locator('.home-view script, .home-view iframe, .home-view img, .home-view [onerror]').count(), 0)
  assert.equal(await page.locator('.home-alert a', { hasText: 'js' }).getAttribute('href'), null)
  // Nothing the service sent keeps an id, a name or a class of its own.
  assert.equal(await page.locator('.home-alert [id], .home-alert a[class], .home-alert [name]').count(), 0)
  // What the service sent as HTML inside Markdown stays visible text.
  assert.match(await page.locator('.home-announcement').innerText(), /<img src=x onerror="window.__pwned=4">/)

  await page.locator('.home-alert a', { hasText: '状态页' }).click()
  await page.locator('.home-announcement').getByText('帮助').click()
  await page.locator('.home-announcement').getByText('support@pelmora.net').click()
  await page.locator('.home-announcement').getByText('点我').click()
  await page.locator('.home-alert a', { hasText: 'js' }).click()
  await waitFor(() => opened(host).length === 3)
  await page.waitForTimeout(200)
  assert.deepEqual(opened(host), ['https://status.pelmora.net/', 'https://docs.pelmora.net/help', 'mailto:support@pelmora.net'])
  assert.equal(await page.evaluate(() => location.hash), '#/home')
  assert.deepEqual(errors, [])
})

test('a signed-in user sees the account summary, copies the key and opens the daily sign-in', async (t) => {
  const { page, host, browser } = await openFrame(t, { withClient: true, path: '/home', prepare: signInScript, prepareArg: 'user-token-1' })
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url })
  const facts = page.locator('.account-facts')
  await facts.getByText('普通用户').waitFor()
  const text = await facts.innerText()
  for (const part of ['主权限组', '隧道数', '6 / 10', 'tester@example.com', '8 Mbps / 8 Mbps', '2026-01-01', '10.00GiB'])
    assert.ok(text.includes(part), `${part} in ${text}`)
  await page.getByText('签到可以获得免费流量，打开网页面板立即完成每日签到。').waitFor()
  await waitFor(() => host.calls.some((call) => call.cmd === 'proxy_api' && call.args.url === 'getSignInfo'))
  const signInfo = host.calls.find((call) => call.cmd === 'proxy_api' && call.args.url === 'getSignInfo')
  assert.deepEqual(signInfo.args, { url: 'getSignInfo', method: 'POST', headers: { Authorization: 'user-token-1' }, body: {} })

  await page.locator('.copy-key').click()
  await page.getByText('已复制至剪贴板, 请妥善保管。').waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'svc-token-0001')

  await page.locator('.daily-sign').click()
  await waitFor(() => opened(host).length === 1)
  assert.deepEqual(opened(host), [`${host.url}fastlogin?auth=user-token-1&type=sign`])
})

test('signed in today hides the sign-in button; a refused sign-in query and a missing real name are told', async (t) => {
  const today = new Date().toISOString().slice(0, 10)
  const { page } = await openFrame(t, {
    withClient: true,
    path: '/home',
    prepare: signInScript,
    prepareArg: 'user-token-1',
    fixtures: { '/frp/api/getSignInfo': { body: { flag: true, data: { signdate: `${today} 00:00:01` } } } },
  })
  await page.locator('.copy-key').waitFor()
  // The button shows until the answer tells that the user signed in today.
  await page.locator('.daily-sign').waitFor({ state: 'detached' })

  const { page: second, host } = await openFrame(t, {
    withClient: true,
    path: '/home',
    prepare: signInScript,
    prepareArg: 'user-token-2',
    fixtures: { '/frp/api/getSignInfo': { body: { flag: false, msg: '签到服务维护中' } } },
  })
  await sawMessage(second, '签到服务维护中')
  await second.locator('.daily-sign').waitFor()
  await waitFor(() => host.calls.some((call) => call.cmd === 'proxy_api' && call.args.url === 'getSignInfo'))
})

test('a user without real-name verification is reminded at every visit', async (t) => {
  const { page, host } = await openFrame(t, { withClient: true, path: '/home', prepare: signInScript, prepareArg: 'user-token-1' })
  await page.locator('.copy-key').waitFor()
  const record = (await (await fetch(`${host.url}frp/api/getUserInfo`)).json()).data
  await host.setFixture('/frp/api/getUserInfo', { body: { flag: true, msg: 'ok', data: { ...record, realname: false } } })
  await page.reload()
  await sawMessage(page, '您尚未实名认证，请尽快进行实名认证以体验最佳服务')
  const notice = page.locator('.n-notification').filter({ hasText: '您尚未完成实名认证' })
  await notice.getByText('请尽快进行实名认证以获得最佳服务体验。未实名将无法使用中国大陆地区节点。').waitFor()
  await page.getByRole('link', { name: '关于' }).or(page.locator('.app-sidebar .menu-item').filter({ hasText: '关于' })).first().click()
  // Home is left only once the next view is there.
  await page.waitForFunction(() => location.hash === '#/info')
  await page.locator('.app-sidebar .menu-item').filter({ hasText: '主页' }).click()
  // The first reminder may have gone by the time of the next visit: the
  // next visit's is the second reminder message the page has shown.
  await page.waitForFunction(() => window.__seenMessages.filter((text) => text.startsWith('您尚未实名认证')).length >= 2)
  await notice.first().waitFor()
})

test('without a sign-in: the invitation to sign in or register', async (t) => {
  // No token: the start goes to Settings; the user comes back to Home.
  // (A stored sign-in whose record cannot be read is an outage, not a guest:
  // see the frame's outage case.)
  const { page, host } = await openFrame(t, { withClient: true, path: '/home' })
  await page.waitForFunction(() => location.hash === '#/settings')
  await page.locator('[data-menu-key="home"]').click()
  const guest = page.locator('.home-guest')
  await guest.getByText('您尚未登录').waitFor()
  await guest.getByText('登录后可同步配置、管理隧道并解锁更多功能').waitFor()
  assert.ok(!host.calls.some((call) => call.cmd === 'proxy_api' && call.args.url === 'getSignInfo'))
  await guest.getByRole('button', { name: '立即注册' }).click()
  await waitFor(() => opened(host).length === 1)
  assert.deepEqual(opened(host), [`${host.url}register`])
  await guest.getByRole('button', { name: '立即登录' }).click()
  await page.getByText('请在设置页面完成登录').waitFor()
  await page.waitForFunction(() => location.hash === '#/settings')
})

test('screenshots of the home view in both themes', async (t) => {
  const dir = process.env.PELMORA_SCREENSHOT_DIR
  for (const colorScheme of ['light', 'dark']) {
    const { page } = await openFrame(t, { withClient: true, path: '/home', colorScheme, prepare: signInScript, prepareArg: 'user-token-1' })
    await page.locator('.account-facts').getByText('普通用户').waitFor()
    await page.locator('.home-announcement').getByText('启动器 0.9.1 已发布').waitFor()
    await page.waitForTimeout(800)
    if (dir) {
      mkdirSync(dir, { recursive: true })
      await settled(page)
      await page.screenshot({ path: join(dir, `home-${colorScheme}.png`) })
    }
    // The account's text buttons read at 4.5:1 at least in both themes.
    await settled(page)
    for (const button of ['.copy-key', '.daily-sign']) {
      const contrast = await textContrast(page.locator(button))
      assert.ok(contrast >= 4.5, `${colorScheme}: ${button} reads at ${contrast.toFixed(2)}:1, below 4.5:1`)
    }
  }
})
