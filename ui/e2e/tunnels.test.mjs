// The tunnel list, quick-start links and the restore after an autostart,
// on the real core with the fake tunnel client.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { clientProcesses, hostPath, openFrame, sawMessage, settled, underWine, waitFor } from './harness.mjs'

const USER_TOKEN = 'svc-token-0001' // the token of the fixtures' user record
const SUCCESS = 'out [I] [proxy] start proxy success\nsleep forever'

// Signs in and seeds storage before the page's own scripts; shortens the
// list's waits for the time-limit and status paths.
function preparePage({ token, storage, timing }) {
  if (sessionStorage.getItem('seeded')) return
  sessionStorage.setItem('seeded', '1')
  if (token) localStorage.setItem('authorization', JSON.stringify({ value: token, expires: Date.now() + 7 * 86_400_000 }))
  for (const [key, value] of Object.entries(storage ?? {})) localStorage.setItem(key, value)
  if (timing) sessionStorage.setItem('timing', JSON.stringify(timing))
}
function applyTiming() {
  const timing = sessionStorage.getItem('timing')
  if (timing) window.__PELMORA_TIMING__ = JSON.parse(timing)
}

async function openList(t, { storage, timing, clientEnv = {}, path = '/proxylist', ...options } = {}) {
  const frame = await openFrame(t, {
    path,
    withClient: true,
    clientEnv: { FAKE_FRPC_SCRIPT: SUCCESS, ...clientEnv },
    prepare: preparePage,
    prepareArg: { token: 'session-token', storage, timing },
    ...options,
  })
  await frame.page.addInitScript(applyTiming)
  if (timing) await frame.page.evaluate(applyTiming)
  await frame.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: frame.host.url })
  return frame
}

const shots = process.env.PELMORA_SCREENSHOT_DIR ?? '../build/screenshots'
mkdirSync(shots, { recursive: true })

const card = (page, id) => page.locator(`.tunnel-card[data-tunnel="${id}"]`)
const cardIds = (page) => page.locator('.tunnel-card').evaluateAll((cards) => cards.map((element) => Number(element.dataset.tunnel)))
const waitStatus = (page, id, status) =>
  page.waitForFunction(([id, status]) => document.querySelector(`.tunnel-card[data-tunnel="${id}"]`)?.dataset.status === status, [id, status])
const starts = (host) => host.calls.filter((call) => call.cmd === 'start_frpc_instance').map((call) => call.args.id)
const states = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('tunnelStates') ?? 'null'))

test('the list loads from the service, filters and searches; screenshots light and dark', async (t) => {
  for (const colorScheme of ['light', 'dark']) {
    const { page, errors } = await openList(t, { colorScheme })
    await card(page, 106).waitFor()
    assert.deepEqual(await cardIds(page), [101, 102, 103, 104, 105, 106])
    // The user record's count of tunnels in use is the six listed.
    assert.equal(await page.locator('.usage-figure').innerText(), '6/ 10')
    assert.match(await card(page, 101).innerText(), /sh-ct\.pelmora\.example:25565/)
    if (colorScheme === 'light') {
      await page.locator('[data-filter="tcp"]').click()
      assert.deepEqual(await cardIds(page), [101, 103, 106])
      await page.locator('[data-filter="udp"]').click()
      assert.deepEqual(await cardIds(page), [104])
      await page.locator('[data-filter="all"]').click()
      await page.getByPlaceholder('输入ID/名称/端口筛选').fill('3389')
      assert.deepEqual(await cardIds(page), [103])
      await page.getByPlaceholder('输入ID/名称/端口筛选').fill('')
      // The tunnel online elsewhere explains its locked switch.
      await card(page, 103).locator('.switch-holder').hover()
      await page.getByText('隧道已在其它地方启动').waitFor()
      await page.mouse.move(0, 0)
      // A running tunnel in the shot.
      await card(page, 101).locator('.run-switch').click()
      await waitStatus(page, 101, 'running')
      await page.locator('.n-notification').first().waitFor()
      await page.locator('.n-message').first().waitFor({ state: 'detached', timeout: 10_000 })
    } else {
      await card(page, 101).locator('.run-switch').click()
      await waitStatus(page, 101, 'running')
      await page.locator('.n-message').first().waitFor({ state: 'detached', timeout: 10_000 })
    }
    // The start's notice would cover the toolbar.
    await page.locator('.n-notification .n-base-close').first().click()
    await page.locator('.n-notification').first().waitFor({ state: 'detached' })
    await settled(page)
    await page.screenshot({ path: join(shots, `tunnels-${colorScheme}.png`) })
    assert.deepEqual(errors, [])
  }
})

