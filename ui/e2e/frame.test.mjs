import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { clientProcesses, launcherVersion, openFrame, settled, signInScript, waitFor } from './harness.mjs'

const names = (calls) => calls.map((call) => call.cmd)

test('the frame loads from the built files and, with no token, lands on Settings keeping the path', async (t) => {
  const { page, host, errors } = await openFrame(t, { path: '/proxylist?page=2' })
  await page.getByText('Viriz Uzavezur Ezuvazer', { exact: true }).waitFor()
  await page.waitForFunction(() => location.hash === '#/settings')
  assert.equal(await page.evaluate(() => sessionStorage.getItem('redirectPath')), '/proxylist?page=2')

  const scripts = await page.evaluate(() => [...document.scripts].map((script) => script.getAttribute('src')).filter(Boolean))
  assert.match(scripts.join(' '), /\.\/assets\/index-[\w-]+\.js/)
  await page.waitForFunction(() => document.getElementById('app-loading')?.style.display === 'none')

  const menu = await page.locator('.app-sidebar .menu-item').allInnerTexts()
  assert.deepEqual(menu.map((text) => text.trim()), ['主页', '新建隧道', '隧道管理', '日志', '网络', '设置', '关于', '打开网页面板'])
  assert.equal(await page.locator('.app-sidebar .menu-item:disabled').innerText(), '新建隧道')
  await page.locator('.watermark').getByText(`Beta v${launcherVersion}`, { exact: false }).waitFor()
  // Without a token nothing is sent to the service.
  await waitFor(() => names(host.calls).includes('check_update'), 'the update check')
  assert.ok(!names(host.calls).includes('proxy_api'))
  assert.deepEqual(errors, [])
})

test('a stored token loads the user record through the native side and keeps the route', async (t) => {
  const { page, host } = await openFrame(t, { path: '/proxylist', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.getByText('预览体验计划 tester').waitFor()
  assert.equal(await page.evaluate(() => location.hash), '#/proxylist')
  assert.equal(await page.locator('.app-sidebar .menu-item:disabled').count(), 0)
  await waitFor(() => host.calls.some((entry) => entry.cmd === 'proxy_api'))
  const call = host.calls.find((entry) => entry.cmd === 'proxy_api')
  assert.deepEqual(call.args, { url: 'getUserInfo', method: 'POST', headers: { Authorization: 'user-token-1' }, body: {} })
})

test('the close dialog: Esc keeps the window, 彻底退出 kills the tunnels and then exits', async (t) => {
  const { page, host } = await openFrame(t, {
    withClient: true,
    prepare: () => localStorage.setItem('appStartedByAutostart', 'true'),
  })
  const started = await page.evaluate(() =>
    window.__PELMORA__.invoke('start_frpc_instance', { id: '7', token: 'user-token', tunnelId: '7', name: 'demo', remote: 'node:7000' }),
  )
  assert.equal(started, '启动成功')
  // Counted once the start has settled: under Wine a second process under
  // the client's name has been seen for a moment after it.
  await waitFor(() => clientProcesses(host.dataDir).length === 1, 'one client process for the one start')
  await page.locator('.close-button').click()
  const dialog = page.locator('.n-dialog')
  await dialog.getByText('确认退出程序？').waitFor()
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  assert.ok(!names(host.calls).includes('kill_all_processes'))
  assert.equal(await page.evaluate(() => window.__PELMORA__.invoke('check_frpc_status', { id: '7' })), true)

  await page.locator('.close-button').click()
  await dialog.getByRole('button', { name: '彻底退出' }).click()
  assert.equal(await host.exited, 0)
  const order = names(host.calls).filter((name) => name === 'kill_all_processes' || name === 'exit_app')
  assert.deepEqual(order, ['kill_all_processes', 'exit_app'])
  // A killed process is gone a moment after its signal.
  await waitFor(() => clientProcesses(host.dataDir).length === 0)
  assert.equal(await page.evaluate(() => localStorage.getItem('appStartedByAutostart')), null)
})

test('最小化到托盘 hides the window', async (t) => {
  const { page, host } = await openFrame(t, { withClient: true })
  await page.locator('.close-button').click()
  await page.locator('.n-dialog').getByRole('button', { name: '最小化到托盘' }).click()
  await page.locator('.n-dialog').waitFor({ state: 'detached' })
  await waitFor(() => names(host.calls).includes('plugin:window|hide'))
  assert.equal(host.exitCode, null)
})

test('a newer version from the update service is offered', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home', withClient: true })
  await host.setFixture('/updater/pmdkz', { status: 200, body: { version: '1.0.0', notes: '修复若干问题' } })
  await page.reload()
  const offer = page.locator('.n-notification').filter({ hasText: '发现新版本 v1.0.0' })
  await offer.waitFor()
  assert.match(await offer.innerText(), /修复若干问题/)
  await offer.getByRole('button', { name: '立即更新' }).waitFor()
})

test('need_download shows its notice, which leads to Settings', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.getByText('预览体验计划 tester').waitFor()
  assert.deepEqual(await host.emit('need_download', 'need_download'), { ok: null })
  const notice = page.locator('.n-notification').filter({ hasText: '未检测到 frpc，是否前往设置页面下载？' })
  await notice.getByText('您必须下载 frpc 才能继续使用本程序。').waitFor()
  // The pointer on the notice keeps it past its eight seconds, however slow
  // the machine.
  await notice.hover()
  await notice.getByText('前往下载').click()
  await page.waitForFunction(() => location.hash === '#/settings')
  await notice.waitFor({ state: 'detached' })
})

