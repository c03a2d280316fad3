import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { hostPath, launcherVersion, openFrame, settled, textContrast, underWine, waitFor, windowsClientArchive } from './harness.mjs'

const shots = process.env.PELMORA_SCREENSHOT_DIR
if (shots) mkdirSync(shots, { recursive: true })

const calls = (host, cmd) => host.calls.filter((call) => call.cmd === cmd)
const logText = (page) => page.locator('.run-log').inputValue()
const openSection = async (page, title) => {
  const header = page.locator('.n-collapse-item__header-main', { hasText: title })
  const item = page.locator('.n-collapse-item', { has: header })
  if (!(await item.evaluate((element) => element.classList.contains('n-collapse-item--active')))) await header.click()
}
const message = (page, text) => page.locator('.n-message', { hasText: text }).first().waitFor()

test('with the client: version, client version and both themes', async (t) => {
  for (const colorScheme of ['light', 'dark']) {
    const { page, errors } = await openFrame(t, { path: '/settings', withClient: true, colorScheme })
    await page.getByText(`当前版本：Beta v${launcherVersion}`).waitFor()
    await openSection(page, 'Frpc 管理')
    await page.waitForFunction(() => document.querySelector('.run-log')?.value.includes('检测结果：Frpc可执行文件已存在'))
    assert.match(await logText(page), /\[系统\] 自动恢复隧道: 已启用\n/)
    await page.mouse.move(900, 30)
    await page.waitForTimeout(700)
    await settled(page)
    for (const text of ['.first-use-note', '.kill-clients']) {
      const contrast = await textContrast(page.locator(text))
      assert.ok(contrast >= 4.5, `${colorScheme}: ${text} reads at ${contrast.toFixed(2)}:1, below 4.5:1`)
    }
    if (shots) await page.screenshot({ path: join(shots, `settings-${colorScheme}.png`), animations: 'disabled' })
    await page.getByRole('button', { name: '获取本地 Frpc 版本' }).click()
    await message(page, '当前版本: ')
    assert.deepEqual(errors, [])
  }
})

test('without the client: the offered download, its progress lines, and a second download refused', async (t) => {
  // The release archive of this platform: on Windows a .zip.
  const windows = underWine && {
    clientEnv: { FAKE_FRPC_VERSION: '0.58.1' },
    fixtures: { '/downloads/v0.58.1/frpc_windows_amd64.zip': windowsClientArchive() },
  }
  const { page, host } = await openFrame(t, { path: '/settings', ...windows })
  // The release is held back until the second download was refused, so the
  // first is still running when the view comes back (the refusal below is
  // the native proof of that), however long the steps take.
  const release = '/commonQuery/get?key=software'
  await host.setFixture(release, {
    body: { data: { latest: 'v0.58.1/', source: [{ label: 'main', value: `${host.url}downloads/` }] } },
    held: true,
  })
  await page.getByText('未检测到 frpc，是否立即下载？').waitFor()
  await page.getByRole('button', { name: '下载', exact: true }).click()
  await page.getByRole('button', { name: '正在进行操作...' }).waitFor()
  assert.equal(await page.getByRole('button', { name: '获取本地 Frpc 版本' }).isDisabled(), true)
  await page.waitForFunction(() => document.querySelector('.run-log')?.value.includes('开始获取最新版本信息...'))
  assert.match(await logText(page), /\[系统\] 检测结果：未找到Frpc可执行文件\n/)

  // Leaving asks; "离开" leaves the native download running.
  await page.locator('.app-sidebar .menu-item', { hasText: '关于' }).click()
  await page.getByText('正在下载 frpc，离开页面将中断下载。确定要离开吗？').waitFor()
  await page.getByRole('button', { name: '离开' }).click()
  await page.waitForFunction(() => location.hash === '#/info')
  // Back on the view, the client is still missing: the offer comes again,
  // and the launcher refuses a second download while the first runs.
  await page.locator('.app-sidebar .menu-item', { hasText: '设置' }).click()
  await page.getByText('未检测到 frpc，是否立即下载？').waitFor()
  await page.getByRole('button', { name: '下载', exact: true }).click()
  await message(page, '下载失败: 已有 frpc 下载任务正在进行，请稍后再试')
  await host.release(release)

  // The first download ends; its client answers the probe.
  // Download, unpacking and the client's probe: many seconds under Wine on a
  // loaded machine. A wait that fails shows the run log.
  await page
    .waitForFunction(() => document.querySelector('.run-log')?.value.includes('下载和安装完成'), null, { timeout: underWine ? 120000 : 30000 })
    .catch(async (failure) => assert.fail(`${failure.message}\nrun log:\n${await logText(page)}`))
  const archive = underWine ? 'frpc_windows_amd64\\.zip' : 'frpc_linux_amd64\\.tar\\.gz'
  assert.match(await logText(page), new RegExp(`开始下载: [^\\n]+${archive}\\n文件大小: \\d+ bytes\\n已下载: \\d+ bytes\\n`))
  await page.getByRole('button', { name: '获取本地 Frpc 版本' }).click()
  await message(page, '当前版本: 0.58.1')
  await waitFor(() => calls(host, 'download_frpc').length >= 2, 'the second download')
  assert.equal(calls(host, 'download_frpc').length, 2)
})

