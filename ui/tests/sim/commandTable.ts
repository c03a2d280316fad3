// The launcher's command surface as the native dispatcher checks it: names,
// argument keys and types, in table order.
export type ArgType = 'text' | 'flag' | 'port' | 'any'

export interface ArgSpec {
  key: string
  type: ArgType
  optional?: boolean
}

const t = (key: string): ArgSpec => ({ key, type: 'text' })

export const COMMANDS: Record<string, ArgSpec[]> = {
  set_env: [t('key'), t('value')],
  get_env: [t('key')],
  get_build_info: [],
  get_dkz_version: [],
  get_system_info: [],
  get_app_data_dir: [],
  open_app_data_dir: [],
  check_is_autostart: [],
  check_proxy_bypass: [],
  get_detailed_system_info: [],
  check_frpc_status: [t('id')],
  start_frpc_instance: [t('id'), t('token'), t('tunnelId'), t('name'), t('remote')],
  stop_frpc_instance: [t('id')],
  kill_all_processes: [],
  get_frpc_version: [],
  get_frpc_cli_version: [],
  check_and_download: [],
  download_frpc: [],
  emit_event: [t('event'), { key: 'payload', type: 'any' }],
  exit_app: [],
  toggle_auto_start: [{ key: 'enable', type: 'flag' }],
  check_auto_start: [],
  debug_auto_start: [],
  get_local_ports: [],
  check_update: [],
  install_update: [],
  download_and_install_update: [],
  start_local_oauth_server: [],
  oauth_callback: [t('code'), { key: 'redirectUrl', type: 'text', optional: true }],
  tolv_request_login: [],
  tolv_wait_authorization: [t('requestUuid')],
  tolv_poll_login: [t('requestUuid')],
  tolv_cancel_wait: [t('requestUuid')],
  tolv_generate_public_key: [],
  proxy_api: [t('url'), t('method'), { key: 'headers', type: 'any', optional: true }, { key: 'body', type: 'any', optional: true }],
  tcp_ping: [t('host'), { key: 'port', type: 'port' }],
  test_network_connection: [],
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
  const spec = COMMANDS[name]
  if (!spec) return `Command ${name} not found`
  const values = args !== null && typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {}
  for (const arg of spec) {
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
