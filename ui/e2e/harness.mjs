// Starts the test host (the real native core serving the built page) and a
// headless Chromium from Debian's package against it. One e2e file per view
// area; each test gets its own host, browser profile and folders.
//
// startHost(options) / openFrame(t, options), options:
//   withClient   put the fake tunnel client in the data directory as the
//                installed client (its tunnels: clientProcesses(dataDir))
//   clientEnv    { FAKE_FRPC_SCRIPT_<id>: '...', FAKE_FRPC_VERSION: ... }
//                for this test's clients (the fake client's scripts; any
//                FAKE_FRPC_* of the outer environment is dropped)
//   autostart    start as autostart does ("--autostart": the first page
//                load finds appStartedByAutostart set by the ready step)
//   startLink    start with a link ("pelmora://..."): the deep link's
//                current URL
//   fixtures     { '<path>' or '<path?query>': { status, headers, body,
//                delayMs, held } } on top of tests/host/fixtures/*.json (one
//                file per view area; "path?query" is matched before "path",
//                any path of the host can have one; held: true keeps its
//                answers back until host.release(address))
// openFrame only:
//   path         the route to open ('/home')
//   prepare, prepareArg   a function run in the page before its scripts
//   colorScheme  'light' or 'dark'
//   endpoints    { ipLookup: 'http://...' }: single page addresses; every
//                other outside address of the page is the host's own
//
// Each host runs with its own HOME, XDG folders and XDG_RUNTIME_DIR under
// one temporary folder (autostart entries, desktop files and the shell's
// application folders land there), and with an `xdg-open` of its own that
// only records what it was asked to open (host.opened()).
//
// With PELMORA_TEST_HOST_RUNNER set (the Windows build's tests), the host is
// the Windows program run by Wine: the same HOME and XDG folders are set
// (Wine keeps its own prefix), but the core's known folders are those of
// the build's Wine prefix, and the recording xdg-open goes unused (opening
// goes through explorer there). A Wine process shows Wine's loader as its
// program in /proc; its command line names the Windows program.
// `underWine` says which; `wineCannot(reason)` is a test's `skip` option:
// the reason under Wine, false elsewhere.
//
// The host object: url, token, dataDir, folders ({ config, data, localData,
// cache, log }: the shell's application folders, AppData = data), home,
// calls (every command the page sent, in order), exited, exitCode,
// emit(event, payload) (a native event through the core), setFixture(path,
// fixture), release(path) (the held answers of that fixture go),
// setDialogAnswer(kind, answer) ('open', 'save', 'ask',
// 'confirm'), navigate(label, url) (a window's page moved), closeWindow(label)
// (the user closed it), state() ({ windows: { label: {...} }, maximized,
// streams }), opened(), autostartEntries() (the log-on entries it made:
// [{ name, command }]), registryKey (under Wine its own HKEY_CURRENT_USER),
// stop() (under Wine it asks the host to end: it takes its tunnel clients
// and its registry key with it).
import assert from 'node:assert/strict'
import { spawn, spawnSync } from 'node:child_process'
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { chromium } from 'playwright-core'

// The launcher's version, from the one place it is set.
export const launcherVersion = JSON.parse(readFileSync(new URL('../../config/manifest.json', import.meta.url), 'utf8')).version

const required = (name) => {
  const value = process.env[name]
  if (!value) throw new Error(`${name} is not set (run through ctest)`)
  return resolve(value)
}

// The Windows build's host runs under Wine: PELMORA_TEST_HOST_RUNNER names
// wine64, and paths are handed over on Wine's drive Z:, the Unix root.
const runner = process.env.PELMORA_TEST_HOST_RUNNER
// A path here, as the host names it.
export const hostPath = (path) => (runner ? `Z:${path.replaceAll('/', '\\')}` : path)
// A path the host answered, as a path here.
export const localPath = (path) => (runner ? path.replace(/^Z:/i, '').replaceAll('\\', '/') : path)
export const underWine = Boolean(runner)
export const wineCannot = (reason) => (underWine ? `Wine cannot: ${reason}` : false)

// Ending tunnel clients goes by image name across the machine, so the
// fake client gets a name no other test uses.
const CLIENT_FILE_NAME = `frpc_e2e_${process.pid}${runner ? '.exe' : ''}`

