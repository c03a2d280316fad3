import { beforeEach, describe, expect, it } from 'vitest'
import { toEntries, type TunnelEntry } from '@/tunnels/entries'
import { claimRestore, resetRestoreForTests, restoreQueue, runRestorePass, waitingForRestore } from '@/tunnels/restore'
import { parseTunnelStates, statesFromList, TunnelStatesStore } from '@/tunnels/tunnelStates'

const list = (...ids: number[]) =>
  toEntries(ids.map((id) => ({ id, proxyName: `t${id}`, proxyType: 'tcp', localIp: '127.0.0.1', localPort: id, connectAddress: 'n.example', remotePort: id })))

const running = (entries: TunnelEntry[], ...ids: number[]) =>
  entries.map((entry) => ({ ...entry, status: ids.includes(entry.id) ? ('running' as const) : ('stopped' as const) }))

beforeEach(() => {
  localStorage.clear()
  resetRestoreForTests()
})

describe('tunnelStates', () => {
  it.each([
    [null, null],
    ['{"3":"running","7":"running"}', { 3: 'running', 7: 'running' }],
    ['{"3":"running","4":"stopped","5":true}', { 3: 'running' }],
    ['[1,2]', {}],
    ['"x"', {}],
    ['{broken', {}],
  ])('%j reads as %j', (text, states) => expect(parseTunnelStates(text)).toEqual(states))

  it('holds the running entries: start 3 and 7, stop 3', () => {
    const entries = list(3, 5, 7)
    expect(statesFromList(running(entries, 3, 7))).toEqual({ 3: 'running', 7: 'running' })
    expect(statesFromList(running(entries, 7))).toEqual({ 7: 'running' })
  })

  it('keeps the tunnels a restore has not reached, when they are listed', () => {
    expect(statesFromList(running(list(3, 7), 3), ['7', '99'])).toEqual({ 3: 'running', 7: 'running' })
  })

  it('keeps the states of page start for the restore, whatever is written later', () => {
    localStorage.setItem('tunnelStates', '{"3":"running","7":"running"}')
    const store = new TunnelStatesStore()
    store.writeList(list(3, 7))
    expect(localStorage.getItem('tunnelStates')).toBe('{}')
    expect(store.atStartup()).toEqual({ 3: 'running', 7: 'running' })
    expect(new TunnelStatesStore().atStartup()).toEqual({})
  })

  it('writes one tunnel without touching the others', () => {
    localStorage.setItem('tunnelStates', '{"3":"running"}')
    const store = new TunnelStatesStore()
    store.writeOne('7', true)
    store.writeOne('3', false)
    expect(JSON.parse(localStorage.getItem('tunnelStates')!)).toEqual({ 7: 'running' })
    expect(store.atStartup()).toEqual({ 3: 'running' })
  })
})

describe('restore', () => {
  it('restores the listed running tunnels in list order; unlisted ids are skipped', () => {
    expect(restoreQueue(list(1, 3, 7), { 7: 'running', 3: 'running', 42: 'running' }).map((e) => e.id)).toEqual([3, 7])
    expect(restoreQueue(list(1, 3), null)).toEqual([])
  })

  it('runs at most once', () => {
    expect(claimRestore()).toBe(true)
    expect(claimRestore()).toBe(false)
  })

  it('starts one after the other, each after the previous outcome and a pause', async () => {
    const steps: string[] = []
    let entries = list(3, 7)
    await runRestorePass(entries, { 3: 'running', 7: 'running' }, {
      log: (text) => void steps.push(`log ${text}`),
      start: async (entry) => {
        steps.push(`start ${entry.id} waiting ${[...waitingForRestore()].join(',')}`)
        await Promise.resolve()
        steps.push(`outcome ${entry.id}`)
        entries = list(3, 7) // a reload in between replaces the objects
      },
      wait: async (ms) => void steps.push(`wait ${ms}`),
      live: (id) => entries.find((entry) => entry.id === id),
    })
    expect(steps).toEqual([
      'log 开始恢复隧道...',
      'log 找到2个需要恢复的隧道: 3, 7',
      'log 准备恢复隧道 1/2: 3 t3',
      'start 3 waiting 3,7',
      'outcome 3',
      'wait 5000',
      'log 准备恢复隧道 2/2: 7 t7',
      'start 7 waiting 7',
      'outcome 7',
      'log 已尝试恢复所有隧道',
    ])
    expect(waitingForRestore().size).toBe(0)
  })

  it('logs what it finds when nothing is to restore', async () => {
    const logs: string[] = []
    const steps = { log: (t: string) => void logs.push(t), start: async () => {}, wait: async () => {}, live: () => undefined }
    await runRestorePass(list(1), { 9: 'running' }, steps)
    await runRestorePass(list(1), null, steps)
    expect(logs).toEqual(['开始恢复隧道...', '找到0个需要恢复的隧道: ', '开始恢复隧道...'])
  })
})
