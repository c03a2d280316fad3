// The text of a failure as the login paths show it: an error's message, a
// command's error text, or "未知错误".
export function failureText(failure: unknown, fallback = '未知错误'): string {
  if (typeof failure === 'string') return failure || fallback
  if (failure !== null && typeof failure === 'object' && 'message' in failure) {
    const message = (failure as { message: unknown }).message
    if (typeof message === 'string' && message !== '') return message
  }
  return fallback
}
