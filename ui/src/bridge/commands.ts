// Generated from the launcher's command registry by ui/scripts/generate-commands.mjs: do not edit.
// After a command's name or arguments change: cmake --build build && node ui/scripts/generate-commands.mjs
//
// Every native command of the launcher as a typed function taking its
// argument record; the answer's type is the caller's (`T`).
import { invoke } from './core'

// Each command's kind and arguments, in the order the native side checks them.
export const COMMAND_TABLE = {
  check_and_download: { kind: 'async', args: [] },
  check_auto_start: { kind: 'async', args: [] },
  check_frpc_status: { kind: 'async', args: [{ key: 'id', type: 'text', optional: false }] },
  check_is_autostart: { kind: 'sync', args: [] },
  check_proxy_bypass: { kind: 'sync', args: [] },
  check_update: { kind: 'async', args: [] },
  debug_auto_start: { kind: 'async', args: [] },
  download_and_install_update: { kind: 'async', args: [] },
  download_frpc: { kind: 'async', args: [] },
  emit_event: { kind: 'async', args: [{ key: 'event', type: 'text', optional: false }, { key: 'payload', type: 'any', optional: false }] },
  exit_app: { kind: 'async', args: [] },
  get_app_data_dir: { kind: 'sync', args: [] },
  get_build_info: { kind: 'sync', args: [] },
  get_detailed_system_info: { kind: 'sync', args: [] },
  get_dkz_version: { kind: 'sync', args: [] },
  get_env: { kind: 'sync', args: [{ key: 'key', type: 'text', optional: false }] },
  get_frpc_cli_version: { kind: 'async', args: [] },
  get_frpc_version: { kind: 'async', args: [] },
  get_local_ports: { kind: 'async', args: [] },
  get_system_info: { kind: 'sync', args: [] },
  install_update: { kind: 'async', args: [] },
  kill_all_processes: { kind: 'async', args: [] },
  oauth_callback: { kind: 'async', args: [{ key: 'code', type: 'text', optional: false }, { key: 'redirectUrl', type: 'text', optional: true }] },
  open_app_data_dir: { kind: 'sync', args: [] },
  proxy_api: { kind: 'async', args: [{ key: 'url', type: 'text', optional: false }, { key: 'method', type: 'text', optional: false }, { key: 'headers', type: 'any', optional: true }, { key: 'body', type: 'any', optional: true }] },
  set_env: { kind: 'sync', args: [{ key: 'key', type: 'text', optional: false }, { key: 'value', type: 'text', optional: false }] },
  start_frpc_instance: { kind: 'async', args: [{ key: 'id', type: 'text', optional: false }, { key: 'token', type: 'text', optional: false }, { key: 'tunnelId', type: 'text', optional: false }, { key: 'name', type: 'text', optional: false }, { key: 'remote', type: 'text', optional: false }] },
  start_local_oauth_server: { kind: 'async', args: [{ key: 'state', type: 'text', optional: false }] },
  stop_frpc_instance: { kind: 'async', args: [{ key: 'id', type: 'text', optional: false }] },
  tcp_ping: { kind: 'async', args: [{ key: 'host', type: 'text', optional: false }, { key: 'port', type: 'port', optional: false }] },
  test_network_connection: { kind: 'async', args: [] },
  toggle_auto_start: { kind: 'async', args: [{ key: 'enable', type: 'flag', optional: false }] },
  tolv_cancel_wait: { kind: 'async', args: [{ key: 'requestUuid', type: 'text', optional: false }] },
  tolv_generate_public_key: { kind: 'async', args: [] },
  tolv_poll_login: { kind: 'async', args: [{ key: 'requestUuid', type: 'text', optional: false }] },
  tolv_request_login: { kind: 'async', args: [] },
  tolv_wait_authorization: { kind: 'async', args: [{ key: 'requestUuid', type: 'text', optional: false }] },
} as const

// The argument record of each command.
export interface CommandArgs {
  check_and_download: Record<string, never>
  check_auto_start: Record<string, never>
  check_frpc_status: { id: string }
  check_is_autostart: Record<string, never>
  check_proxy_bypass: Record<string, never>
  check_update: Record<string, never>
  debug_auto_start: Record<string, never>
  download_and_install_update: Record<string, never>
  download_frpc: Record<string, never>
  emit_event: { event: string; payload: unknown }
  exit_app: Record<string, never>
  get_app_data_dir: Record<string, never>
  get_build_info: Record<string, never>
  get_detailed_system_info: Record<string, never>
  get_dkz_version: Record<string, never>
  get_env: { key: string }
  get_frpc_cli_version: Record<string, never>
  get_frpc_version: Record<string, never>
  get_local_ports: Record<string, never>
  get_system_info: Record<string, never>
  install_update: Record<string, never>
  kill_all_processes: Record<string, never>
  oauth_callback: { code: string; redirectUrl?: string | null }
  open_app_data_dir: Record<string, never>
  proxy_api: { url: string; method: string; headers?: unknown; body?: unknown }
  set_env: { key: string; value: string }
  start_frpc_instance: { id: string; token: string; tunnelId: string; name: string; remote: string }
  start_local_oauth_server: { state: string }
  stop_frpc_instance: { id: string }
  tcp_ping: { host: string; port: number }
  test_network_connection: Record<string, never>
  toggle_auto_start: { enable: boolean }
  tolv_cancel_wait: { requestUuid: string }
  tolv_generate_public_key: Record<string, never>
  tolv_poll_login: { requestUuid: string }
  tolv_request_login: Record<string, never>
  tolv_wait_authorization: { requestUuid: string }
}