// Every process running the client program of `dataDir`: its tunnels and
// any `-v` run that asks for its version.
function programProcesses(dataDir) {
  const program = join(dataDir, CLIENT_FILE_NAME)
  const windowsProgram = hostPath(program).toLowerCase()
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        if (!runner) return readlinkSync(`/proc/${pid}/exe`) === program
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].toLowerCase() === windowsProgram
      } catch {
        return false
      }
    })
}

// The command line a process was started with, past the program; empty
// while the process is still in exec (it runs the program already, but its
// arguments are not in place yet), null once it has gone.
function processArguments(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/cmdline`, 'utf8')
    // Wine writes the Windows command line over the loader's, padded
    // with NULs.
    const words = runner ? line.replace(/\0+$/, '\0') : line
    return words === '' ? [] : words.split('\0').slice(1, -1)
  } catch {
    return null
  }
}

const pause = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms)

// The tunnel clients of `dataDir`. The settings view asks the installed
// client for its version when it mounts, which runs the same program with
// "-v" for a moment; that run is no tunnel and is not counted. A process
// caught in exec has no arguments to tell which it is, so the census is
// taken again until none is (a process that never shows them is counted).
export function clientProcesses(dataDir) {
  for (let attempt = 0; ; attempt++) {
    const found = programProcesses(dataDir)
      .map((pid) => ({ pid, args: processArguments(pid) }))
      .filter(({ args }) => args !== null && !(args.length === 1 && args[0] === '-v'))
    if (attempt === 100 || found.every(({ args }) => args.length > 0)) return found.map(({ pid }) => pid)
    pause(10)
  }
}

const IDENTIFIER = 'com.pm-dkz.app'

// HOME, the XDG folders and a recording xdg-open, all under `root`.
function isolatedEnvironment(root, clientEnv) {
  const home = join(root, 'home')
  const runtime = join(root, 'run')
  const bin = join(root, 'bin')
  for (const dir of [home, bin]) mkdirSync(dir, { recursive: true })
  mkdirSync(runtime, { recursive: true, mode: 0o700 })
  const opened = join(root, 'opened.log')
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`)
  chmodSync(join(bin, 'xdg-open'), 0o755)
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([name]) => !name.startsWith('FAKE_FRPC_') && !name.startsWith('XDG_')),
  )
  Object.assign(env, {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_RUNTIME_DIR: runtime,
    PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    ...clientEnv,
  })
  return { env, home, opened }
}

