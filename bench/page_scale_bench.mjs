// The page at scale, in Debian's Chromium against the test host (the real
// native core serving the built page), each figure beside a baseline
// measured in the same run:
//   - the tunnel list with 500 tunnels against the 6 of the fixtures: the
//     time to open it, the longest task while it opens, a filter and a
//     status poll, and the main thread's time for one poll;
//   - the create view with 300 nodes against the 7 of the fixtures: the time
//     to open it;
//   - Home's first paint against a static page served by the same host, the
//     script the first view loads, and the time of view switches.
// Each line prints its goal and whether it is met; timings are reported,
// never failed (the exit code says only whether the run worked).
//
//   PELMORA_TEST_HOST, PELMORA_UI_DIST, PELMORA_HOST_FIXTURES as for the
//   browser tests; PELMORA_BENCH_ROUNDS (default 3) rounds per figure;
//   PELMORA_BENCH_COMPARE_DIST another build of the page (an older one) to
//   measure first in the same run, on the same host program;
//   PELMORA_BENCH_PROFILE a folder: the main thread's CPU profile of the
//   first round of each figure is written there (<page>-<figure>.cpuprofile,
//   for the browser's developer tools), with its costliest functions printed
//   (that round's figures then carry the profiler's own cost);
//   PELMORA_BENCH_ONLY a comma-separated subset of home, list, create,
//   switches (default all of them).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { basename, join } from 'node:path'
import { openBrowser, signInScript, startHost } from '../ui/e2e/harness.mjs'

const ROUNDS = Number(process.env.PELMORA_BENCH_ROUNDS || 3)
const only = process.env.PELMORA_BENCH_ONLY?.split(',').map((name) => name.trim())
const wanted = (figure) => !only || only.includes(figure)
const fixtures = process.env.PELMORA_HOST_FIXTURES
const fixture = (file, path) => JSON.parse(readFileSync(join(fixtures, file), 'utf8'))[path]
const USER_TOKEN = 'svc-token-0001'

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN
}
const ms = (value) => `${value.toFixed(1)} ms`
const report = (what, value, goal, met) => console.log(`${what}: ${value}  (goal: ${goal}: ${met ? 'met' : 'NOT met'})`)

// A list of `count` tunnels made from the fixtures' own.
function tunnels(count) {
  const answer = fixture('tunnels.json', '/frp/api/getUserProxies')
  const base = answer.body.data.list
  const list = Array.from({ length: count }, (_, i) => {
    const from = base[i % base.length]
    return { ...from, id: 5000 + i, proxyName: `${from.proxyName}-${i}`, remotePort: 20000 + i, localPort: 1000 + i }
  })
  return { ...answer, body: { ...answer.body, data: { ...answer.body.data, total: count, list } } }
}

function nodes(count) {
  const answer = fixture('create.json', '/frp/api/getNodeList')
  const base = answer.body.data.list
  const list = Array.from({ length: count }, (_, i) => ({ ...base[i % base.length], id: 900 + i, name: `节点 ${i}`, classify: 1 }))
  return { ...answer, body: { ...answer.body, data: { ...answer.body.data, list } } }
}

// In the page before its scripts: the tasks over 50 ms, kept for the bench.
function watchTasks() {
  window.__benchTasks = []
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__benchTasks.push({ start: entry.startTime, duration: entry.duration })
    }).observe({ type: 'longtask', buffered: true })
  } catch {
    // no long-task timing in this engine
  }
}

const longestSince = (page, since) =>
  page.evaluate((from) => Math.max(0, ...window.__benchTasks.filter((task) => task.start + task.duration >= from).map((task) => task.duration)), since)

const now = (page) => page.evaluate(() => performance.now())
const frames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))

// Goes to `hash` and waits until `selector` has `count` elements drawn, then
// a paint: the time from the route change to that paint.
function openView(page, hash, selector, count = 1) {
  return page.evaluate(
    ([hash, selector, count]) =>
      new Promise((resolve) => {
        const start = performance.now()
        location.hash = hash
        const check = () => {
          if (document.querySelectorAll(selector).length >= count)
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)))
          else requestAnimationFrame(check)
        }
        check()
      }),
    [hash, selector, count],
  )
}

// The main thread's busy time (CDP's task duration) around `work`, in ms.
async function mainThreadTime(page, work) {
  const session = await page.context().newCDPSession(page)
  await session.send('Performance.enable')
  const taskTime = async () => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value
  const before = await taskTime()
  await work()
  const after = await taskTime()
  await session.detach()
  return (after - before) * 1000
}

