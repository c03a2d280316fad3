import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { openFrame, settled, signInScript, waitFor } from './harness.mjs'

const NODES = {
  body: {
    flag: true,
    msg: 'ok',
    data: {
      list: [
        { id: 3, name: '本机回环', hostname: '127.0.0.1', port: 7000, status: 200, description: '测试节点' },
        { id: 7, name: '上海电信', hostname: 'node01.sh.pelmora.net', port: 7001, status: 200, description: '华东' },
      ],
    },
  },
}

const signedIn = (options = {}) => ({
  withClient: true,
  path: '/network',
  prepare: signInScript,
  prepareArg: 'user-token-1',
  ...options,
  fixtures: { '/frp/api/getNodeList': NODES, ...options.fixtures },
})

const rowText = (page, id) => page.locator(`[data-service="${id}"] .service-state`).innerText()
const checkDone = (page) =>
  page.waitForFunction(
    () => {
      const button = document.querySelector('.recheck')
      const rows = [...document.querySelectorAll('.service-state')]
      return button && !button.disabled && rows.length === 9 && rows.every((row) => !row.textContent.includes('测试中'))
    },
    null,
    { timeout: 30_000 },
  )
const diagnostic = (page, label) => page.locator('.diagnostics-table tr').filter({ hasText: label }).locator('td')
const networkConfig = (page) => page.locator('.network-config span').allInnerTexts()
const invoke = (page, cmd, args) => page.evaluate(([cmd, args]) => window.__PELMORA__.invoke(cmd, args), [cmd, args])

