export type PortCheck = { ok: true; port: number } | { ok: false; message: string }

export const PORT_MESSAGE = '端口必须是 1 到 65535 之间的整数'

// The port field before it goes to the native side, which takes only a
// 16-bit port: an integer from 1 to 65535 (digits in a text count too).
export function checkPort(value: unknown): PortCheck {
  const number = typeof value === 'string' && /^\s*\d+\s*$/.test(value) ? Number(value) : value
  if (typeof number !== 'number' || !Number.isInteger(number) || number < 1 || number > 65535)
    return { ok: false, message: PORT_MESSAGE }
  return { ok: true, port: number }
}