test('network switches write the environment settings; an address turns DoH on', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  await openSection(page, '网络设置')
  await page.locator('.doh-switch:not(.n-switch--disabled)').waitFor()
  await page.locator('.doh-select').click()
  await page.locator('.n-base-select-option', { hasText: 'DNSPod Public DNS (doh.pub)' }).click()
  await message(page, '已切换 DoH 服务器至 doh.pub')
  await page.locator('.tls-switch').click()
  await page.locator('.bypass-switch').click()
  await message(page, '启用绕过系统代理成功')
  await openSection(page, 'Frpc 管理')
  await page.locator('.debug-switch').click()
  await page.waitForFunction(() => document.querySelector('.run-log')?.value.includes('[网络] 启用绕过系统代理'))
  // The debug switch shows nothing once its setting is written: wait for the
  // write itself.
  const readConfig = () => JSON.parse(readFileSync(join(host.dataDir, 'config.json'), 'utf8'))
  await waitFor(() => calls(host, 'set_env').length >= 5 && readConfig().env_vars?.FRPC_DEBUG !== undefined)
  const written = calls(host, 'set_env').map((call) => call.args)
  assert.deepEqual(written, [
    { key: 'DOH_ADDR', value: 'doh.pub' },
    { key: 'USE_DOH', value: 'true' },
    { key: 'FRPC_FORCE_TLS', value: 'true' },
    { key: 'BYPASS_PROXY', value: 'true' },
    { key: 'FRPC_DEBUG', value: 'true' },
  ])
  const config = readConfig()
  assert.deepEqual(
    { ...config.env_vars },
    { ...config.env_vars, DOH_ADDR: 'doh.pub', USE_DOH: 'true', FRPC_FORCE_TLS: 'true', BYPASS_PROXY: 'true', FRPC_DEBUG: 'true' },
  )
  assert.equal(config.use_doh, true)
  assert.equal(await page.evaluate(() => localStorage.getItem('frpcDebug')), 'true')
})

test('autostart switched against the isolated XDG folder, with its debug report', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  // Files of the test HOME's autostart folder; under Wine the values of
  // the test's own Run key.
  const entries = () => host.autostartEntries()
  assert.deepEqual(entries(), [])
  await page.locator('.autostart-switch').click()
  await message(page, '启用开机自启动成功')
  assert.equal(entries().length, 1)
  assert.match(entries()[0].command, /--autostart/)
  assert.equal(await page.evaluate(() => localStorage.getItem('autoStart')), 'true')
  await page.getByText('开机时恢复上次运行的隧道').waitFor()

  await page.locator('.autostart-debug').click()
  await message(page, '自启动调试信息已记录到日志中')
  await openSection(page, 'Frpc 管理')
  assert.match(await logText(page), /\[调试\] 自启动状态调试信息:\n平台: [^\n]+\n时间戳: [^\n]+\n一致性: 是\n最终状态: 启用\n检查 1: 启用\n/)

  await page.locator('.autostart-switch').click()
  await message(page, '禁用开机自启动成功')
  assert.deepEqual(entries(), [])
})

