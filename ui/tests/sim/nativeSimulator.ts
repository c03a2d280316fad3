import type { NativeApi, NativeHandler } from '@/bridge/native'
import { rejection } from './commandTable'

const TUNNEL_COMMANDS = { start_frpc_instance: 1, stop_frpc_instance: 1, check_frpc_status: 1, kill_all_processes: 1 }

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

// The shell's check of event names (alphanumerics and "-", "/", ":", "_").
const EVENT_NAME = /^[\p{L}\p{N}\-/:_]+$/u

export interface HttpRoute {
  status?: number
  headers?: Array<[string, string]>
  body?: unknown
}

export interface TunnelRegistryOptions {
  // The output lines a started tunnel reports as "frpc-log-<id>" events.
  lines?: (id: string) => string[]
}

interface RunningTunnel {
  token: string
  tunnelId: string
  name: string
  remote: string
}

// A stand-in for the native side in unit tests: the command table with the
// dispatcher's exact rejection texts, answers and delays that a test
// scripts, events delivered asynchronously, and a record of every call.
export class NativeSimulator {
  readonly calls: Call[] = []
  // The requests of each batch message, in the order the batches came.
  readonly batches: Call[][] = []
  readonly emitted: Array<{ event: string; payload: unknown }> = []
  label = 'main'
  private scripts = new Map<string, Script>()
  private queued = new Map<string, Script[]>()
  private listeners = new Map<number, { event: string; handler: NativeHandler }>()
  private nextId = 1
  // The shell's windows, by label, with their maximised state.
  private windows = new Map<string, { maximized: boolean; visible: boolean }>([['main', { maximized: false, visible: true }]])
  private httpRoutes = new Map<string, HttpRoute>()
  private tunnels: Map<string, RunningTunnel> | null = null
  private tunnelLines: (id: string) => string[] = () => []
  // Whether the system hands pelmora:// links to the launcher.
  schemeRegistered = true
  notificationPermission: 'granted' | 'denied' | 'default' = 'granted'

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

  // Answers `plugin:http|fetch` of `url` ("address?query" is looked up
  // before the address without its query); other addresses are refused as
  // the HTTP plugin's scope refuses them.
  route(url: string, answer: HttpRoute): this {
    this.httpRoutes.set(url, answer)
    return this
  }

  // Plays the tunnel registry: a start makes a tunnel running (and reports
  // its output lines), a second start is refused, a stop of an unknown id
  // is refused, a status query tells whether it runs.
  useTunnelRegistry(options: TunnelRegistryOptions = {}): this {
    this.tunnels = new Map()
    this.tunnelLines = options.lines ?? ((id) => [`[I] [${this.tunnels?.get(id)?.name ?? id}] start proxy success`])
    return this
  }

  runningTunnels(): string[] {
    return [...(this.tunnels?.keys() ?? [])]
  }

  windowLabels(): string[] {
    return [...this.windows.keys()]
  }

  // The shell's report of a window that moved to another address.
  navigate(label: string, url: string): Promise<void> {
    return this.fire('window://navigation', { label, url })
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
    if (!script) return this.model(cmd, sent)
    if (script.failure !== undefined) throw script.failure
    const answer = typeof script.answer === 'function' ? await (script.answer as (a: typeof sent, c: Call) => unknown)(sent, call) : script.answer
    return answer === undefined ? null : JSON.parse(JSON.stringify(answer))
  }

