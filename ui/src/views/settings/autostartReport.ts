// The log lines of the autostart debug report.
export interface AutoStartCheck {
  attempt: number
  enabled: boolean | null
  error?: string
  success: boolean
}

export interface AutoStartDebugReport {
  checks: AutoStartCheck[]
  consistent: boolean
  final_state: boolean | null
  platform: string
  timestamp: string
}

const state = (on: boolean | null | undefined) => (on === true ? '启用' : on === false ? '禁用' : '未知')

// The plain lines that follow the report's tagged first line, ending with
// an empty one.
export function autostartReportLines(report: AutoStartDebugReport): string[] {
  return [
    `平台: ${report.platform}`,
    `时间戳: ${report.timestamp}`,
    `一致性: ${report.consistent ? '是' : '否'}`,
    `最终状态: ${state(report.final_state)}`,
    ...(report.checks ?? []).map((check) =>
      check.success ? `检查 ${check.attempt}: ${state(check.enabled)}` : `检查 ${check.attempt}: 失败 - ${check.error ?? ''}`,
    ),
    '',
  ]
}
