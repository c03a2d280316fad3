// The test host and harness themselves: what the view tests rely on.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { clientProcesses, localPath, openFrame, startHost, underWine } from './harness.mjs'

async function hosted(t, options) {
  const host = await startHost(options)
  t.after(() => host.stop())
  const invoke = async (cmd, args = {}) => {
    const answer = await fetch(`${host.url}__bridge/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': host.token },
      body: JSON.stringify({ cmd, args }),
    })
    return answer.json()
  }
  return { host, invoke }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

test('fixtures: "path?query" before "path", any path, per-test ones and held-back answers', async (t) => {
  const { host, invoke } = await hosted(t, {
    fixtures: {
      '/commonQuery/get?key=help_info': { body: { flag: true, data: 'help' } },
      '/commonQuery/get': { body: { flag: true, data: 'any key' } },
      '/json': { body: { ret: 'ok', data: { ip: '203.0.113.7', location: ['中国'] } } },
      '/slow': { body: 'late', delayMs: 300 },
      '/held': { body: 'released' },
    },
  })
  const get = async (path) => (await fetch(host.url + path.slice(1))).text()
  assert.equal(JSON.parse(await get('/commonQuery/get?key=help_info')).data, 'help')
  assert.equal(JSON.parse(await get('/commonQuery/get?key=other')).data, 'any key')
  assert.equal(JSON.parse(await get('/json')).data.ip, '203.0.113.7')
  assert.match(await get('/no-fixture-here'), /<div id="app"/)
  assert.equal((await fetch(`${host.url}frp/api/none`)).status, 404)
  const started = Date.now()
  assert.equal(await get('/slow'), 'late')
  assert.ok(Date.now() - started >= 250)
  // A held answer comes only once the test releases it, and stays released.
  await host.setFixture('/held', { body: 'released', held: true })
  let answered = false
  const held = get('/held').then((text) => ((answered = true), text))
  await sleep(300)
  assert.equal(answered, false)
  await host.release('/held')
  assert.equal(await held, 'released')
  assert.equal(await get('/held'), 'released')

  // The plugin's HTTP reaches the host's own fixtures only.
  const fetched = await invoke('plugin:http|fetch', { url: `${host.url}commonQuery/get?key=help_info`, method: 'GET', headers: [] })
  assert.equal(fetched.ok.status, 200)
  assert.equal(JSON.parse(fetched.ok.body).data, 'help')
  assert.deepEqual(await invoke('plugin:http|fetch', { url: 'https://elsewhere.example/' }), {
    error: 'url not allowed on the configured scope: https://elsewhere.example/',
  })
})

test('windows by label: closing oauth-login closes it and raises no close request of main', async (t) => {
  const { page, host } = await openFrame(t, { path: '/home' })
  const events = await page.evaluate(async () => {
    const seen = []
    for (const name of ['window://close-requested', 'window://created', 'window://destroyed', 'window://navigation'])
      await window.__PELMORA__.listen(name, (message) => seen.push([name, message.payload]))
    window.__seen = seen
    const P = window.__PELMORA__
    const settle = (p) => p.then((ok) => ({ ok }), (error) => ({ error }))
    const options = { label: 'oauth-login', url: 'https://id.example/login', title: 'WendrixID 登录', width: 520, height: 720, center: true }
    return {
      created: await settle(P.invoke('plugin:webview|create_webview_window', { options })),
      again: await settle(P.invoke('plugin:webview|create_webview_window', { options })),
      windows: await P.invoke('plugin:window|get_all_windows'),
      focus: await settle(P.invoke('plugin:window|set_focus', { label: 'oauth-login' })),
      destroy: await settle(P.invoke('plugin:window|destroy', { label: 'oauth-login' })),
    }
  })
  assert.deepEqual(events.created, { ok: null })
  assert.deepEqual(events.again, { error: 'a webview with label `oauth-login` already exists' })
  assert.deepEqual(events.windows, ['main', 'oauth-login'])
  assert.equal((await host.state()).windows['oauth-login'].focused, true)
  assert.deepEqual(events.destroy, { error: 'Command plugin:window|destroy not allowed by ACL' })

  await host.navigate('oauth-login', 'http://127.0.0.1:1/oauth_callback?code=abc')
  await page.evaluate(() => window.__PELMORA__.invoke('plugin:window|close', { label: 'oauth-login' }))
  await page.waitForFunction(() => window.__seen.some(([name]) => name === 'window://destroyed'))
  await sleep(200)
  const seen = await page.evaluate(() => window.__seen)
  assert.deepEqual(seen, [
    ['window://created', { label: 'oauth-login' }],
    ['window://navigation', { label: 'oauth-login', url: 'https://id.example/login' }],
    ['window://navigation', { label: 'oauth-login', url: 'http://127.0.0.1:1/oauth_callback?code=abc' }],
    ['window://destroyed', { label: 'oauth-login' }],
  ])
  assert.deepEqual(Object.keys((await host.state()).windows), ['main'])
  assert.deepEqual(
    await page.evaluate(() => window.__PELMORA__.invoke('plugin:window|show', { label: 'oauth-login' }).catch((e) => e)),
    'window not found: oauth-login',
  )
})

test('files and paths work inside the temporary application folders only', async (t) => {
  const { host, invoke } = await hosted(t)
  const appData = (await invoke('plugin:path|resolve_directory', { directory: 'AppData' })).ok
  assert.equal(localPath(appData), host.folders.data)
  const dir = (await invoke('plugin:path|join', { paths: [appData, 'backgrounds'] })).ok
  assert.deepEqual(await invoke('plugin:fs|mkdir', { path: dir, options: { recursive: true } }), { ok: null })
  const file = `${dir}/u_pic.png`
  assert.deepEqual(await invoke('plugin:fs|write_file', { path: file, data: Buffer.from('PNG\u0000bytes').toString('base64') }), { ok: null })
  assert.equal(readFileSync(localPath(file), 'latin1'), 'PNG\u0000bytes')
  assert.equal(Buffer.from((await invoke('plugin:fs|read_file', { path: file })).ok, 'base64').toString('latin1'), 'PNG\u0000bytes')
  assert.deepEqual(await invoke('plugin:fs|remove', { path: file }), { ok: null })
  assert.equal(existsSync(localPath(file)), false)
  const outside = `${host.home}/x.txt`
  assert.deepEqual(await invoke('plugin:fs|write_text_file', { path: outside, data: 'x' }), { error: `forbidden path: ${outside}` })
  assert.equal(localPath((await invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' })).ok), host.dataDir)
  assert.equal((await invoke('plugin:opener|open_url', { url: 'ftp://example.net/' })).error, 'Not allowed to open url ftp://example.net/')
})

test('the launcher writes nothing outside its test folders and opens nothing for real', async (t) => {
  const { host, invoke } = await hosted(t)
  assert.equal((await invoke('toggle_auto_start', { enable: true })).error, undefined)
  // In the test HOME; under Wine in the test's own registry key.
  assert.equal(host.autostartEntries().length, 1, 'autostart entry lands in the test folders')
  if (underWine) return t.diagnostic('Wine cannot: opening a folder goes through its explorer, not a recording xdg-open')
  assert.deepEqual(await invoke('open_app_data_dir'), { ok: null })
  for (let i = 0; i < 50 && host.opened().length === 0; i++) await sleep(50)
  assert.deepEqual(host.opened(), [host.dataDir])
})

test('a start by autostart with a link, and a client script of this test', async (t) => {
  const link = 'pelmora://start_proxy?user=u&proxy=7&remote=node%3A7000&name=web'
  const { page, host } = await openFrame(t, {
    path: '/home',
    autostart: true,
    startLink: link,
    withClient: true,
    clientEnv: { FAKE_FRPC_SCRIPT_7: 'out hello from seven\nsleep forever' },
  })
  assert.equal(await page.evaluate(() => localStorage.getItem('appStartedByAutostart')), 'true')
  assert.deepEqual(await page.evaluate(() => window.__PELMORA__.invoke('plugin:deep-link|get_current')), [link])
  const line = await page.evaluate(async () => {
    const P = window.__PELMORA__
    const got = new Promise((resolve) => P.listen('frpc-log-7', (message) => resolve(message.payload.message)))
    await P.invoke('start_frpc_instance', { id: '7', token: 'u', tunnelId: '7', name: 'web', remote: 'node:7000' })
    return got
  })
  assert.equal(line, 'hello from seven')
  assert.equal(clientProcesses(host.dataDir).length, 1)
})
