import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { bandwidthLine, binaryBytes, mbps, trafficText } from '@/utils/units'
import { ListenerGroup, useListeners } from '@/utils/listeners'
import { NativeSimulator } from '../sim/nativeSimulator'

describe('units', () => {
  it.each([
    [1280, '10'],
    [1000, '7.8125'],
    [100, '0.78125'],
    [0, '0'],
    [undefined, '0'],
    ['2048', '16'],
    ['fast', '0'],
  ])('mbps(%j) = %s', (limit, text) => expect(mbps(limit)).toBe(text))

  it('bandwidth line: upload, then download, with a blank at the end', () => {
    expect(bandwidthLine(1280, 1000)).toBe('10 Mbps / 7.8125 Mbps ')
    expect(bandwidthLine(undefined, 0)).toBe('0 Mbps / 0 Mbps ')
  })

  it.each([
    [10240, '10.00GiB'],
    [512, '512.00MiB'],
    [0, '0.00B'],
    [undefined, '0.00B'],
    [1, '1.00MiB'],
    [0.5, '512.00KiB'],
    [1024 ** 3, '1.00PiB'],
    [1024 ** 7, '1024.00YiB'],
    ['2048', '2.00GiB'],
  ])('traffic %j MiB reads %s', (mib, text) => expect(trafficText(mib)).toBe(text))

  it('a byte count just under a unit stays in the smaller one', () => {
    expect(binaryBytes(1023)).toBe('1023.00B')
    expect(binaryBytes(1024)).toBe('1.00KiB')
  })
})

describe('listener group', () => {
  afterEach(() => new NativeSimulator().uninstall())

  it('a subscription that resolves after the owner left is ended at once', async () => {
    const sim = new NativeSimulator().install()
    let release!: () => void
    const pending = new Promise<() => void>((resolve) => (release = () => resolve(unlisten)))
    const unlisten = vi.fn()
    const group = new ListenerGroup()
    const kept = group.add(pending)
    group.dispose()
    release()
    expect(await kept).toBe(false)
    expect(unlisten).toHaveBeenCalledOnce()

    // The same through the bridge: nothing stays registered.
    const late = new ListenerGroup()
    const listening = late.listen('tick', () => {})
    late.dispose()
    await listening
    expect(sim.listenerCount('tick')).toBe(0)
  })

  it('ends with its effect scope and ignores events after that', async () => {
    const sim = new NativeSimulator().install()
    const seen: unknown[] = []
    const scope = effectScope()
    const group = scope.run(() => useListeners())!
    expect(await group.listen('tick', (payload) => seen.push(payload))).toBe(true)
    await sim.fire('tick', 1)
    scope.stop()
    await sim.fire('tick', 2)
    expect(seen).toEqual([1])
    expect(sim.listenerCount('tick')).toBe(0)
    expect(group.active).toBe(false)
  })

  it('a failed subscription rejects with the bridge failure', async () => {
    const group = new ListenerGroup()
    await expect(group.add(Promise.reject('原生接口不可用'))).rejects.toBe('原生接口不可用')
  })
})