test('a list the service does not answer says so with a retry, and fills in when the answer comes; screenshots', async (t) => {
  for (const colorScheme of ['light', 'dark']) {
    // Long enough for the first answer under Wine, short for the held one.
    const { page, host } = await openList(t, { colorScheme, timing: { accountAnswerMs: underWine ? 3000 : 300 } })
    await card(page, 101).waitFor()
    const answer = JSON.parse(readFileSync(join(process.env.PELMORA_HOST_FIXTURES, 'tunnels.json'), 'utf8'))['/frp/api/getUserProxies']
    await host.setFixture('/frp/api/getUserProxies', { ...answer, held: true })
    await page.setViewportSize({ width: 800, height: 500 })
    await page.locator('.toolbar .reload').click()
    const outage = page.locator('.list-outage')
    await outage.getByText('无法连接到服务', { exact: true }).waitFor()
    assert.equal(await outage.locator('.outage-reason').innerText(), '原因: 服务无应答')
    assert.equal(await page.getByText('没有隧道').count(), 0)
    await settled(page)
    await page.screenshot({ path: join(shots, `tunnels-outage-800x500-${colorScheme}.png`) })
    await host.release('/frp/api/getUserProxies')
    await card(page, 101).waitFor()
    assert.equal(await outage.count(), 0)
  }
})

test('at 800x500 a long name and a long address end in "…" inside their boxes, whole on hover; screenshots', async (t) => {
  for (const colorScheme of ['light', 'dark']) {
    const { page, host, errors } = await openList(t, { colorScheme })
    const answer = JSON.parse(readFileSync(join(process.env.PELMORA_HOST_FIXTURES, 'tunnels.json'), 'utf8'))['/frp/api/getUserProxies']
    const list = answer.body.data.list.map((item, i) =>
      i === 0 ? { ...item, proxyName: 'a-very-long-tunnel-name-that-does-not-fit-its-card-at-all', connectAddress: 'a-very-long-host-name.sub.pelmora.example', remotePort: 65001 } : item,
    )
    await host.setFixture('/frp/api/getUserProxies', { ...answer, body: { ...answer.body, data: { ...answer.body.data, list } } })
    await page.setViewportSize({ width: 800, height: 500 })
    await page.reload()
    const first = card(page, list[0].id)
    // A wait that fails says what the page showed instead.
    await first.waitFor().catch(async (failure) =>
      assert.fail(`${failure.message}\nshown: ${JSON.stringify(await page.evaluate(() => ({
        route: location.hash,
        cards: [...document.querySelectorAll('.tunnel-card')].map((element) => element.dataset.tunnel),
        messages: window.__seenMessages,
        text: document.querySelector('main')?.innerText.slice(0, 500) ?? document.body.innerText.slice(0, 500),
      })))}`))
    const title = first.locator('.tunnel-title')
    const tag = first.locator('.type-tag')
    const remote = first.locator('.fact-value.remote')
    const [titleBox, tagBox] = [await title.boundingBox(), await tag.boundingBox()]
    assert.ok(titleBox.x + titleBox.width <= tagBox.x, `the name ends before the tag: ${JSON.stringify([titleBox, tagBox])}`)
    assert.equal(await title.getAttribute('title'), `隧道 #${list[0].id} ${list[0].proxyName}`)
    assert.ok(await title.evaluate((element) => element.scrollWidth > element.clientWidth), 'the name is cut')
    assert.equal(await remote.getAttribute('title'), 'a-very-long-host-name.sub.pelmora.example:65001')
    assert.ok(await remote.evaluate((element) => element.scrollWidth > element.clientWidth), 'the address is cut')
    // The address can be selected, and a selection holds all of it.
    const selected = await remote.evaluate((element) => {
      const range = document.createRange()
      range.selectNodeContents(element)
      getSelection().removeAllRanges()
      getSelection().addRange(range)
      return [getComputedStyle(element).userSelect, getSelection().toString()]
    })
    assert.deepEqual(selected, ['text', 'a-very-long-host-name.sub.pelmora.example:65001'])
    await settled(page)
    await page.screenshot({ path: join(shots, `tunnels-800x500-${colorScheme}.png`) })
    assert.deepEqual(errors, [])
  }
})

