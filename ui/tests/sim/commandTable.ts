// The launcher's command surface as the native dispatcher checks it: names,
// kinds, argument keys and types in the order they are checked, from the
// module generated from the native registry. A test compares it with the
// registry as a whole.
import { COMMAND_TABLE } from '@/bridge/commands'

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

export const COMMANDS: Record<string, CommandSpec> = Object.fromEntries(
  Object.entries(COMMAND_TABLE).map(([name, spec]) => [name, { kind: spec.kind, args: spec.args.map((arg) => ({ ...arg })) }]),
)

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
