import type { NativeApi, NativeHandler } from '@/bridge/native'
import { rejection } from './commandTable'

export interface Call {
  cmd: string
  args: Record<string, unknown>
}

type Answer = unknown | ((args: Record<string, unknown>, call: Call) => unknown | Promise<unknown>)

interface Script {
  answer?: Answer
  failure?: unknown
  delayMs?: number
  once?: boolean
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

// A stand-in for the native side in unit tests: the command table with the
// dispatcher's exact rejection texts, answers and delays that a test
// scripts, events delivered asynchronously, and a record of every call.
export class NativeSimulator {
  readonly calls: Call[] = []
  readonly emitted: Array<{ event: string; payload: unknown }> = []
  label = 'main'
  private scripts = new Map<string, Script>()
  private queued = new Map<string, Script[]>()
  private listeners = new Map<number, { event: string; handler: NativeHandler }>()
  private nextId = 1

  // Answers `cmd` with a value (or a function of the arguments).
  answer(cmd: string, answer: Answer, options: { delayMs?: number; once?: boolean } = {}): this {
    return this.script(cmd, { answer, ...options })
  }

  // Rejects `cmd` with `failure` (a command's error text, usually).
  fail(cmd: string, failure: unknown, options: { delayMs?: number; once?: boolean } = {}): this {
    return this.script(cmd, { failure, ...options })
  }

  // Answers as the shell does for a command that has no body yet.
  unbound(cmd: string): this {
    return this.fail(cmd, `Command ${cmd} not found`)
  }

  // Delivers a native event to the page's listeners, after the current task.
  async fire(event: string, payload?: unknown): Promise<void> {
    await sleep(0)
    for (const [id, { event: name, handler }] of [...this.listeners.entries()])
      if (name === event) handler({ event, id, payload: payload === undefined ? null : JSON.parse(JSON.stringify(payload)) })
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((entry) => entry.event === event).length
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd)
  }

  install(): this {
    window.__PELMORA__ = this.api()
    return this
  }

  uninstall(): void {
    delete window.__PELMORA__
  }

  private script(cmd: string, script: Script): this {
    if (script.once) this.queued.set(cmd, [...(this.queued.get(cmd) ?? []), script])
    else this.scripts.set(cmd, script)
    return this
  }

  // One-time answers first, in order; then the standing answer.
  private take(cmd: string): Script | undefined {
    return this.queued.get(cmd)?.shift() ?? this.scripts.get(cmd)
  }

  private async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    // Arguments travel as JSON, as they do to the real shell.
    const sent = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>
    const call = { cmd, args: sent }
    this.calls.push(call)
    const script = this.take(cmd)
    await sleep(script?.delayMs ?? 0)
    if (!cmd.startsWith('plugin:')) {
      const refused = rejection(cmd, sent)
      if (refused) throw refused
    }
    if (!script) return null
    if (script.failure !== undefined) throw script.failure
    const answer = typeof script.answer === 'function' ? await (script.answer as (a: typeof sent, c: Call) => unknown)(sent, call) : script.answer
    return answer === undefined ? null : JSON.parse(JSON.stringify(answer))
  }

  private api(): NativeApi {
    return {
      label: this.label,
      invoke: (cmd, args) => this.invoke(cmd, args),
      listen: async (event, handler) => {
        const id = this.nextId++
        this.listeners.set(id, { event, handler })
        return id
      },
      unlisten: async (_event, id) => {
        this.listeners.delete(id)
      },
      emit: async (event, payload) => {
        this.emitted.push({ event, payload })
        void this.fire(event, payload)
      },
    }
  }
}