test('tray-copy-link copies the address and says so', async (t) => {
  const { page, host, browser } = await openFrame(t, { path: '/home' })
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url })
  await host.emit('tray-copy-link', 'tcp://node.example:20001')
  await page.getByText('链接地址已复制到剪贴板').waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'tcp://node.example:20001')
})

test('the title bar stays in place; only the content area scrolls', async (t) => {
  const { page } = await openFrame(t, { path: '/proxylist', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.setViewportSize({ width: 1205, height: 650 })
  await page.locator('.tunnel-card').nth(5).waitFor()
  const geometry = () =>
    page.evaluate(() => ({
      header: document.querySelector('.app-layout-header').getBoundingClientRect().top,
      bodyBottom: Math.round(document.querySelector('.app-body').getBoundingClientRect().bottom),
      frameScrolled: [...document.querySelectorAll('.app-layout, .app-layout > *, html, body')].some((e) => e.scrollTop > 0),
      viewScrolled: document.querySelector('.app-view').scrollTop > 0,
    }))
  assert.deepEqual(await geometry(), { header: 0, bodyBottom: 650, frameScrolled: false, viewScrolled: false })
  // The wheel, the last card brought into view and the side bar's foot
  // brought into view move the content only.
  await page.mouse.move(700, 400)
  await page.mouse.wheel(0, 3000)
  await page.locator('.tunnel-card').last().scrollIntoViewIfNeeded()
  await page.locator('.app-sidebar').evaluate((sider) => sider.scrollIntoView({ block: 'end' }))
  await page.waitForFunction(() => document.querySelector('.app-view').scrollTop > 0)
  await page.waitForTimeout(200)
  assert.deepEqual(await geometry(), { header: 0, bodyBottom: 650, frameScrolled: false, viewScrolled: true })
})

test('the maximise button flips its icon and the window state', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home', withClient: true })
  const button = page.locator('.maximize-button')
  await button.click()
  await page.waitForFunction(() => document.querySelector('.maximize-button')?.dataset.maximized === 'true')
  // The icon flips at once; the window follows when the command has run.
  await waitFor(async () => (await host.state()).maximized === true, 'the window maximised')
  await page.locator('.app-header').dblclick({ position: { x: 420, y: 24 } })
  await page.waitForFunction(() => document.querySelector('.maximize-button')?.dataset.maximized === 'false')
  await waitFor(async () => (await host.state()).maximized === false, 'the window restored')
})

test('the theme follows the system until toggled; screenshots of both themes', async (t) => {
  const dir = process.env.PELMORA_SCREENSHOT_DIR
  if (dir) mkdirSync(dir, { recursive: true })
  const { page } = await openFrame(t, { path: '/home', withClient: true, colorScheme: 'dark', prepare: signInScript, prepareArg: 'user-token-1' })
  await page.getByText('预览体验计划 tester').waitFor()
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('actual-dark')), true)
  assert.equal(await page.evaluate(() => localStorage.getItem('colorScheme')), null)
  await page.waitForTimeout(600)
  await settled(page)
  if (dir) await page.screenshot({ path: join(dir, 'frame-dark.png') })

  await page.locator('.theme-button').click()
  await page.waitForFunction(() => !document.documentElement.classList.contains('actual-dark'))
  assert.equal(await page.evaluate(() => localStorage.getItem('colorScheme')), 'light')
  await page.mouse.move(500, 400)
  await page.evaluate(() => document.activeElement?.blur())
  await page.waitForTimeout(600)
  await settled(page)
  if (dir) await page.screenshot({ path: join(dir, 'frame-light.png') })
})