// The CPU profile of the main thread around `work` when profiles are asked
// for: written as `name`, its costliest functions (own time) printed.
const profileDir = process.env.PELMORA_BENCH_PROFILE
let profileTag = 'page'
async function profiled(page, name, work) {
  if (!profileDir) return work()
  const session = await page.context().newCDPSession(page)
  await session.send('Profiler.enable')
  await session.send('Profiler.start')
  const result = await work()
  const { profile } = await session.send('Profiler.stop')
  await session.detach()
  mkdirSync(profileDir, { recursive: true })
  const file = join(profileDir, `${profileTag}-${name}.cpuprofile`)
  writeFileSync(file, JSON.stringify(profile))
  const own = new Map()
  const byId = new Map(profile.nodes.map((node) => [node.id, node]))
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame
    const key = `${functionName || '(anonymous)'} ${url ? `${basename(url)}:${lineNumber + 1}` : ''}`
    own.set(key, (own.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000)
  })
  own.delete('(idle) ')
  const top = [...own].sort((a, b) => b[1] - a[1]).slice(0, 8)
  console.log(`profile ${file}: ${top.map(([key, time]) => `${key.trim()} ${time.toFixed(0)} ms`).join('; ')}`)
  return result
}

// A page of the bench that crashed or closed under a figure says which and
// how (the renderer's end, the browser's), with the page's heap when last
// seen: a lost round names its cause instead of "Target page closed".
let measuring = ''
const closing = new WeakSet()
const heaps = new WeakMap()
async function benchPage(browser) {
  const page = await browser.context.newPage()
  const last = () => heaps.get(page) ?? 'not read yet'
  page.on('crash', () => console.error(`the page's renderer crashed while measuring ${measuring} (JS heap last seen: ${last()})`))
  page.on('close', () => closing.has(page) || console.error(`the page closed by itself while measuring ${measuring} (JS heap last seen: ${last()})`))
  return page
}
async function noteHeap(page) {
  const used = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0).catch(() => null)
  if (used !== null) heaps.set(page, `${Math.round(used / 1048576)} MB`)
}
async function closePage(page) {
  closing.add(page)
  await page.close()
}

async function signedInPage(browser, host) {
  const page = await benchPage(browser)
  await page.addInitScript(watchTasks)
  await page.addInitScript(signInScript, USER_TOKEN)
  await page.goto(`${host.url}#/home`)
  await page.waitForFunction(() => window.__PELMORA__?.connected && document.querySelector('.app-view > *'))
  await frames(page)
  return page
}

async function measureList(browser, host, count) {
  await host.setFixture('/frp/api/getUserProxies', tunnels(count))
  const figures = { open: [], openBusy: [], openTask: [], filterTask: [], filterBusy: [], pollTask: [], poll: [] }
  const checks = () => host.calls.filter((call) => call.cmd === 'check_frpc_status').length
  for (let round = 0; round < ROUNDS; round++) {
    measuring = `the tunnel list of ${count}, round ${round + 1}`
    const page = await signedInPage(browser, host)
    // Warm: the view's code loaded once, as a user who opened it before.
    await openView(page, '#/proxylist', '.tunnel-card')
    await openView(page, '#/home', '.app-view > *')
    let since = await now(page)
    // The main thread's busy time beside the wall time: on a loaded machine
    // the wall time is mostly waiting for a core.
    const open = async () => {
      figures.open.push(await openView(page, '#/proxylist', '.tunnel-card', Math.min(count, 6)))
      await frames(page)
    }
    figures.openBusy.push(await mainThreadTime(page, round === 0 ? () => profiled(page, `list-${count}-open`, open) : open))
    figures.openTask.push(await longestSince(page, since))

    // Playwright's first action in a page puts its own script there, a task
    // of tens of milliseconds of its own: done before the filter is timed.
    await page.locator('.search input').fill('')
    await frames(page)
    since = await now(page)
    figures.filterBusy.push(
      await mainThreadTime(page, async () => {
        await page.locator('.search input').fill('-1')
        await frames(page)
        await page.locator('.search input').fill('')
        await frames(page)
      }),
    )
    figures.filterTask.push(await longestSince(page, since))

    since = await now(page)
    const seen = checks()
    figures.poll.push(
      await mainThreadTime(page, async () => {
        await host.emit('tunnels-stopped')
        while (checks() < seen + count) await new Promise((resolve) => setTimeout(resolve, 10))
        await page.waitForTimeout(100)
        await frames(page)
      }),
    )
    figures.pollTask.push(await longestSince(page, since))
    await closePage(page)
  }
  return Object.fromEntries(Object.entries(figures).map(([name, values]) => [name, median(values)]))
}