test('an update is offered and run with its progress', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  await host.setFixture('/updater/pmdkz', {
    body: {
      version: '1.0.0',
      notes: '修复若干问题\n提升启动速度',
      pub_date: '2026-12-01T00:00:00Z',
      platforms: { [underWine ? 'windows-x86_64' : 'linux-x86_64']: { url: `${host.url}downloads/pelmora_dkz-1.0.0`, signature: 'bm90IGEgc2lnbmF0dXJl' } },
    },
  })
  await host.setFixture('/downloads/pelmora_dkz-1.0.0', { headers: { 'Content-Type': 'application/octet-stream' }, body: 'x'.repeat(4096), delayMs: 600 })
  await page.evaluate(() => {
    window.__progress = []
    return window.__PELMORA__.listen('update-progress', (event) => window.__progress.push(event.payload))
  })
  await page.getByRole('button', { name: '检查更新' }).click()
  await page.getByText('发现新版本 v1.0.0').waitFor()
  await page.getByText(`当前版本 v${launcherVersion}`).waitFor()
  assert.equal(await page.locator('.update-notes').innerText(), '修复若干问题\n提升启动速度')
  await page.getByRole('button', { name: '立即更新' }).click()
  await message(page, '正在下载更新...')
  // The package's signature is not the release key's: the run ends in an error.
  await message(page, '更新失败: ')
  assert.deepEqual(await page.evaluate(() => window.__progress), ['100.0%'])
  await waitFor(() => calls(host, 'download_and_install_update').length > 0, 'the update call')
  assert.equal(calls(host, 'download_and_install_update').length, 1)
  assert.equal(existsSync(join(host.home, 'pelmora_dkz-1.0.0')), false)
})

test('a background picture is set, replaced and removed; a foreign address is never deleted', async (t) => {
  const { page, host } = await openFrame(t, { path: '/settings', withClient: true })
  const folder = join(host.folders.data, 'backgrounds')
  const pictures = () => (existsSync(folder) ? readdirSync(folder) : [])
  const png = Buffer.from(readFileSync(join(import.meta.dirname, '../src/assets/authorization-help.png')))
  const choose = async (name) => {
    const before = await page.evaluate(() => localStorage.getItem('backgroundImage'))
    await page.locator('.picture-chooser').setInputFiles({ name, mimeType: 'image/png', buffer: png })
    await page.waitForFunction((was) => localStorage.getItem('backgroundImage') !== was, before)
    await message(page, '背景图片已保存')
  }
  await choose('sky.png')
  const [first] = pictures()
  assert.match(first, /^[0-9a-f-]{36}_sky\.png$/)
  assert.deepEqual(readFileSync(join(folder, first)), png)
  const stored = await page.evaluate(() => localStorage.getItem('backgroundImage'))
  // The page holds the file as the host names it (a Windows path under Wine).
  assert.equal(stored, `asset://localhost/${encodeURIComponent(hostPath(join(folder, first)))}`)
  assert.equal(await page.locator('.picture-address input').inputValue(), `本地文件: ${hostPath(join(folder, first))}`)

  await choose('sea.png')
  assert.deepEqual(pictures().map((name) => name.replace(/^[0-9a-f-]{36}_/, '')), ['sea.png'])
  await page.getByRole('button', { name: '清除背景' }).click()
  await message(page, '背景已清除')
  assert.deepEqual(pictures(), [])
  assert.equal(await page.evaluate(() => localStorage.getItem('backgroundImage')), '')

  // A stored address crafted to name another file of the application.
  const victim = join(host.folders.data, 'keep.json')
  writeFileSync(victim, '{}')
  await page.evaluate((address) => localStorage.setItem('backgroundImage', address), `asset://localhost/${encodeURIComponent(hostPath(victim))}`)
  await page.reload()
  await page.getByText(`当前版本：Beta v${launcherVersion}`).waitFor()
  await choose('new.png')
  await page.evaluate((address) => localStorage.setItem('backgroundImage', address), `asset://localhost/${encodeURIComponent(hostPath(victim))}`)
  await page.reload()
  await page.getByRole('button', { name: '清除背景' }).click()
  await message(page, '背景已清除')
  assert.equal(existsSync(victim), true)
})