// The service answers 500 at start, then 200: the views agree, name the
// outage, and fill in by themselves.
test('an outage at start is named in every view and ends without a reload', async (t) => {
  const outage = { status: 500, headers: { 'Content-Type': 'text/html' }, body: '<html><body>502 Bad Gateway</body></html>' }
  const prepare = ([token]) => {
    window.__PELMORA_TIMING__ = { accountRetryMs: 500 }
    localStorage.setItem('authorization', JSON.stringify({ value: token, expires: Date.now() + 86_400_000 }))
    localStorage.setItem('userToken', token)
  }
  const { page, host } = await openFrame(t, {
    path: '/home',
    withClient: true,
    prepare,
    prepareArg: ['user-token-1'],
    fixtures: { '/frp/api/getUserInfo': outage },
  })
  await page.locator('.home-outage').getByText('无法连接到服务', { exact: true }).waitFor()
  assert.match(await page.locator('.home-outage .outage-reason').innerText(), /^原因: .+/)
  assert.equal(await page.getByText('您尚未登录').count(), 0)
  if (process.env.PELMORA_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.PELMORA_SCREENSHOT_DIR, 'home-outage-light.png') })
  await page.locator('.app-sidebar [data-menu-key="settings"]').click()
  await page.locator('.account-outage').getByText(/无法连接到服务: .+/).waitFor()
  assert.equal(await page.locator('.signed-in-card').count(), 0)

  await host.setFixture('/frp/api/getUserInfo', JSON.parse(readFileSync(new URL('../../tests/host/fixtures/frame.json', import.meta.url), 'utf8'))['/frp/api/getUserInfo'])
  await page.locator('.signed-in-card').getByText('#1001 tester').waitFor({ timeout: 15_000 })
  await page.locator('.app-sidebar [data-menu-key="home"]').click()
  await page.locator('.account-facts').getByText('普通用户').waitFor()
  assert.equal(await page.getByText('无法连接到服务').count(), 0)
  assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation').length), 1)
})

test('notices stand clear of the title bar; Tab reaches the side menu and every button is named', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.getByText('预览体验计划 tester').waitFor()
  await host.emit('update-error', '更新下载失败: 404')
  const notice = page.locator('.n-notification').filter({ hasText: '更新下载失败: 404' })
  await notice.waitFor()
  const box = await notice.boundingBox()
  assert.ok(box.y >= 48, `notice top ${box.y}`)
  // The title bar's buttons stay clickable while it shows.
  await page.locator('.maximize-button').click({ timeout: 3000 })
  await page.waitForFunction(() => document.querySelector('.maximize-button')?.dataset.maximized === 'true')
  await notice.locator('.n-notification__close').click()
  await notice.waitFor({ state: 'detached' })

  const unnamed = await page.evaluate(() =>
    [...document.querySelectorAll('button, [role="button"], [role="menuitem"], a[href]')]
      .filter((element) => !(element.getAttribute('aria-label') || element.textContent.trim() || element.getAttribute('title')))
      .map((element) => element.outerHTML.slice(0, 80)),
  )
  assert.deepEqual(unnamed, [])
  const stops = []
  for (let i = 0; i < 20; i++) {
    await page.keyboard.press('Tab')
    stops.push(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim()))
  }
  for (const label of ['切换到深色主题', '刷新', '最小化', '主页', '隧道管理', '网络', '设置']) assert.ok(stops.includes(label), `${label} in ${stops}`)
  await page.locator('[data-menu-key="network"]').focus()
  await page.keyboard.press('Enter')
  await page.waitForFunction(() => location.hash === '#/network')
})