test('a start shows running with its notice and copies the address; a stop ends the client', async (t) => {
  const { page, host } = await openList(t)
  await card(page, 101).locator('.run-switch').click()
  await waitStatus(page, 101, 'running')
  await waitFor(() => host.calls.some((entry) => entry.cmd === 'start_frpc_instance'))
  const call = host.calls.find((entry) => entry.cmd === 'start_frpc_instance')
  assert.deepEqual(call.args, { id: '101', tunnelId: '101', token: USER_TOKEN, name: 'minecraft', remote: 'sh-ct.pelmora.example:25565' })
  await page.getByText('隧道启动成功！连接地址: sh-ct.pelmora.example:25565').waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'sh-ct.pelmora.example:25565')
  await waitFor(() => host.calls.some((entry) => entry.cmd === 'plugin:notification|notify'))
  const notify = host.calls.find((entry) => entry.cmd === 'plugin:notification|notify')
  assert.deepEqual(notify.args.options, { title: '隧道 #101 minecraft 启动成功', body: '链接地址已复制到剪贴板：\nsh-ct.pelmora.example:25565' })
  assert.deepEqual(await states(page), { 101: 'running' })
  assert.equal(clientProcesses(host.dataDir).length, 1)

  await page.evaluate(() => navigator.clipboard.writeText(''))
  await page.locator('.n-notification').getByRole('button', { name: '复制链接地址' }).click()
  await page.getByText('已复制到剪贴板').waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'sh-ct.pelmora.example:25565')

  await card(page, 101).locator('.run-switch').click()
  await waitStatus(page, 101, 'stopped')
  await page.getByText('隧道 minecraft 已停止运行').waitFor()
  assert.deepEqual(await states(page), {})
  assert.equal(clientProcesses(host.dataDir).length, 0)
})

test('a client that reports "隧道启动失败" ends the start at once; a silent one runs into the time limit and its late start is told', async (t) => {
  // A client's start alone takes seconds under Wine, many on a loaded machine.
  const startTimeoutMs = underWine ? 30000 : 1500
  const { page } = await openList(t, {
    timing: { startTimeoutMs, statusIntervalMs: 1000, startPollMs: 200 },
    clientEnv: {
      FAKE_FRPC_SCRIPT_104: 'err [E] 隧道启动失败: 端口 29987 已被占用\nexit 1',
      FAKE_FRPC_SCRIPT_106: 'out [I] connecting\nsleep forever',
    },
  })
  // A wait that fails names the messages that the page did show.
  const shown = (text, timeout) =>
    page.getByText(text).waitFor({ timeout }).catch(async (failure) =>
      assert.fail(`${failure.message}\nmessages shown: ${JSON.stringify(await page.evaluate(() => window.__seenMessages))}`))
  await card(page, 104).locator('.run-switch').click()
  const started = Date.now()
  await shown('隧道 voice 启动失败: 错误: [E] 隧道启动失败: 端口 29987 已被占用', startTimeoutMs + 30000)
  assert.ok(Date.now() - started < startTimeoutMs, 'ended before the time limit')
  await waitStatus(page, 104, 'stopped')

  await card(page, 106).locator('.run-switch').click()
  await shown('隧道 ssh 启动失败: 进程已运行但未收到日志事件，启动结果未知', startTimeoutMs + 30000)
  await page.getByText('若要反馈问题，请勿截图此弹窗，请向技术支持提供报错日志。').first().waitFor()
  // The child runs: the next status check shows it running, and says so.
  await waitStatus(page, 106, 'running')
  await page.getByText('隧道 #106 ssh 超时后已启动成功').waitFor()
})

