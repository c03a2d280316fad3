// One line of the Settings view's run-log panel: "[time] [tag] text\n".
export type LogTag = '[系统]' | '[调试]' | '[网络]' | '[Tolv]'

export function logLine(tag: LogTag, text: string, now: Date = new Date()): string {
  return `[${now.toLocaleTimeString()}] ${tag} ${text}\n`
}