test('each view opens at its top; the watermark leaves room at a view\'s end and stays under dialogs', async (t) => {
  const { page } = await openFrame(t, { path: '/info', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.setViewportSize({ width: 800, height: 500 })
  await page.getByText('预览体验计划 tester').waitFor()
  await page.locator('.app-view').evaluate((view) => view.scrollTo(0, view.scrollHeight))
  await page.locator('[data-menu-key="settings"]').click()
  await page.waitForFunction(() => location.hash === '#/settings')
  // The view is put at its top once it has loaded, which a loaded machine
  // can take a while for.
  await page.locator('.settings-view').waitFor()
  await page.waitForFunction(() => document.querySelector('.app-view').scrollTop === 0)
  // Scrolled to its end, the view's last element ends above the watermark.
  await page.locator('.app-view').evaluate((view) => view.scrollTo(0, view.scrollHeight))
  await page.waitForTimeout(200)
  const { lastBottom, markTop } = await page.evaluate(() => {
    const view = document.querySelector('.app-view')
    const last = [...view.querySelectorAll('.settings-view > *')].filter((e) => e.getBoundingClientRect().height > 0).pop()
    return { lastBottom: last.getBoundingClientRect().bottom, markTop: document.querySelector('.watermark').getBoundingClientRect().top }
  })
  assert.ok(lastBottom <= markTop, `last element ends at ${lastBottom}, the watermark starts at ${markTop}`)
  await page.locator('.close-button').click()
  await page.locator('.n-dialog').waitFor()
  const markZ = await page.locator('.watermark').evaluate((e) => Number(getComputedStyle(e).zIndex))
  const dialogZ = await page.locator('.n-dialog').evaluate((e) => {
    for (let node = e; node; node = node.parentElement) {
      const z = Number(getComputedStyle(node).zIndex)
      if (!Number.isNaN(z) && getComputedStyle(node).position !== 'static') return z
    }
    return 0
  })
  assert.ok(markZ < dialogZ, `watermark ${markZ} under dialog ${dialogZ}`)
})

// Half-way down a view, as at its end, nothing of it shows under the
// watermark: the view area stops above the watermark's band.
test('at 800x500 no view passes under the watermark, half-way scrolled or at its end', async (t) => {
  const { page } = await openFrame(t, { path: '/proxylist', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  await page.setViewportSize({ width: 800, height: 500 })
  await page.getByText('预览体验计划 tester').waitFor()
  await page.locator('.tunnel-card').first().waitFor()
  for (const view of ['proxylist', 'settings', 'network', 'info']) {
    await page.evaluate((path) => (location.hash = `#/${path}`), view)
    await page.waitForFunction((path) => location.hash === `#/${path}`, view)
    await page.waitForFunction(() => document.querySelector('.app-view > *')?.getBoundingClientRect().height > 0)
    for (const part of [0.5, 1]) {
      await page.locator('.app-view').evaluate((box, part) => box.scrollTo(0, (box.scrollHeight - box.clientHeight) * part), part)
      await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))))
      const found = await page.evaluate(() => {
        const box = document.querySelector('.app-view')
        const mark = document.querySelector('.watermark').getBoundingClientRect()
        const shown = box.getBoundingClientRect()
        // What of the view is drawn over the watermark's box.
        const under = [...box.querySelectorAll('*')].filter((element) => {
          const r = element.getBoundingClientRect()
          const top = Math.max(r.top, shown.top)
          const bottom = Math.min(r.bottom, shown.bottom)
          return r.width > 0 && bottom > top && bottom > mark.top && top < mark.bottom && r.right > mark.left && r.left < mark.right
        })
        return { scrolls: box.scrollHeight > box.clientHeight, under: under.map((e) => e.className || e.tagName).slice(0, 3) }
      })
      if (view === 'proxylist' || view === 'settings') assert.ok(found.scrolls, `${view} is long enough to scroll`)
      assert.deepEqual(found.under, [], `${view} at ${part} of its height`)
    }
  }
})

// The small-window set: every view at 800x500, light and dark.
test('screenshots of every view at 800x500', async (t) => {
  const dir = process.env.PELMORA_SCREENSHOT_DIR
  if (!dir) return
  mkdirSync(dir, { recursive: true })
  const views = ['home', 'createproxy', 'proxylist', 'frpc', 'network', 'settings', 'info']
  for (const colorScheme of ['light', 'dark']) {
    const { page } = await openFrame(t, { path: '/home', withClient: true, colorScheme, prepare: signInScript, prepareArg: 'user-token-1' })
    await page.setViewportSize({ width: 800, height: 500 })
    await page.getByText('预览体验计划 tester').waitFor()
    for (const view of views) {
      await page.evaluate((path) => (location.hash = `#/${path}`), view)
      await page.waitForFunction((path) => location.hash === `#/${path}`, view)
      await page.waitForTimeout(800)
      await settled(page)
      assert.equal(await page.locator('.app-view').evaluate((box) => box.scrollTop), 0, `${view} opens at its top`)
      await page.screenshot({ path: join(dir, `${view}-800x500-${colorScheme}.png`) })
    }
  }
})