export async function startHost({ withClient = false, clientEnv = {}, autostart = false, startLink, fixtures = {} } = {}) {
  const data = mkdtempSync(join(tmpdir(), 'pelmora-e2e-'))
  const dataDir = join(data, IDENTIFIER)
  mkdirSync(dataDir, { recursive: true })
  if (withClient) {
    copyFileSync(required('PELMORA_FAKE_FRPC'), join(dataDir, CLIENT_FILE_NAME))
    chmodSync(join(dataDir, CLIENT_FILE_NAME), 0o755)
    writeFileSync(join(dataDir, 'config.json'), JSON.stringify({ frpc_filename: CLIENT_FILE_NAME }))
  }
  const { env, home, opened } = isolatedEnvironment(data, clientEnv)
  const args = [
    '--dist', hostPath(required('PELMORA_UI_DIST')),
    '--fixtures', hostPath(required('PELMORA_HOST_FIXTURES')),
    '--data-dir', hostPath(dataDir),
    '--client-name', CLIENT_FILE_NAME,
  ]
  if (autostart) args.push('--autostart')
  if (startLink) args.push('--start-link', startLink)
  const [program, programArgs] = runner ? [runner, [required('PELMORA_TEST_HOST'), ...args]] : [required('PELMORA_TEST_HOST'), args]
  const child = spawn(program, programArgs, { stdio: ['ignore', 'pipe', 'inherit'], env, cwd: home })
  const calls = []
  const info = {}
  let exitCode = null
  // Once its output has ended too, so that its last CALL lines are read.
  const exited = new Promise((resolve) => child.on('close', (code) => resolve((exitCode = code))))
  const ready = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const [word, ...rest] = line.split(' ')
      const value = rest.join(' ')
      if (word === 'CALL') calls.push(JSON.parse(value))
      else if (word === 'URL' || word === 'TOKEN' || word === 'DATA' || word === 'REGISTRY') info[word.toLowerCase()] = value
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
  const folder = (name) => join(data, name, IDENTIFIER)
  for (const [path, fixture] of Object.entries(fixtures)) await post('/__test/fixture', { path, fixture })
  return {
    url: info.url,
    token: info.token,
    dataDir: localPath(info.data),
    folders: { config: folder('config'), data: folder('roaming'), localData: dataDir, cache: folder('cache'), log: folder('log') },
    home,
    calls,
    exited,
    get exitCode() {
      return exitCode
    },
    // A native event through the core's event bus, as a command would send it.
    emit: (event, payload = null) => post('/__test/emit', { event, payload }),
    setFixture: (path, fixture) => post('/__test/fixture', { path, fixture }),
    release: (path) => post('/__test/release', { path }),
    setDialogAnswer: (kind, answer) => post('/__test/dialog', { kind, answer }),
    navigate: (label, url) => post('/__test/navigate', { label, url }),
    closeWindow: (label) => post('/__test/close-window', { label }),
    state: async () => (await fetch(`${info.url}__test/state?token=${info.token}`)).json(),
    // What the launcher asked the system to open (one line per call).
    opened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    // Under Wine: the host's own HKEY_CURRENT_USER ("HKCU\\Software\\...").
    registryKey: info.registry,
    // The log-on entries the launcher made, as [{ name, command }]: the
    // files of the test HOME's autostart folder, under Wine the values of
    // the host's own Run key.
    autostartEntries: () => (runner ? runKeyValues(info.registry) : autostartFiles(home)),
    async stop() {
      // A Wine process killed from outside would leave its registry key
      // and its clients: under Wine the host is asked to end.
      if (exitCode === null && runner) {
        const asked = await post('/__test/quit', {}).then(() => true, () => false)
        // One that does not end is killed all the same (and says so).
        const ended = asked && (await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(r, 60000, false))]))
        if (!ended) {
          console.error('test host: no end after /__test/quit; killed')
          child.kill('SIGKILL')
          await exited
          // What it could not remove itself.
          if (info.registry) spawnSync(runner, ['reg', 'delete', info.registry, '/f'])
        }
      }
      if (exitCode === null && !runner) child.kill('SIGTERM')
      await exited
      // Quitting leaves tunnels running by design; end this test's own.
      for (const pid of programProcesses(dataDir)) {
        try {
          process.kill(Number(pid), 'SIGKILL')
        } catch {
          // ended on its own meanwhile
        }
      }
      rmSync(data, { recursive: true, force: true })
    },
  }
}

