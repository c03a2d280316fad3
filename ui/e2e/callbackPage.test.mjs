// The page the local OAuth callback server answers with: it hands the code
// and the state to the launcher through a login link, or says what is missing.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { openBrowser } from './harness.mjs'

const PAGE = readFileSync(new URL('../../src/account/pages/oauth_callback.html', import.meta.url), 'utf8')
// Served by the browser itself: nothing leaves it.
const ADDRESS = 'http://127.0.0.1:9/oauth_callback'

async function openCallback(t, query) {
  const browser = await openBrowser()
  t.after(() => browser.close())
  await browser.context.route(`${ADDRESS}**`, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: PAGE }))
  const page = await browser.context.newPage()
  // Where the page sends itself; the launcher's scheme goes nowhere here.
  await page.addInitScript(() => {
    window.__links = []
    window.navigation?.addEventListener('navigate', (event) => {
      window.__links.push(event.destination.url)
      event.preventDefault()
    })
  })
  await page.goto(`${ADDRESS}${query}`)
  return page
}

test('with a code the page sends the launcher its login link, code and state encoded', async (t) => {
  const page = await openCallback(t, '?code=a%20b%26c&state=st-1')
  await page.getByText('登录已授权').waitFor()
  await page.waitForFunction(() => window.__links.length > 0)
  assert.deepEqual(await page.evaluate(() => window.__links), ['pelmora://login?code=a%20b%26c&state=st-1'])
})

test('without a code it names what is missing and sends no link', async (t) => {
  const page = await openCallback(t, '?state=st-1')
  await page.getByText('登录失败：参数缺失').waitFor()
  await page.getByText('URL中未找到code参数，请检查访问链接是否正确').waitFor()
  await page.waitForTimeout(1500)
  assert.deepEqual(await page.evaluate(() => window.__links), [])
})
