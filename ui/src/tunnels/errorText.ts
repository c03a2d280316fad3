// The text of a failure: a command's error arrives as plain text, a thrown
// error carries its message.
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure
  if (failure instanceof Error) return failure.message
  if (failure !== null && typeof failure === 'object' && 'message' in failure) return String(failure.message)
  return String(failure)
}

// Added to a start's failure: what a report of it needs.
export const FEEDBACK_WARNING = '若要反馈问题，请勿截图此弹窗，请向技术支持提供报错日志。'
