import { apiRequest, cookieStore } from '@/api'
import { writeItem, removeItem } from '@/frame/storage'

const TOKEN_KEY = 'authorization'
const TOKEN_COPY_KEY = 'userToken'
const LOGIN_DAYS = 7

// The page reload that ends every login and the sign-out; tests replace it.
export const page = {
  reload: () => window.location.reload(),
}

// Stores a new sign-in token for seven days; the paths of the Settings view
// also keep a plain copy.
export function storeLoginToken(token: string, options: { copy: boolean }): void {
  cookieStore.set(TOKEN_KEY, token, { expires: LOGIN_DAYS })
  if (options.copy) writeItem(TOKEN_COPY_KEY, token)
}

export function storedToken(): string {
  return cookieStore.get(TOKEN_KEY) ?? ''
}

export function storedTokenCopy(): string {
  try {
    return window.localStorage.getItem(TOKEN_COPY_KEY) ?? ''
  } catch {
    return ''
  }
}

// Tells the service (without waiting: it may be unreachable) and forgets the
// sign-in here at once.
export function signOut(): void {
  // apiRequest reads the token before its first wait, so it still goes out.
  apiRequest('logout', { method: 'POST', body: {} }).catch((failure) => console.warn('退出登录请求失败:', failure))
  cookieStore.remove(TOKEN_KEY)
  removeItem(TOKEN_COPY_KEY)
}