async function measureCreate(browser, host, count) {
  await host.setFixture('/frp/api/getNodeList', nodes(count))
  const open = []
  const busy = []
  for (let round = 0; round < ROUNDS; round++) {
    measuring = `the create view with ${count} nodes, round ${round + 1}`
    const page = await signedInPage(browser, host)
    await openView(page, '#/createproxy', '.node-card')
    await noteHeap(page)
    await openView(page, '#/home', '.app-view > *')
    busy.push(
      await mainThreadTime(page, async () => {
        open.push(await openView(page, '#/createproxy', '.node-card', Math.min(count, 3)))
        await frames(page)
      }),
    )
    await noteHeap(page)
    await closePage(page)
  }
  return { open: median(open), busy: median(busy) }
}

// First contentful paint of a fresh page, and for Home the moment its view
// is drawn; with the scripts the page loaded by then.
async function firstPaint(browser, url, homeSelector, profileName) {
  const page = await benchPage(browser)
  await page.addInitScript(signInScript, USER_TOKEN)
  await (profileName ? profiled(page, profileName, () => page.goto(url)) : page.goto(url))
  const figures = await page.evaluate(
    (selector) =>
      new Promise((resolve) => {
        const done = (viewAt) => {
          const paint = performance.getEntriesByName('first-contentful-paint')[0]
          if (!paint) return requestAnimationFrame(() => done(viewAt))
          const scripts = performance
            .getEntriesByType('resource')
            .filter((entry) => entry.name.endsWith('.js') && entry.startTime <= viewAt)
          const entry = document.querySelector('script[type="module"][src]')?.src
          const size = (entries) => entries.reduce((sum, e) => sum + e.decodedBodySize, 0)
          resolve({
            paint: paint.startTime,
            view: viewAt,
            scripts: size(scripts),
            entry: size(scripts.filter((e) => e.name === entry)),
          })
        }
        const check = () => {
          if (!selector || document.querySelector(selector)) requestAnimationFrame(() => setTimeout(() => done(performance.now())))
          else requestAnimationFrame(check)
        }
        check()
      }),
    homeSelector,
  )
  await closePage(page)
  return figures
}

async function viewSwitches(browser, host) {
  measuring = 'the view switches'
  const page = await signedInPage(browser, host)
  const route = ['#/proxylist', '#/createproxy', '#/network', '#/settings', '#/info', '#/home']
  // Each view's code once, then the switches as a user makes them.
  for (const hash of route) await openView(page, hash, '.app-view > *')
  const times = []
  const switchRound = async () => {
    for (const hash of route) {
      await frames(page)
      times.push(
        await page.evaluate(
          ([hash]) =>
            new Promise((resolve) => {
              const old = document.querySelector('.app-view > *')
              const start = performance.now()
              location.hash = hash
              const check = () => {
                const shown = document.querySelector('.app-view > *')
                if (shown && shown !== old) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)))
                else requestAnimationFrame(check)
              }
              check()
            }),
          [hash],
        ),
      )
    }
  }
  // Beside the wall time: the page's main thread, and the frames the
  // compositor drew (in Chromium without a GPU that is software drawing,
  // where every backdrop blur is redrawn on the processor).
  let busy = 0
  const drawn = await compositorFrames(page, async () => {
    for (let round = 0; round < ROUNDS; round++)
      busy += await mainThreadTime(page, () => (round === 0 ? profiled(page, 'switches', switchRound) : switchRound()))
  })
  await closePage(page)
  return { median: median(times), worst: Math.max(...times), count: times.length, busy: busy / times.length, ...drawn }
}

// The frames the compositor drew while `work` ran: how many, and the mean
// and longest time it took to draw one (from the browser's trace).
async function compositorFrames(page, work) {
  const session = await page.context().newCDPSession(page)
  const draws = []
  session.on('Tracing.dataCollected', ({ value }) => {
    for (const event of value) if (event.ph === 'X' && event.name === 'DirectRenderer::DrawFrame') draws.push(event.dur / 1000)
  })
  const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve))
  await session.send('Tracing.start', { categories: 'viz', transferMode: 'ReportEvents' })
  await work()
  await session.send('Tracing.end')
  await complete
  await session.detach()
  const total = draws.reduce((sum, time) => sum + time, 0)
  return { frames: draws.length, drawMean: draws.length ? total / draws.length : NaN, drawWorst: Math.max(0, ...draws) }
}

