import { test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { launcherVersion, openFrame, settled, signInScript, waitFor } from './harness.mjs'

const opened = (host) => host.calls.filter((call) => call.cmd === 'plugin:opener|open_url').map((call) => call.args.url)
const ADDRESSES = {
  sourceRepository: 'https://git.example.net/pelmora/dkz',
  sponsorPage: 'https://sponsor.example.net/a/pmdkz',
}
// Signed in, so that the start keeps the route.
const openAbout = (t, options = {}) =>
  openFrame(t, { withClient: true, path: '/info', endpoints: ADDRESSES, prepare: signInScript, prepareArg: 'user-token-1', ...options })
const loaded = (page) =>
  page.waitForFunction(() => {
    const pictures = [...document.querySelectorAll('.donation-code')]
    const card = document.querySelector('.about-banner')
    const banner = card ? getComputedStyle(card).backgroundImage : ''
    return document.querySelector('.fact-build')?.textContent.startsWith('build.') && pictures.length === 2 &&
      pictures.every((picture) => picture.complete && picture.naturalWidth > 0) && banner.includes('url(')
  }, null, { timeout: 20_000 })

test('the about page shows the launcher facts and sends its links to the system browser', async (t) => {
  const { page, host, errors } = await openAbout(t)
  await loaded(page)
  assert.equal((await page.locator('.banner-title').innerText()).trim(), 'Pelmora Vantage')
  assert.match(await page.locator('.banner-text').innerText(), /^欢迎使用 Pelmora Viriz Uzavezur Ezuvazer 跨平台启动器\n基于 .+ 构建的桌面应用$/)
  assert.equal(await page.locator('.fact-version').innerText(), `Beta v${launcherVersion}`)
  assert.notEqual((await page.locator('.fact-arch').innerText()).trim(), '')
  // The text names the system this build runs on, and only that one.
  const system = { linux: 'Linux', windows: 'Windows' }[(await page.locator('.fact-arch').innerText()).split('-')[0]]
  const aboutText = await page.locator('.about-text').innerText()
  assert.match(aboutText, new RegExp(`这份构建运行在 ${system} 上。`))
  for (const other of ['Windows', 'Linux', 'macOS'].filter((name) => name !== system)) assert.ok(!aboutText.includes(other), aboutText)
  const widths = await page.locator('.donation-code').evaluateAll((pictures) => pictures.map((picture) => picture.getBoundingClientRect().width))
  assert.deepEqual(widths, [300, 200])

  // Each click's request reaches the host on a connection of its own, so
  // the next link is clicked once the host has the one before.
  const links = [
    page.locator('.source-link').getByText(ADDRESSES.sourceRepository),
    page.locator('.sponsor-link').getByText('sponsor.example.net'),
    page.locator('.sponsor-list-link').getByText('赞助者列表'),
  ]
  for (const [index, link] of links.entries()) {
    await link.click()
    await waitFor(() => opened(host).length === index + 1)
  }
  assert.deepEqual(opened(host), [ADDRESSES.sourceRepository, ADDRESSES.sponsorPage, `${host.url}sponsor`])
  assert.equal(await page.evaluate(() => location.hash), '#/info')

  // The open-source list starts closed and names the page's components.
  const components = page.locator('.about-components')
  assert.equal(await components.locator('.n-list-item').count(), 0)
  await components.getByText('使用的开源组件 (npm)').click()
  await components.getByText('vue@3.5.47').waitFor()
  await components.getByText('https://github.com/vuejs/core').waitFor()
  assert.deepEqual(errors, [])
})

test('a failing system query leaves the facts after it empty', async (t) => {
  const { page, host } = await openAbout(t, {
    // The bridge arrives after this script: its system query is made to fail.
    prepare: (token) => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1')
        localStorage.setItem('authorization', JSON.stringify({ value: token, expires: Date.now() + 7 * 86_400_000 }))
      }
      let bridge
      Object.defineProperty(window, '__PELMORA__', {
        configurable: true,
        get: () => bridge,
        set: (value) => {
          const real = value.invoke.bind(value)
          value.invoke = (cmd, args) => (cmd === 'get_system_info' ? Promise.reject('无法读取系统信息') : real(cmd, args))
          bridge = value
        },
      })
    },
  })
  await page.locator('.fact-version').getByText(`Beta v${launcherVersion}`).waitFor()
  await page.waitForTimeout(1000)
  assert.equal((await page.locator('.fact-arch').innerText()).trim(), '')
  assert.equal((await page.locator('.fact-build').innerText()).trim(), '')
  assert.ok(!host.calls.some((call) => call.cmd === 'get_build_info'))
})

test('screenshots of the about view in both themes', async (t) => {
  const dir = process.env.PELMORA_SCREENSHOT_DIR
  for (const colorScheme of ['light', 'dark']) {
    const { page } = await openAbout(t, { colorScheme })
    await loaded(page)
    await page.waitForTimeout(400)
    if (dir) {
      mkdirSync(dir, { recursive: true })
      await settled(page)
      await page.screenshot({ path: join(dir, `about-${colorScheme}.png`) })
      await page.locator('.about-components').getByText('使用的开源组件 (npm)').click()
      await page.waitForTimeout(600)
      await page.locator('.component-list').scrollIntoViewIfNeeded()
      await settled(page)
      await page.screenshot({ path: join(dir, `about-${colorScheme}-end.png`) })
    }
  }
})
