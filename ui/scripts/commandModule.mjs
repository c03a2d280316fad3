// Writes the page's typed command module (src/bridge/commands.ts) from the
// native command registry's table as the test host serves it at
// `__test/commands`: { name: { kind, args: [{ key, type, optional }] } }.
// Commands are listed by name, so that the module does not change when only
// the order of registration does; arguments keep the order they are checked in.

export const MODULE_PATH = 'src/bridge/commands.ts'
export const REGENERATE = 'cmake --build build && node ui/scripts/generate-commands.mjs'

const TS_TYPES = { text: 'string', flag: 'boolean', port: 'number', any: 'unknown' }

// get_frpc_cli_version -> getFrpcCliVersion
const functionName = (name) => name.replace(/_([a-z0-9])/g, (_, letter) => letter.toUpperCase())

function argsType(args) {
  if (args.length === 0) return 'Record<string, never>'
  const members = args.map((arg) => {
    const type = TS_TYPES[arg.type]
    if (!type) throw new Error(`unknown argument type ${arg.type} of ${arg.key}`)
    // An optional member may be absent or null; a required `any` may be null.
    return arg.optional ? `${arg.key}?: ${type === 'unknown' ? type : `${type} | null`}` : `${arg.key}: ${type}`
  })
  return `{ ${members.join('; ')} }`
}

const quote = (text) => `'${text}'`

function tableEntry(name, spec) {
  const args = spec.args.map((arg) => `{ key: ${quote(arg.key)}, type: ${quote(arg.type)}, optional: ${arg.optional} }`)
  return `  ${name}: { kind: ${quote(spec.kind)}, args: [${args.join(', ')}] },`
}

function commandFunction(name, spec) {
  const call =
    spec.args.length === 0
      ? `<T = unknown>() => invoke<T>(${quote(name)})`
      : `<T = unknown>(args: CommandArgs[${quote(name)}]) => invoke<T>(${quote(name)}, args)`
  return `export const ${functionName(name)} = ${call}`
}

// The registry's table from a running test host (see e2e/harness.mjs).
export async function registryTable(host) {
  const answer = await fetch(`${host.url}__test/commands`, { method: 'POST', headers: { 'X-Pelmora-Token': host.token } })
  if (!answer.ok) throw new Error(`__test/commands: HTTP ${answer.status}`)
  return answer.json()
}

export function renderCommandModule(table) {
  const names = Object.keys(table).sort()
  for (const name of names) {
    if (!/^[a-z][a-z0-9_]*$/.test(name)) throw new Error(`command name ${name} is not a plain identifier`)
    for (const arg of table[name].args)
      if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(arg.key)) throw new Error(`argument key ${arg.key} of ${name} is not a plain identifier`)
  }
  return [
    '// Generated from the launcher\'s command registry by ui/scripts/generate-commands.mjs: do not edit.',
    `// After a command's name or arguments change: ${REGENERATE}`,
    '//',
    '// Every native command of the launcher as a typed function taking its',
    '// argument record; the answer\'s type is the caller\'s (`T`).',
    "import { invoke } from './core'",
    '',
    '// Each command\'s kind and arguments, in the order the native side checks them.',
    'export const COMMAND_TABLE = {',
    ...names.map((name) => tableEntry(name, table[name])),
    '} as const',
    '',
    '// The argument record of each command.',
    'export interface CommandArgs {',
    ...names.map((name) => `  ${name}: ${argsType(table[name].args)}`),
    '}',
    '',
    'export type CommandName = keyof CommandArgs',
    '',
    '// The commands that take no arguments.',
    'export type ArgumentlessCommand = { [N in CommandName]: {} extends CommandArgs[N] ? N : never }[CommandName]',
    '',
    '// Any command by its name, for code that is handed the way to the native side.',
    'export type Command = <N extends CommandName>(',
    '  name: N,',
    '  ...args: {} extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]]',
    ') => Promise<unknown>',
    '',
    'export const command: Command = (name, ...args) => invoke(name, args[0] ?? {})',
    '',
    ...names.map((name) => commandFunction(name, table[name])),
    '',
  ].join('\n')
}
