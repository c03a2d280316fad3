import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { join } from 'node:path'
import { backgroundAlpha, openFrame, settled, signInScript, waitFor, wineCannot } from './harness.mjs'

const FIXTURES = JSON.parse(readFileSync(new URL('../../tests/host/fixtures/create.json', import.meta.url), 'utf8'))
const shots = process.env.PELMORA_SCREENSHOT_DIR

async function openCreate(t, user) {
  const frame = await openFrame(t, { path: '/createproxy', withClient: true, prepare: signInScript, prepareArg: 'user-token-1' })
  for (const [path, fixture] of Object.entries(FIXTURES)) await frame.host.setFixture(path, fixture)
  const base = JSON.parse(readFileSync(join(process.env.PELMORA_HOST_FIXTURES, 'frame.json'), 'utf8'))['/frp/api/getUserInfo']
  await frame.host.setFixture('/frp/api/getUserInfo', { ...base, body: { ...base.body, data: { ...base.body.data, ...user } } })
  await frame.page.reload()
  await frame.page.getByText(`预览体验计划 tester`).waitFor()
  await frame.page.locator('[data-node="11"]').waitFor()
  return frame
}
const counts = (page) => page.locator('[data-testid="section-count"]').allInnerTexts()
const section = (page, n) => page.locator(`[data-section="${n}"] .n-collapse-item__header-main`).click()
const notice = (page) => page.locator('.n-notification')

test('the node list with filters and the three refusals', async (t) => {
  const { page, errors } = await openCreate(t, { group: 'normal', realname: false })
  assert.deepEqual(await counts(page), ['2 个可用', '3 个可用', '2 个可用'])
  await page.getByText('无法使用 中国内陆 节点').waitFor()
  await page.getByText('前往 个人中心 实名认证').waitFor()
  await settled(page)
  if (shots) await page.screenshot({ path: join(shots, 'create-light.png') })
  await page.emulateMedia({ colorScheme: 'dark' })
  await page.waitForFunction(() => document.documentElement.classList.contains('actual-dark'))
  await settled(page)
  if (shots) await page.screenshot({ path: join(shots, 'create-dark.png') })
  await page.emulateMedia({ colorScheme: 'light' })

  // Filters: UDP drops the nodes without it; the boxes hide full and foreign nodes.
  await page.locator('[data-testid="node-filter"]').click()
  await page.locator('.n-base-select-option', { hasText: 'UDP' }).click()
  assert.deepEqual(await counts(page), ['2 个可用', '3 个可用', '1 个可用'])
  await page.locator('[data-testid="show-full"]').click()
  await page.locator('[data-testid="show-no-access"]').click()
  assert.deepEqual(await counts(page), ['1 个可用', '1 个可用', '1 个可用'])
  await page.locator('[data-testid="show-full"]').click()
  await page.locator('[data-testid="show-no-access"]').click()

  await section(page, 2)
  await page.locator('[data-node="22"]').click()
  await notice(page).getByText('无法选中 #22 香港 满载-2').waitFor()
  await notice(page).getByText('该节点现处于满载状态，可尝试刷新后再次选择或选用其他节点').waitFor()
  await page.locator('[data-node="23"]').click()
  await notice(page).getByText('该节点需要权限 SVIP 权限').waitFor()
  // A new refusal closes the old one.
  await page.waitForFunction(() => document.querySelectorAll('.n-notification').length === 1)
  await page.locator('[data-node="21"]').click()
  await notice(page).getByText('该节点需要您先完成实名认证。').waitFor()
  await notice(page).getByText('跳转到 个人中心 进行').waitFor()
  assert.equal(await page.locator('.create-dialog').count(), 0)
  assert.deepEqual(errors, [])
})

// Wine's netstat lists no LISTENING rows: the picker has no port to offer.
const pickerSkip = { skip: wineCannot('its netstat lists no LISTENING rows, so the port picker has no port to offer') }
test('a create with errors, then one that succeeds with a port from the picker', pickerSkip, async (t) => {
  const server = createServer().listen(0, '127.0.0.1')
  await new Promise((r) => server.once('listening', r))
  t.after(() => server.close())
  const port = server.address().port
  const { page, host } = await openCreate(t, { group: 'normal', realname: true })
  await section(page, 3)
  await page.locator('[data-node="31"]').click()
  const dialog = page.locator('.create-dialog')
  await dialog.getByText('#31 洛杉矶 AS9929').or(dialog.locator('input[value="#31 洛杉矶 AS9929"]')).first().waitFor()
  assert.equal(await dialog.locator('input').first().inputValue(), '#31 洛杉矶 AS9929')

  await dialog.getByRole('button', { name: '创建' }).click()
  await dialog.getByText('请输入隧道名称').waitFor()
  await dialog.getByText('请输入本地端口').waitFor()
  await dialog.getByText('请输入远程端口').waitFor()
  await page.getByText('请正确的填写数据。').waitFor()
  assert.ok(!host.calls.some((c) => c.cmd === 'proxy_api' && c.args.url === 'newProxy'))

  // The dialogs are solid over their mask in both themes; the page's own
  // cards stay see-through for the background picture.
  for (const colorScheme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme })
    await page.waitForFunction((dark) => document.documentElement.classList.contains('actual-dark') === dark, colorScheme === 'dark')
    await settled(page)
    assert.equal(await backgroundAlpha(dialog), 1, colorScheme)
    assert.ok((await backgroundAlpha(page.locator('.node-card').first())) < 1, colorScheme)
    await settled(page)
    if (shots) await page.screenshot({ path: join(shots, `create-dialog-${colorScheme}.png`) })
  }

  await dialog.locator('[data-testid="tunnel-name"] input').fill('ssh-home')
  await dialog.locator('[data-testid="pick-port"]').click()
  const picker = page.locator('.port-picker')
  assert.equal(await backgroundAlpha(picker), 1)
  await picker.locator('[data-testid="port-search"] input').fill(String(port))
  await picker.locator(`[data-port="${port}"]`).click()
  await picker.locator('[data-testid="port-confirm"]').click()
  await page.getByText(`已选择本地端口: ${port}`).waitFor()
  assert.equal(await dialog.locator('[data-testid="local-port"] input').inputValue(), String(port))
  await dialog.locator('[data-testid="random-port"]').click()
  assert.equal(await dialog.locator('[data-testid="remote-port"] input').inputValue(), '30001')
  await waitFor(() => host.calls.some((c) => c.cmd === 'get_local_ports'))

  await page.waitForTimeout(1100)
  const submit = dialog.getByRole('button', { name: '创建' })
  await submit.click()
  await submit.click({ force: true, timeout: 300 }).catch(() => {})
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.n-message')].some((e) => e.textContent.includes('隧道 ssh-home 创建成功')),
  )
  await page.waitForFunction(() => location.hash === '#/proxylist')
  // The host's record of a call can come after the page has its answer.
  await waitFor(() => host.calls.some((c) => c.cmd === 'proxy_api' && c.args.url === 'newProxy'), 'the create call')
  const creates = host.calls.filter((c) => c.cmd === 'proxy_api' && c.args.url === 'newProxy')
  assert.equal(creates.length, 1)
  assert.deepEqual(creates[0].args.body, {
    dataEncrypt: false,
    dataGzip: false,
    domain_bind: '',
    local_addr: '127.0.0.1',
    local_port: port,
    custom: '',
    name: 'ssh-home',
    node_id: 31,
    remote_port: 30001,
    type: 'tcp',
    autoTls: 'false',
    forceHttps: false,
    proxyProtocolVersion: false,
  })
})