test('a client that ends by itself: the start ends at once, and a running tunnel that ends is told with its last line', async (t) => {
  // Tunnel 101's client runs until the test has seen it running.
  const ending = join(mkdtempSync(join(tmpdir(), 'pelmora-end-')), 'end')
  t.after(() => rmSync(dirname(ending), { recursive: true, force: true }))
  const { page } = await openList(t, {
    timing: { startTimeoutMs: 20_000, statusIntervalMs: 500, startPollMs: 200 },
    clientEnv: {
      FAKE_FRPC_SCRIPT_104: 'out [E] config file not found\nexit 1',
      FAKE_FRPC_SCRIPT_101: `out [I] [web] 隧道 101 启动成功\nwaitfor ${hostPath(ending)}\nout [W] [web] login to server failed: EOF\nexit 1`,
    },
  })
  await card(page, 104).locator('.run-switch').click()
  // Well inside the start's time limit: the exit ended the start.
  await page.getByText('隧道 voice 启动失败: 隧道进程已退出: [E] config file not found').waitFor({ timeout: 10_000 })
  await card(page, 101).locator('.run-switch').click()
  await waitStatus(page, 101, 'running')
  writeFileSync(ending, '')
  await sawMessage(page, '已意外停止: [W] [web] login to server failed: EOF')
  assert.match((await page.evaluate(() => window.__seenMessages)).find((text) => text.includes('已意外停止')), /^隧道 #101 .+ 已意外停止: /)
  await waitStatus(page, 101, 'stopped')
  await page.waitForTimeout(1500)
  assert.equal((await page.evaluate(() => window.__seenMessages)).filter((text) => text.includes('已意外停止')).length, 1)
})

test('a stop from the tray re-checks the list', async (t) => {
  const { page, host } = await openList(t)
  await card(page, 101).locator('.run-switch').click()
  await waitStatus(page, 101, 'running')
  // The tray's stop item: the child goes, then "tunnels-stopped".
  await page.evaluate(() => window.__PELMORA__.invoke('stop_frpc_instance', { id: '101' }))
  await host.emit('tunnels-stopped')
  await waitStatus(page, 101, 'stopped')
})

test('enable/disable, delete and details go to the service', async (t) => {
  const { page, host } = await openList(t)
  const closeMenus = () => page.waitForFunction(() => !document.querySelector('.n-dropdown-menu'))
  const menu = async (id, item) => {
    await closeMenus()
    await card(page, id).locator('.tunnel-menu-button').click()
    await page.locator('.n-dropdown-option-body').filter({ hasText: item }).click()
  }
  const calls = (url) => host.calls.filter((call) => call.cmd === 'proxy_api' && call.args.url === url)
  await card(page, 101).waitFor()

  await menu(101, '启用/禁用隧道')
  await page.getByText('隧道 #101  已禁用').waitFor()
  assert.deepEqual(calls('changeProxy')[0].args.body, { proxy_id: 101, proxy_do: false })
  await menu(105, '启用/禁用隧道')
  await page.getByText('隧道 #105  已启用').waitFor()

  await menu(106, '详情')
  const details = page.locator('.n-modal').filter({ hasText: '隧道 ssh 的信息' })
  await details.waitFor()
  await details.getByText('扩展地址').waitFor()
  await page.waitForFunction(() => !document.querySelector('[class*="-transition-enter-active"]'))
  await settled(page)
  await page.screenshot({ path: join(shots, 'tunnels-details-light.png') })
  await details.getByRole('button', { name: 'jp.pelmora.example:20022' }).click()
  await page.getByText('复制成功').waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'jp.pelmora.example:20022')
  await page.keyboard.press('Escape')
  await details.waitFor({ state: 'detached' })

  // Online elsewhere: no edit, no details.
  await closeMenus()
  await card(page, 103).locator('.tunnel-menu-button').click()
  await page.locator('.n-dropdown-menu').waitFor()
  const disabled = page.locator('.n-dropdown-option-body--disabled')
  assert.deepEqual((await disabled.allInnerTexts()).map((text) => text.trim()), ['编辑', '详情'])
  await page.locator('.view-title').click()

  // Edit with the tunnel form: the service gets the changed record, the dialog closes, the list reloads.
  await menu(104, '编辑')
  const edit = page.locator('.edit-dialog')
  await edit.getByText('编辑隧道 voice').waitFor()
  const name = edit.locator('[data-testid="tunnel-name"] input')
  assert.equal(await name.inputValue(), 'voice')
  await page.waitForFunction(() => !document.querySelector('[class*="-transition-enter-active"]'))
  await settled(page)
  await page.screenshot({ path: join(shots, 'tunnels-edit-light.png') })
  await name.fill('voice-chat')
  const before = calls('getUserProxies').length
  await edit.getByRole('button', { name: '保存' }).click()
  await edit.waitFor({ state: 'detached' })
  const sent = calls('editProxy')[0].args.body
  assert.deepEqual(
    { proxy_id: sent.proxy_id, name: sent.name, type: sent.type, local_addr: sent.local_addr, local_port: sent.local_port, node_id: sent.node_id },
    { proxy_id: 104, name: 'voice-chat', type: 'udp', local_addr: '127.0.0.1', local_port: 9987, node_id: 7 },
  )
  for (let waited = 0; calls('getUserProxies').length <= before && waited < 10_000; waited += 100) await page.waitForTimeout(100)
  assert.ok(calls('getUserProxies').length > before)

  await menu(102, '删除')
  const dialog = page.locator('.n-dialog').filter({ hasText: '移除隧道 blog' })
  await dialog.getByText('真的要移除该隧道吗?').waitFor()
  const loads = calls('getUserProxies').length
  await dialog.getByRole('button', { name: '确认' }).click()
  await page.waitForFunction(() => !document.querySelector('.n-dialog'))
  assert.deepEqual(calls('removeProxy')[0].args.body, { proxy_id: 102 })
  assert.ok(calls('getUserProxies').length > loads)
})

