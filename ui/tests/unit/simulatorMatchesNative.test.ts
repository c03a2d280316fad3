// @vitest-environment node
// The simulator's rejection texts against the real dispatcher, through the
// test host (run by ctest, which names the host program).
import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
// @ts-expect-error plain JavaScript helper shared with the browser tests
import { startHost } from '../../e2e/harness.mjs'
// @ts-expect-error plain JavaScript helper of the module's generator
import { MODULE_PATH, REGENERATE, registryTable, renderCommandModule } from '../../scripts/commandModule.mjs'
import { COMMANDS, rejection } from '../sim/commandTable'
import { NativeSimulator } from '../sim/nativeSimulator'

const hosted = !!process.env.PELMORA_TEST_HOST

describe.skipIf(!hosted)('native simulator against the dispatcher', () => {
  let host: { url: string; token: string; stop: () => Promise<void> }
  beforeAll(async () => {
    host = await startHost()
  })
  afterAll(async () => host?.stop())

  const nativeAnswer = async (cmd: string, args: unknown) => {
    const answer = await fetch(`${host.url}__bridge/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': host.token },
      body: JSON.stringify({ cmd, args }),
    })
    return (await answer.json()) as { ok?: unknown; error?: string }
  }

  it('has the native command table as a whole: names, kinds, keys and types', async () => {
    const answer = await fetch(`${host.url}__test/commands`, {
      method: 'POST',
      headers: { 'X-Pelmora-Token': host.token },
    })
    const native = (await answer.json()) as Record<string, unknown>
    const simulated = Object.fromEntries(
      Object.entries(COMMANDS).map(([name, spec]) => [
        name,
        { kind: spec.kind, args: spec.args.map((arg) => ({ key: arg.key, type: arg.type, optional: !!arg.optional })) },
      ]),
    )
    expect(Object.keys(native).sort()).toEqual(Object.keys(simulated).sort())
    expect(native).toEqual(simulated)
  })

  it('has the typed command module as the registry gives it now', async () => {
    const checkedIn = readFileSync(new URL(`../../${MODULE_PATH}`, import.meta.url), 'utf8')
    const generated = renderCommandModule(await registryTable(host))
    expect(checkedIn, `${MODULE_PATH} differs from the registry; regenerate it: ${REGENERATE}`).toBe(generated)
  })

  it.each([
    ['no_such_command', {}],
    ['toString', {}],
    ['get_env', {}],
    ['get_env', { key: 5 }],
    ['get_env', { key: 1.5 }],
    ['get_env', { key: true }],
    ['get_env', { key: null }],
    ['get_env', { key: [1] }],
    ['get_env', { key: { a: 1 } }],
    ['set_env', { key: 'A' }],
    ['set_env', { value: 'x', key: 7 }],
    ['emit_event', { event: 'x' }],
    ['proxy_api', { url: 'getUserInfo', method: 1 }],
    ['proxy_api', { method: 'GET' }],
  ])('%s %j', async (cmd, args) => {
    const expected = rejection(cmd, args)
    expect(expected).not.toBeNull()
    expect((await nativeAnswer(cmd, args)).error).toBe(expected)
  })

  it('plays the command bodies\' refusals with their texts', async () => {
    const sim = new NativeSimulator().useTunnelRegistry()
    for (const [cmd, args] of [
      ['emit_event', { event: 'bad name', payload: null }],
      ['stop_frpc_instance', { id: 'never-started' }],
    ] as const) {
      const played = await sim.api().invoke(cmd, args).then(() => null, (failure: unknown) => failure)
      expect(played).not.toBeNull()
      expect((await nativeAnswer(cmd, args)).error).toBe(played)
    }
  })

  it('passes what the dispatcher passes', async () => {
    for (const [cmd, args] of [
      ['get_dkz_version', {}],
      ['emit_event', { event: 'x', payload: null }],
    ] as const) {
      expect(rejection(cmd, args)).toBeNull()
      expect(await nativeAnswer(cmd, args)).toHaveProperty('ok')
    }
  })
})