  // What the shell and the launcher answer when a test scripts nothing.
  private model(cmd: string, args: Record<string, unknown>): unknown {
    if (cmd === 'emit_event') {
      const event = args.event as string
      if (!EVENT_NAME.test(event))
        throw `发送事件失败: invalid event name \`${event}\`: only alphanumeric, '-', '/', ':' and '_' are permitted`
      this.emitted.push({ event, payload: args.payload })
      void this.fire(event, args.payload)
      return null
    }
    if (this.tunnels && cmd in TUNNEL_COMMANDS) return this.tunnelCommand(cmd, args)
    if (cmd.startsWith('plugin:window|') || cmd.startsWith('plugin:webview|')) return this.windowCommand(cmd, args)
    switch (cmd) {
      case 'plugin:deep-link|is_registered':
        return args.protocol === 'pelmora' && this.schemeRegistered
      case 'plugin:notification|is_permission_granted':
        return this.notificationPermission === 'granted'
      case 'plugin:notification|request_permission':
      case 'plugin:notification|permission_state':
        return this.notificationPermission
      case 'plugin:http|fetch': {
        const url = String(args.url)
        const route = this.httpRoutes.get(url) ?? this.httpRoutes.get(url.split('?')[0])
        if (!route) throw `url not allowed on the configured scope: ${url}`
        const body = route.body === undefined ? '' : typeof route.body === 'string' ? route.body : JSON.stringify(route.body)
        return { status: route.status ?? 200, headers: route.headers ?? [], body, url }
      }
    }
    return null
  }

  private windowCommand(cmd: string, args: Record<string, unknown>): unknown {
    const op = cmd.slice(cmd.indexOf('|') + 1)
    if (op === 'get_all_windows' || op === 'get_all_webviews') return this.windowLabels()
    if (op === 'create_webview_window') {
      const options = (args.options ?? args) as { label?: unknown }
      const label = options.label
      if (typeof label !== 'string' || !EVENT_NAME.test(label))
        throw `invalid args \`label\` for command \`${cmd}\`: missing or of the wrong type`
      if (this.windows.has(label)) throw `a webview with label \`${label}\` already exists`
      this.windows.set(label, { maximized: false, visible: true })
      void this.fire('window://created', { label })
      return null
    }
    const label = typeof args.label === 'string' ? args.label : this.label
    const entry = this.windows.get(label)
    if (!entry) throw `window not found: ${label}`
    switch (op) {
      case 'is_maximized':
        return entry.maximized
      case 'is_visible':
        return entry.visible
      case 'maximize':
      case 'unmaximize':
        entry.maximized = op === 'maximize'
        void this.fire('window://resize', { label, width: 1205, height: 650 })
        return null
      case 'show':
      case 'hide':
        entry.visible = op === 'show'
        return null
      case 'close':
        // Window main hands the close to its page; any other one closes.
        if (label === 'main') {
          void this.fire('window://close-requested', { label })
        } else {
          this.windows.delete(label)
          void this.fire('window://destroyed', { label })
        }
        return null
    }
    return null
  }

  private tunnelCommand(cmd: string, args: Record<string, unknown>): unknown {
    const tunnels = this.tunnels!
    const id = args.id as string
    switch (cmd) {
      case 'start_frpc_instance': {
        if (tunnels.has(id)) throw '该隧道已经在运行中'
        tunnels.set(id, { token: args.token as string, tunnelId: args.tunnelId as string, name: args.name as string, remote: args.remote as string })
        const lines = this.tunnelLines(id)
        void (async () => {
          for (const message of lines) await this.fire(`frpc-log-${id}`, { message })
        })()
        return '启动成功'
      }
      case 'stop_frpc_instance':
        if (!tunnels.delete(id)) throw '进程不存在'
        return null
      case 'check_frpc_status':
        return tunnels.has(id)
      case 'kill_all_processes':
        tunnels.clear()
        return null
    }
    return null
  }

  // The page's native interface as this simulator plays it.
  api(): NativeApi {
    return {
      label: this.label,
      invoke: (cmd, args) => this.invoke(cmd, args),
      // As the shell does: each request answered on its own, the batch once
      // every one has its answer.
      invokeBatch: async (requests) => {
        this.batches.push(requests.map(({ cmd, args }) => ({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) })))
        return Promise.all(
          requests.map(({ cmd, args }) =>
            this.invoke(cmd, args).then(
              (value): [boolean, unknown] => [true, value],
              (failure): [boolean, unknown] => [false, failure],
            ),
          ),
        )
      },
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
