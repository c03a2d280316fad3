import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { beforeAll, describe, expect, it, vi } from 'vitest'

// The shell's script of the page's world, as the shell puts it into the
// page: its event delivery, against the page's listeners.
interface PageWorld {
  listen(event: string, handler: (e: { payload: unknown }) => void): Promise<number>
  unlisten(event: string, id: number): Promise<void>
  __dispatchBatch(events: Array<[string, unknown]>): Promise<void>
  __resolve(id: number, ok: boolean, value: unknown): void
}
let api: PageWorld

beforeAll(() => {
  const script = readFileSync(resolve(__dirname, '../../../src/shell/scripts/page_world.js'), 'utf8')
    .replace('$LABEL', '"main"')
    .replace('$REQUEST_EVENT', '"pelmora-test-request"')
  // Each request is answered as the shell would: a listen gets a new id.
  let nextListener = 1
  document.addEventListener('pelmora-test-request', (event) => {
    const { id } = JSON.parse((event as CustomEvent<string>).detail)
    queueMicrotask(() => api.__resolve(id, true, nextListener++))
  })
  new Function(script)()
  api = (window as unknown as { __PELMORA__: PageWorld }).__PELMORA__
})

describe('event delivery in the page', () => {
  it('runs a batch in order, each event to its own listeners, in slices, and ends after the last', async () => {
    const seen: string[] = []
    await api.listen('a', (e) => seen.push(`a${e.payload}`))
    const b = await api.listen('b', (e) => seen.push(`b${e.payload}`))
    await api.listen('a', (e) => seen.push(`A${e.payload}`))
    // Each event's listeners take 5 ms: a slice holds two events.
    let now = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 2.5))
    const batch: Array<[string, unknown]> = [['a', 1], ['b', 2], ['c', 3], ['a', 4], ['b', 5], ['a', 6]]
    const done = api.__dispatchBatch(batch)
    expect(seen.length).toBeLessThan(6)
    let ended = false
    void done.then(() => (ended = true))
    await vi.waitFor(() => expect(ended).toBe(true))
    expect(seen).toEqual(['a1', 'A1', 'b2', 'a4', 'A4', 'b5', 'a6', 'A6'])

    seen.length = 0
    await api.unlisten('b', b)
    await api.__dispatchBatch([['b', 7], ['a', 8]])
    expect(seen).toEqual(['a8', 'A8'])
    await api.__dispatchBatch([])
    await api.__dispatchBatch([null as unknown as [string, unknown], ['a', 9]])
    expect(seen).toEqual(['a8', 'A8', 'a9', 'A9'])
  })

  it('gives a busy page longer slices, up to a bound, and an idle one short slices again', async () => {
    // Each event takes 1 ms; between two slices the page's other work takes
    // `otherWork` ms. Each slice's events are counted at the yield after it.
    let now = 0
    let otherWork = 0
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    const slices: number[] = []
    let inSlice = 0
    await api.listen('x', () => {
      now += 1
      inSlice++
    })
    const post = window.postMessage.bind(window)
    vi.spyOn(window, 'postMessage').mockImplementation((message: unknown, target?: unknown) => {
      slices.push(inSlice)
      inSlice = 0
      now += otherWork
      post(message, target as string)
    })
    const run = async (events: number) => {
      slices.length = 0
      inSlice = 0
      await api.__dispatchBatch(Array.from({ length: events }, (): [string, unknown] => ['x', null]))
    }

    // An idle page first: the shortest slices, whatever came before.
    await run(40)
    otherWork = 12
    await run(100)
    expect(slices).toEqual([8, 16, 20, 22, 23])
    otherWork = 40
    await run(100)
    expect(slices).toEqual([24, 24, 24, 24])
    otherWork = 0
    await run(60)
    expect(slices).toEqual([24, 12, 8, 8])
  })
})
