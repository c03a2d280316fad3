// Starts the test host (the real native core serving the built page) and a
// headless Chromium from Debian's package against it.
import { spawn } from 'node:child_process'
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { chromium } from 'playwright-core'

const required = (name) => {
  const value = process.env[name]
  if (!value) throw new Error(`${name} is not set (run through ctest)`)
  return value
}

// Ending tunnel clients goes by image name across the machine, so the
// fake client gets a name no other test uses.
const CLIENT_FILE_NAME = `frpc_e2e_${process.pid}`

// The processes running the tunnel client of `dataDir`.
export function clientProcesses(dataDir) {
  const program = join(dataDir, CLIENT_FILE_NAME)
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === program
      } catch {
        return false
      }
    })
}

// `withClient` puts the fake tunnel client into the data directory as the
// installed client.
export async function startHost({ withClient = false, clientEnv = {} } = {}) {
  const data = mkdtempSync(join(tmpdir(), 'pelmora-e2e-'))
  const dataDir = join(data, 'com.pm-dkz.app')
  if (withClient) {
    mkdirSync(dataDir, { recursive: true })
    copyFileSync(required('PELMORA_FAKE_FRPC'), join(dataDir, CLIENT_FILE_NAME))
    chmodSync(join(dataDir, CLIENT_FILE_NAME), 0o755)
    writeFileSync(join(dataDir, 'config.json'), JSON.stringify({ frpc_filename: CLIENT_FILE_NAME }))
  }
  const env = { ...Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('FAKE_FRPC_'))), ...clientEnv }
  const child = spawn(
    required('PELMORA_TEST_HOST'),
    [
      '--dist', required('PELMORA_UI_DIST'),
      '--fixtures', required('PELMORA_HOST_FIXTURES'),
      '--data-dir', dataDir,
      '--client-name', CLIENT_FILE_NAME,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'], env },
  )
  const calls = []
  const info = {}
  let exitCode = null
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve((exitCode = code))))
  const ready = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const [word, ...rest] = line.split(' ')
      const value = rest.join(' ')
      if (word === 'CALL') calls.push(JSON.parse(value))
      else if (word === 'URL' || word === 'TOKEN' || word === 'DATA') info[word.toLowerCase()] = value
      if (word === 'DATA') resolve()
    })
    child.on('exit', (code) => reject(new Error(`test host ended early with ${code}`)))
  })
  await ready

  const post = async (path, body) => {
    const answer = await fetch(info.url + path.slice(1), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': info.token },
      body: JSON.stringify(body),
    })
    return answer.json()
  }
  return {
    url: info.url,
    token: info.token,
    dataDir: info.data,
    calls,
    exited,
    get exitCode() {
      return exitCode
    },
    // A native event through the core's event bus, as a command would send it.
    emit: (event, payload = null) => post('/__test/emit', { event, payload }),
    setFixture: (path, fixture) => post('/__test/fixture', { path, fixture }),
    state: async () => (await fetch(`${info.url}__test/state?token=${info.token}`)).json(),
    async stop() {
      if (exitCode === null) child.kill('SIGTERM')
      await exited
      // Quitting leaves tunnels running by design; end this test's own.
      for (const pid of clientProcesses(dataDir)) process.kill(Number(pid), 'SIGKILL')
      rmSync(data, { recursive: true, force: true })
    },
  }
}

export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'pelmora-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1100, height: 720 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  return {
    context,
    async close() {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

// One host and one browser page for a test; `prepare` runs in the page
// before its own scripts (for storage set-up).
export async function openFrame(t, { path = '/', prepare, prepareArg, colorScheme = 'light', withClient = false, clientEnv } = {}) {
  const host = await startHost({ withClient, clientEnv })
  const browser = await openBrowser()
  t.after(async () => {
    await browser.close()
    await host.stop()
  })
  const page = browser.context.pages()[0] ?? (await browser.context.newPage())
  const errors = []
  page.on('pageerror', (error) => errors.push(error))
  await page.emulateMedia({ colorScheme })
  if (prepare) await page.addInitScript(prepare, prepareArg)
  await page.goto(`${host.url}#${path}`)
  await page.waitForFunction(() => window.__PELMORA__?.connected && window.__PELMORA__.__listening('need_download'))
  return { host, browser, page, errors }
}

export function signInScript(token) {
  if (!sessionStorage.getItem('seeded')) {
    sessionStorage.setItem('seeded', '1')
    localStorage.setItem('authorization', JSON.stringify({ value: token, expires: Date.now() + 7 * 86_400_000 }))
    localStorage.setItem('userToken', token)
  }
}