async function main() {
  const compare = process.env.PELMORA_BENCH_COMPARE_DIST
  const own = process.env.PELMORA_UI_DIST
  // The machine may be shared: the figures come with its load.
  const load = () => loadavg().map((value) => value.toFixed(2)).join(', ')
  console.log(`load average (1, 5, 15 min) at start: ${load()}`)
  for (const [index, dist] of (compare ? [compare, own] : [own]).entries()) {
    process.env.PELMORA_UI_DIST = dist
    profileTag = compare && index === 0 ? 'compared' : 'page'
    if (compare) console.log(`--- the page of ${dist}`)
    await measure()
    console.log(`load average (1, 5, 15 min): ${load()}`)
  }
}

async function measure() {
  const host = await startHost()
  const browser = await openBrowser()
  try {
    // Home's first paint against a static page of the same host.
    if (wanted('home')) await measureHome(browser, host)
    if (wanted('list')) await measureLists(browser, host)
    if (wanted('create')) await measureCreates(browser, host)
    if (wanted('switches')) {
      const switches = await viewSwitches(browser, host)
      report('view switches', `median ${ms(switches.median)} of ${switches.count}, worst ${ms(switches.worst)}`, 'median under 100 ms', switches.median < 100)
      console.log(
        `view switches: main thread ${ms(switches.busy)} per switch; compositor drew ${switches.frames} frames, ${ms(switches.drawMean)} each on average, the longest ${ms(switches.drawWorst)}`,
      )
    }
  } finally {
    await browser.close()
    await host.stop()
  }
}

async function measureHome(browser, host) {
  await host.setFixture('/bench-static.html', {
    status: 200,
    headers: { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' },
    body: '<!doctype html><html><head><meta charset="utf-8"><title>static</title></head><body><h1>隧道管理</h1><p>static page</p></body></html>',
  })
  measuring = "Home's first paint"
  await firstPaint(browser, new URL("bench-static.html", host.url).href, null)
  await firstPaint(browser, `${host.url}#/home`, '.app-view > *')
  const staticPaint = []
  const home = []
  for (let round = 0; round < Math.max(ROUNDS, 5); round++) {
    staticPaint.push((await firstPaint(browser, new URL("bench-static.html", host.url).href, null)).paint)
    home.push(await firstPaint(browser, `${host.url}#/home`, '.app-view > *', round === 0 ? 'home-load' : undefined))
  }
  const homeView = median(home.map((figure) => figure.view))
  const staticMedian = median(staticPaint)
  const ratio = homeView / staticMedian
  console.log(`static page first paint: ${ms(staticMedian)}; Home first paint ${ms(median(home.map((f) => f.paint)))}, Home view drawn ${ms(homeView)}`)
  report("Home drawn / static page's first paint", `${ratio.toFixed(2)}x`, 'within 2x', ratio <= 2)
  const entryKb = home[0].entry / 1024
  const scriptsKb = home[0].scripts / 1024
  report('initial script (entry chunk)', `${entryKb.toFixed(0)} KB`, 'under 400 KB', entryKb < 400)
  console.log(`every script loaded before Home was drawn: ${scriptsKb.toFixed(0)} KB`)
}

async function measureLists(browser, host) {
  const small = await measureList(browser, host, 6)
  const large = await measureList(browser, host, 500)
  for (const [count, f] of [[6, small], [500, large]])
    console.log(
      `tunnel list ${String(count).padStart(3)}: open ${ms(f.open)}; main thread: open ${ms(f.openBusy)}, filter ${ms(f.filterBusy)}, poll ${ms(f.poll)}; longest task: open ${ms(f.openTask)}, filter ${ms(f.filterTask)}, poll ${ms(f.pollTask)}`,
    )
  report('tunnel list 500 opens', `${ms(large.open)} (${(large.open / small.open).toFixed(2)}x the 6-tunnel list)`, 'within 150 ms', large.open <= 150)
  report('tunnel list 500 poll cost', `${(large.poll / small.poll).toFixed(2)}x the 6-tunnel poll`, 'about the same (within 2x)', large.poll <= 2 * small.poll)
  const worstTask = Math.max(large.filterTask, large.pollTask)
  report('tunnel list 500 longest task in a filter or poll', ms(worstTask), 'no task over 50 ms', worstTask <= 50)
}

async function measureCreates(browser, host) {
  const few = await measureCreate(browser, host, 7)
  const many = await measureCreate(browser, host, 300)
  console.log(`create view: 7 nodes open ${ms(few.open)}, main thread ${ms(few.busy)}; 300 nodes open ${ms(many.open)}, main thread ${ms(many.busy)}`)
  report('create view 300 nodes opens', `${ms(many.open)} (${(many.open / few.open).toFixed(2)}x the 7-node view)`, 'within 150 ms', many.open <= 150)
}

main().catch((failure) => {
  console.error(failure)
  process.exit(1)
})
