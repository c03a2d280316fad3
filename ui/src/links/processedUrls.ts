// `processedUrls`: the last ten login links handled, oldest first.
export const PROCESSED_URLS_KEY = 'processedUrls'
const KEEP = 10

function read(): string[] {
  try {
    const value = JSON.parse(window.localStorage.getItem(PROCESSED_URLS_KEY) ?? '[]')
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []
  } catch {
    return []
  }
}

// False when the link was handled before; otherwise records it.
export function claimLoginLink(link: string): boolean {
  const handled = read()
  if (handled.includes(link)) return false
  handled.push(link)
  while (handled.length > KEEP) handled.shift()
  try {
    window.localStorage.setItem(PROCESSED_URLS_KEY, JSON.stringify(handled))
  } catch (failure) {
    console.error('LocalStorage set error:', failure)
  }
  return true
}