export type CommandName = keyof CommandArgs

// The commands that take no arguments.
export type ArgumentlessCommand = { [N in CommandName]: {} extends CommandArgs[N] ? N : never }[CommandName]

// Any command by its name, for code that is handed the way to the native side.
export type Command = <N extends CommandName>(
  name: N,
  ...args: {} extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]]
) => Promise<unknown>

export const command: Command = (name, ...args) => invoke(name, args[0] ?? {})

export const checkAndDownload = <T = unknown>() => invoke<T>('check_and_download')
export const checkAutoStart = <T = unknown>() => invoke<T>('check_auto_start')
export const checkFrpcStatus = <T = unknown>(args: CommandArgs['check_frpc_status']) => invoke<T>('check_frpc_status', args)
export const checkIsAutostart = <T = unknown>() => invoke<T>('check_is_autostart')
export const checkProxyBypass = <T = unknown>() => invoke<T>('check_proxy_bypass')
export const checkUpdate = <T = unknown>() => invoke<T>('check_update')
export const debugAutoStart = <T = unknown>() => invoke<T>('debug_auto_start')
export const downloadAndInstallUpdate = <T = unknown>() => invoke<T>('download_and_install_update')
export const downloadFrpc = <T = unknown>() => invoke<T>('download_frpc')
export const emitEvent = <T = unknown>(args: CommandArgs['emit_event']) => invoke<T>('emit_event', args)
export const exitApp = <T = unknown>() => invoke<T>('exit_app')
export const getAppDataDir = <T = unknown>() => invoke<T>('get_app_data_dir')
export const getBuildInfo = <T = unknown>() => invoke<T>('get_build_info')
export const getDetailedSystemInfo = <T = unknown>() => invoke<T>('get_detailed_system_info')
export const getDkzVersion = <T = unknown>() => invoke<T>('get_dkz_version')
export const getEnv = <T = unknown>(args: CommandArgs['get_env']) => invoke<T>('get_env', args)
export const getFrpcCliVersion = <T = unknown>() => invoke<T>('get_frpc_cli_version')
export const getFrpcVersion = <T = unknown>() => invoke<T>('get_frpc_version')
export const getLocalPorts = <T = unknown>() => invoke<T>('get_local_ports')
export const getSystemInfo = <T = unknown>() => invoke<T>('get_system_info')
export const installUpdate = <T = unknown>() => invoke<T>('install_update')
export const killAllProcesses = <T = unknown>() => invoke<T>('kill_all_processes')
export const oauthCallback = <T = unknown>(args: CommandArgs['oauth_callback']) => invoke<T>('oauth_callback', args)
export const openAppDataDir = <T = unknown>() => invoke<T>('open_app_data_dir')
export const proxyApi = <T = unknown>(args: CommandArgs['proxy_api']) => invoke<T>('proxy_api', args)
export const setEnv = <T = unknown>(args: CommandArgs['set_env']) => invoke<T>('set_env', args)
export const startFrpcInstance = <T = unknown>(args: CommandArgs['start_frpc_instance']) => invoke<T>('start_frpc_instance', args)
export const startLocalOauthServer = <T = unknown>(args: CommandArgs['start_local_oauth_server']) => invoke<T>('start_local_oauth_server', args)
export const stopFrpcInstance = <T = unknown>(args: CommandArgs['stop_frpc_instance']) => invoke<T>('stop_frpc_instance', args)
export const tcpPing = <T = unknown>(args: CommandArgs['tcp_ping']) => invoke<T>('tcp_ping', args)
export const testNetworkConnection = <T = unknown>() => invoke<T>('test_network_connection')
export const toggleAutoStart = <T = unknown>(args: CommandArgs['toggle_auto_start']) => invoke<T>('toggle_auto_start', args)
export const tolvCancelWait = <T = unknown>(args: CommandArgs['tolv_cancel_wait']) => invoke<T>('tolv_cancel_wait', args)
export const tolvGeneratePublicKey = <T = unknown>() => invoke<T>('tolv_generate_public_key')
export const tolvPollLogin = <T = unknown>(args: CommandArgs['tolv_poll_login']) => invoke<T>('tolv_poll_login', args)
export const tolvRequestLogin = <T = unknown>() => invoke<T>('tolv_request_login')
export const tolvWaitAuthorization = <T = unknown>(args: CommandArgs['tolv_wait_authorization']) => invoke<T>('tolv_wait_authorization', args)
