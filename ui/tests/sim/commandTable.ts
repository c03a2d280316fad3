// The launcher's command surface as the native dispatcher checks it: names,
// kinds, argument keys and types in the order they are checked. A test
// compares it with the native registry as a whole.
export type ArgType = 'text' | 'flag' | 'port' | 'any'

export interface ArgSpec {
  key: string
  type: ArgType
  optional?: boolean
}

// Synchronous commands answer on the launcher's main thread.
export interface CommandSpec {
  kind: 'sync' | 'async'
  args: ArgSpec[]
}

const t = (key: string): ArgSpec => ({ key, type: 'text' })

const sync = (...args: ArgSpec[]): CommandSpec => ({ kind: 'sync', args })
const async = (...args: ArgSpec[]): CommandSpec => ({ kind: 'async', args })

export const COMMANDS: Record<string, CommandSpec> = {
  set_env: sync(t('key'), t('value')),
  get_env: sync(t('key')),
  get_build_info: sync(),
  get_dkz_version: sync(),
  get_system_info: sync(),
  get_app_data_dir: sync(),
  open_app_data_dir: sync(),
  check_is_autostart: sync(),
  check_proxy_bypass: sync(),
  get_detailed_system_info: sync(),
  check_frpc_status: async(t('id')),
  start_frpc_instance: async(t('id'), t('token'), t('tunnelId'), t('name'), t('remote')),
  stop_frpc_instance: async(t('id')),
  kill_all_processes: async(),
  get_frpc_version: async(),
  get_frpc_cli_version: async(),
  check_and_download: async(),
  download_frpc: async(),
  emit_event: async(t('event'), { key: 'payload', type: 'any' }),
  exit_app: async(),
  toggle_auto_start: async({ key: 'enable', type: 'flag' }),
  check_auto_start: async(),
  debug_auto_start: async(),
  get_local_ports: async(),
  check_update: async(),
  install_update: async(),
  download_and_install_update: async(),
  start_local_oauth_server: async(t('state')),
  oauth_callback: async(t('code'), { key: 'redirectUrl', type: 'text', optional: true }),
  tolv_request_login: async(),
  tolv_wait_authorization: async(t('requestUuid')),
  tolv_poll_login: async(t('requestUuid')),
  tolv_cancel_wait: async(t('requestUuid')),
  tolv_generate_public_key: async(),
  proxy_api: async(t('url'), t('method'), { key: 'headers', type: 'any', optional: true }, { key: 'body', type: 'any', optional: true }),
  tcp_ping: async(t('host'), { key: 'port', type: 'port' }),
  test_network_connection: async(),
}

function describe(value: unknown): string {
  if (value === null) return 'null'
  if (typeof value === 'boolean') return `boolean \`${value}\``
  if (typeof value === 'number') return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``
  if (typeof value === 'string') return `string ${JSON.stringify(value)}`
  if (Array.isArray(value)) return 'sequence'
  return 'map'
}

function misfit(value: unknown, type: ArgType): string | null {
  switch (type) {
    case 'text':
      return typeof value === 'string' ? null : `invalid type: ${describe(value)}, expected a string`
    case 'flag':
      return typeof value === 'boolean' ? null : `invalid type: ${describe(value)}, expected a boolean`
    case 'port':
      if (typeof value === 'number' && Number.isInteger(value)) {
        return value >= 0 && value <= 65535 ? null : `invalid value: ${describe(value)}, expected u16`
      }
      return `invalid type: ${describe(value)}, expected u16`
    case 'any':
      return null
  }
}

// The dispatcher's rejection text for a call, or null when it passes.
export function rejection(name: string, args: unknown): string | null {
  const spec = Object.prototype.hasOwnProperty.call(COMMANDS, name) ? COMMANDS[name] : undefined
  if (!spec) return `Command ${name} not found`
  const values = args !== null && typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {}
  for (const arg of spec.args) {
    const present = Object.prototype.hasOwnProperty.call(values, arg.key)
    const value = values[arg.key]
    // JSON has no undefined: such a member does not reach the native side.
    const absent = !present || value === undefined || (arg.optional && value === null)
    const reason = absent
      ? arg.optional
        ? null
        : `command ${name} missing required key ${arg.key}`
      : misfit(value, arg.type)
    if (reason) return `invalid args \`${arg.key}\` for command \`${name}\`: ${reason}`
  }
  return null
}
