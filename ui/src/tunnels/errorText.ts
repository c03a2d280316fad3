// The text of a failure: a command's error arrives as plain text, a thrown
// error carries its message.
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure
  if (failure instanceof Error) return failure.message
  if (failure !== null && typeof failure === 'object' && 'message' in failure) return String(failure.message)
  return String(failure)
}