const link = (user, proxy = '101') =>
  `pelmora://start_proxy?user=${user}&proxy=${proxy}&remote=${encodeURIComponent('sh-ct.pelmora.example:25565')}&name=minecraft`

test("a quick-start link of the signed-in user starts at once; a reload does not start it again", async (t) => {
  const { page, host } = await openList(t, { startLink: link(USER_TOKEN), path: '/home' })
  await page.getByText('通过快速启动隧道成功').waitFor()
  await waitFor(() => starts(host).length > 0, 'the start call')
  assert.deepEqual(starts(host), ['101'])
  assert.equal(await page.locator('.n-dialog').count(), 0)
  const args = host.calls.find((call) => call.cmd === 'start_frpc_instance').args
  assert.equal(args.token, USER_TOKEN)

  await page.evaluate(() => window.__PELMORA__.invoke('stop_frpc_instance', { id: '101' }))
  await page.reload()
  await page.waitForFunction(() => window.__PELMORA__?.connected && window.__PELMORA__.__listening('deep-link://new-url'))
  await page.waitForTimeout(1500)
  assert.deepEqual(starts(host), ['101'])
})

test("a quick-start link of someone else's token asks first; its log's failure line ends it", async (t) => {
  const { page, host } = await openList(t, {
    path: '/home',
    clientEnv: { FAKE_FRPC_SCRIPT_777: 'err [E] 隧道启动失败: 端口已被占用\nsleep forever' },
    // The quick start's five seconds can pass before a client under Wine
    // has started on a loaded machine.
    timing: underWine ? { quickStartTimeoutMs: 30000 } : undefined,
  })
  await page.getByText('预览体验计划 tester').waitFor()
  await host.emit('deep-link://new-url', [link('someone-else', '777')])
  const dialog = page.locator('.n-dialog').filter({ hasText: '确认启动隧道' })
  await dialog.waitFor()
  assert.match(await dialog.innerText(), /777[\s\S]*minecraft[\s\S]*sh-ct\.pelmora\.example:25565/)
  assert.deepEqual(starts(host), [])
  await dialog.getByRole('button', { name: '取消' }).click()
  await page.waitForTimeout(300)
  assert.deepEqual(starts(host), [])

  await host.emit('deep-link://new-url', [link('someone-else', '777')])
  await dialog.getByRole('button', { name: '启动' }).click()
  await sawMessage(page, '启动隧道失败: 端口已被占用')
  await waitFor(() => starts(host).length > 0, 'the start call')
  assert.deepEqual(starts(host), ['777'])
  const logged = JSON.stringify(host.calls.filter((call) => call.cmd === 'emit_event'))
  assert.ok(!logged.includes('someone-else'), 'the link token reaches no log line')
})