test('a check probes every service and shows its state; the diagnostics read the launcher and the IP lookup', async (t) => {
  const { page, host, errors } = await openFrame(
    t,
    signedIn({
      fixtures: {
        '/api/': { status: 403, body: 'forbidden' },
        '/gen': { status: 500, body: 'broken' },
        '/updater/pmdkz': { status: 200, body: { version: '0.9.1' }, delayMs: 650 },
      },
      // Nothing listens on the discard port: the fetch itself fails.
      endpoints: { makerLargeFiles: 'http://127.0.0.1:9' },
    }),
  )
  await checkDone(page)
  assert.equal((await page.locator('.internet-line').innerText()).trim(), 'Pelmora Viriz Uzavezur Ezuvazer 已连接至互联网。')
  const states = Object.fromEntries(
    await Promise.all(
      ['main-api', 'backup-api', 'dkzupd', 'qova-api', 'wdxid', 'collect-api', 'r-qova'].map(async (id) => [id, await rowText(page, id)]),
    ),
  )
  assert.match(states['main-api'], /^ 已连接，延迟 \d+ms $/)
  assert.match(states['backup-api'], /^ 已连接，延迟 \d+ms $/)
  assert.match(states.wdxid, /^ 已连接，延迟 \d+ms $/, '403 counts as reachable')
  assert.equal(states['collect-api'], 'HTTP 500: Internal Server Error')
  assert.equal(states['r-qova'], 'CORS限制或网络问题')
  // A slow answer is amber, a quick one green.
  const color = (id) => page.locator(`[data-service="${id}"] .service-state`).evaluate((el) => getComputedStyle(el).color)
  assert.match(states.dkzupd, /^ 已连接，延迟 (\d+)ms $/)
  assert.ok(Number(/(\d+)ms/.exec(states.dkzupd)[1]) > 500)
  assert.equal(await color('dkzupd'), 'rgb(204, 136, 0)')
  assert.equal(await color('main-api'), 'rgb(38, 110, 72)')
  assert.equal(await color('collect-api'), 'rgb(208, 48, 80)')
  await page.getByText('在线节点数：2 个').waitFor()

  assert.match(await diagnostic(page, '启动器版本').innerText(), /^Beta v0\.9\.1 \/ build\.\S+$/)
  assert.notEqual((await diagnostic(page, '系统架构').innerText()).trim(), '')
  assert.match(await diagnostic(page, '系统时间').innerText(), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
  const ip = page.locator('.ip-toggle')
  assert.equal((await ip.innerText()).trim(), '203.0.xxx.7 (中国 上海 上海 电信)')
  await ip.click()
  assert.equal((await ip.innerText()).trim(), '203.0.113.7 (中国 上海 上海 电信)')
  assert.deepEqual(await networkConfig(page), ['未启用 DoH', '未启用 Force TLS'])
  assert.equal((await diagnostic(page, '代理状态').innerText()).trim(), '正在使用系统代理')

  // The switches of the settings are read afresh by every check.
  await invoke(page, 'set_env', { key: 'USE_DOH', value: 'true' })
  await invoke(page, 'set_env', { key: 'FRPC_FORCE_TLS', value: 'true' })
  await invoke(page, 'set_env', { key: 'BYPASS_PROXY', value: 'true' })
  await page.locator('.recheck').click()
  await page.waitForFunction(() => document.querySelector('.recheck')?.disabled)
  await checkDone(page)
  assert.deepEqual(await networkConfig(page), ['已启用 DoH (223.5.5.5)', '已启用 Force TLS'])
  assert.equal((await diagnostic(page, '代理状态').innerText()).trim(), '已绕过系统代理')
  const reads = host.calls.filter((call) => call.cmd === 'get_env').map((call) => call.args.key)
  assert.deepEqual(reads, ['USE_DOH', 'FRPC_FORCE_TLS', 'USE_DOH', 'DOH_ADDR', 'FRPC_FORCE_TLS'])
  assert.deepEqual(errors, [])
})

test('a node test checks the port first, then pings the node at the port given', async (t) => {
  const { page, host } = await openFrame(t, signedIn())
  const port = Number(new URL(host.url).port)
  await checkDone(page)
  const select = page.locator('.node-select')
  assert.equal((await select.innerText()).trim(), '#3 本机回环 (1***7.0.0.1)')
  const field = page.locator('.port-field input')
  assert.equal(await field.inputValue(), '7000')

  await field.fill('')
  await field.blur()
  await page.locator('.ping-button').click()
  const result = page.locator('.ping-result')
  await result.getByText('端口必须是 1 到 65535 之间的整数').waitFor()
  assert.match(await result.innerText(), /测试失败/)
  assert.ok(!host.calls.some((call) => call.cmd === 'tcp_ping'))

  await field.fill(String(port))
  await field.blur()
  await page.locator('.ping-button').click()
  await page.locator('.ping-button').getByText('测试中...').waitFor()
  await page.locator('.ping-button').getByText('测试连接').waitFor({ timeout: 15_000 })
  // A connect to this machine often takes under a millisecond, which the
  // ping does not count: either answer of the real command is shown.
  assert.match(await result.innerText(), /测试成功\s+测试完成，平均延迟 \d+ms|测试失败\s+所有连接测试均失败/)
  await waitFor(() => host.calls.some((call) => call.cmd === 'tcp_ping'))
  assert.deepEqual(host.calls.find((call) => call.cmd === 'tcp_ping').args, { host: '127.0.0.1', port })

  // Choosing another node takes its port.
  await select.click()
  await page.locator('.n-base-select-option').filter({ hasText: '#7 上海电信 (node0***ode01.sh.pelmora.net)' }).click()
  assert.equal(await field.inputValue(), '7001')

  // A refreshed list without the chosen node: the test says so.
  await host.setFixture('/frp/api/getNodeList', { body: { flag: true, msg: 'ok', data: { list: [NODES.body.data.list[0]] } } })
  await page.locator('.recheck').click()
  await page.waitForFunction(() => document.querySelector('.recheck')?.disabled)
  await checkDone(page)
  await page.locator('.ping-button').click()
  await result.getByText('未找到选择的节点').waitFor()
})

test('probes still running when the view is left are given up, and nothing more is asked', async (t) => {
  const { page, host } = await openFrame(t, {
    withClient: true,
    path: '/network',
    fixtures: { '/commonQuery/get?key=test': { status: 200, body: {}, held: true } },
  })
  const PROBED = ['/commonQuery/get', '/updater/pmdkz', '/api/', '/gen']
  const failed = []
  const asked = []
  page.on('requestfailed', (request) => failed.push([new URL(request.url()).pathname, request.failure()?.errorText]))
  page.on('request', (request) => asked.push(new URL(request.url()).pathname))
  // Not signed in: the start lands on Settings; the user opens the view.
  await page.locator('.app-sidebar .menu-item').filter({ hasText: '网络' }).click()
  await page.locator('[data-service="main-api"] .service-state').getByText('测试中...').waitFor()
  assert.equal((await page.locator('.node-count').innerText()).trim(), '尚未登录到启动器。')
  assert.equal(await page.locator('.network-ping').count(), 0)
  await page.locator('.app-sidebar .menu-item').filter({ hasText: '关于' }).click()
  await page.waitForFunction(() => location.hash === '#/info')
  const askedBeforeLeaving = asked.filter((path) => PROBED.includes(path)).length
  // The held probe is given up with the view (a slow machine may have
  // reached its time limit first, and the next held probe is given up).
  await waitFor(() => failed.length > 0, 'the held probe given up')
  // A probe still queued would start within a probe's time limit.
  await page.waitForTimeout(5000)
  assert.ok(failed.every(([path, error]) => path === '/commonQuery/get' && error === 'net::ERR_ABORTED'), JSON.stringify(failed))
  assert.equal(asked.filter((path) => PROBED.includes(path)).length, askedBeforeLeaving)
  assert.ok(!host.calls.some((call) => call.cmd === 'proxy_api' && call.args.url === 'getNodeList'))
})

test('screenshots of the network view in both themes', async (t) => {
  const dir = process.env.PELMORA_SCREENSHOT_DIR
  for (const colorScheme of ['light', 'dark']) {
    const { page } = await openFrame(t, signedIn({ colorScheme, fixtures: { '/updater/pmdkz': { status: 200, body: {}, delayMs: 620 } } }))
    await checkDone(page)
    await page.getByText('在线节点数：2 个').waitFor()
    await page.waitForTimeout(400)
    if (dir) {
      mkdirSync(dir, { recursive: true })
      await settled(page)
      await page.screenshot({ path: join(dir, `network-${colorScheme}.png`) })
      await page.locator('.recheck').scrollIntoViewIfNeeded()
      await settled(page)
      await page.screenshot({ path: join(dir, `network-${colorScheme}-end.png`) })
    }
  }
})