// The Windows release archive of the client as a fixture: a .zip holding
// the fake client under the release's name (its version comes from
// FAKE_FRPC_VERSION in the host's environment).
export function windowsClientArchive() {
  const dir = mkdtempSync(join(tmpdir(), 'pelmora-zip-'))
  try {
    copyFileSync(required('PELMORA_FAKE_FRPC'), join(dir, 'frpc_windows_amd64.exe'))
    const zipped = spawnSync('zip', ['-q', '-j', join(dir, 'frpc.zip'), join(dir, 'frpc_windows_amd64.exe')])
    if (zipped.status !== 0) throw new Error(`zip failed: ${zipped.stderr}`)
    return { headers: { 'Content-Type': 'application/zip' }, bodyBase64: readFileSync(join(dir, 'frpc.zip')).toString('base64') }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

function autostartFiles(home) {
  const dir = join(home, '.config', 'autostart')
  if (!existsSync(dir)) return []
  return readdirSync(dir).map((name) => ({ name, command: readFileSync(join(dir, name), 'utf8') }))
}

// `reg query` of the Run key under `userKey`: one "    NAME    REG_SZ    DATA"
// line per value; a key that is not there answers an error and no values.
function runKeyValues(userKey) {
  const key = `${userKey}\\Software\\Microsoft\\Windows\\CurrentVersion\\Run`
  const query = spawnSync(runner, ['reg', 'query', key], { encoding: 'utf8' })
  return query.stdout
    .split(/\r?\n/)
    .map((line) => line.match(/^\s+(.+?)\s+REG_SZ\s+(.*)$/))
    .filter(Boolean)
    .map(([, name, command]) => ({ name, command }))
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
      // Chromium looks up names of its own (update and autofill services,
      // links on the page) and probes outside resolvers; no name but the
      // test host's address resolves.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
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
export async function openFrame(t, { path = '/', prepare, prepareArg, colorScheme = 'light', endpoints, ...hostOptions } = {}) {
  const host = await startHost(hostOptions)
  const browser = await openBrowser()
  t.after(async () => {
    await browser.close()
    await host.stop()
  })
  const page = browser.context.pages()[0] ?? (await browser.context.newPage())
  const errors = []
  page.on('pageerror', (error) => errors.push(error))
  await page.emulateMedia({ colorScheme })
  if (endpoints) await page.addInitScript((given) => (window.__PELMORA_ENDPOINTS__ = given), endpoints)
  await page.addInitScript(recordMessages)
  if (prepare) await page.addInitScript(prepare, prepareArg)
  await page.goto(`${host.url}#${path}`)
  await page.waitForFunction(() => window.__PELMORA__?.connected && window.__PELMORA__.__listening('need_download'))
  return { host, browser, page, errors }
}

// Every message the page has shown since it loaded, in window.__seenMessages:
// a message lasts a few seconds, which a loaded machine can spend before a
// test starts to look for it.
function recordMessages() {
  window.__seenMessages = []
  new MutationObserver(() => {
    for (const element of document.querySelectorAll('.n-message__content')) {
      const text = element.textContent ?? ''
      if (text && element.__seenText !== text) {
        element.__seenText = text
        window.__seenMessages.push(text)
      }
    }
  }).observe(document, { childList: true, subtree: true, characterData: true })
}

// Polls `check` (a test-side condition: the host's recorded calls, files)
// until it holds; `what` names it when it never does. The host's stdout,
// where its calls arrive, is read apart from the page, so a call can be
// recorded after the page shows its answer.
// The limit only ends a wait that has failed: a loaded machine can take
// seconds for what takes milliseconds on an idle one.
// `check` may be async (the host's state).
export async function waitFor(check, what = 'the condition', timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs
  while (!(await check()) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50))
  assert.ok(await check(), `timed out waiting for ${what}`)
}

// Waits until the page has drawn what it shows: the loading bar gone,
// every fade ended (endless spinners aside) and two frames painted, so a
// picture shows neither a theme half faded in nor parts not yet drawn
// after a scroll.
// The contrast of an element's text with what is drawn below it: the
// background colours of the element and its ancestors laid over the white
// canvas, each with its own opacity.
export const textContrast = (locator) =>
  locator.evaluate((element) => {
    const rgba = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number)
      return { r, g, b, a }
    }
    const layers = []
    for (let e = element; e; e = e.parentElement) layers.unshift(rgba(getComputedStyle(e).backgroundColor))
    const below = layers.reduce(
      (under, { r, g, b, a }) => ({ r: r * a + under.r * (1 - a), g: g * a + under.g * (1 - a), b: b * a + under.b * (1 - a) }),
      { r: 255, g: 255, b: 255 },
    )
    const ink = rgba(getComputedStyle(element).color)
    const text = { r: ink.r * ink.a + below.r * (1 - ink.a), g: ink.g * ink.a + below.g * (1 - ink.a), b: ink.b * ink.a + below.b * (1 - ink.a) }
    const luminance = ({ r, g, b }) =>
      [r, g, b]
        .map((v) => v / 255)
        .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
    const [light, dark] = [luminance(text), luminance(below)].sort((x, y) => y - x)
    return (light + 0.05) / (dark + 0.05)
  })

export async function settled(page) {
  // The loading bar ends in steps (its width, then its fade) with frames
  // between them in which nothing runs: it is done once it is hidden.
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.n-loading-bar-container')].every((bar) => getComputedStyle(bar).display === 'none'),
  )
  await page.waitForFunction(() =>
    document.getAnimations().every((fade) => fade.playState !== 'running' || fade.effect?.getComputedTiming().iterations === Infinity),
  )
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
}

// Waits until the page has shown a message holding `text`.
export function sawMessage(page, text) {
  return page.waitForFunction((wanted) => window.__seenMessages?.some((seen) => seen.includes(wanted)), text)
}

// The alpha of an element's own background colour: 1 for a solid surface.
export function backgroundAlpha(locator) {
  return locator.evaluate((element) => {
    const parts = getComputedStyle(element).backgroundColor.match(/[\d.]+/g) ?? []
    return parts.length === 4 ? Number(parts[3]) : parts.length === 3 ? 1 : 0
  })
}

export function signInScript(token) {
  if (!sessionStorage.getItem('seeded')) {
    sessionStorage.setItem('seeded', '1')
    localStorage.setItem('authorization', JSON.stringify({ value: token, expires: Date.now() + 7 * 86_400_000 }))
    localStorage.setItem('userToken', token)
  }
}