test('an autostart restores the three running tunnels one after the other', async (t) => {
  const { page, host } = await openList(t, {
    autostart: true,
    path: '/home',
    timing: { restoreGapMs: 300 },
    storage: { autoRestoreTunnels: 'true', tunnelStates: JSON.stringify({ 104: 'running', 101: 'running', 106: 'running', 999: 'running' }) },
  })
  await page.waitForFunction(() => location.hash === '#/proxylist')
  await waitStatus(page, 106, 'running')
  await waitFor(() => starts(host).length >= 3, 'the three starts')
  assert.deepEqual(starts(host), ['101', '104', '106'])
  assert.deepEqual(await states(page), { 101: 'running', 104: 'running', 106: 'running' })
  const logs = () =>
    host.calls.filter((call) => call.cmd === 'emit_event' && call.args.event === 'log').map((call) => call.args.payload.message)
  // The closing line comes after the last start.
  await waitFor(() => logs().includes('已尝试恢复所有隧道'), 'the restore\'s closing line')
  assert.ok(logs().includes('找到3个需要恢复的隧道: 101, 104, 106'), logs().join('\n'))
})

test('offline at log-on, the restore runs after the first list that loads', async (t) => {
  const { page, host } = await openList(t, {
    autostart: true,
    timing: { restoreGapMs: 100, reloadIntervalMs: 60_000 },
    storage: { autoRestoreTunnels: 'true', tunnelStates: JSON.stringify({ 101: 'running', 104: 'running', 106: 'running' }) },
    fixtures: { '/frp/api/getUserProxies': { status: 502, body: 'Bad Gateway' } },
  })
  await page.getByText('获取隧道列表失败，请稍后重试').or(page.locator('.n-message')).first().waitFor()
  await page.waitForTimeout(500)
  assert.deepEqual(starts(host), [])
  assert.deepEqual(await states(page), { 101: 'running', 104: 'running', 106: 'running' })

  const fixtures = JSON.parse(readFileSync(join(process.env.PELMORA_HOST_FIXTURES, 'tunnels.json'), 'utf8'))
  await host.setFixture('/frp/api/getUserProxies', fixtures['/frp/api/getUserProxies'])
  await page.locator('button.reload', { hasText: '刷新' }).click()
  await waitStatus(page, 106, 'running')
  await waitFor(() => starts(host).length >= 3, 'the three starts')
  assert.deepEqual(starts(host), ['101', '104', '106'])
})
