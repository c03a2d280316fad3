import { apiRequest } from '@/api'
import { pageStorage } from '@/storage'

const LOGIN_DAYS = 7

// The page reload that ends every login and the sign-out; tests replace it.
export const page = {
  reload: () => window.location.reload(),
}

// Stores a new sign-in token for seven days; the paths of the Settings view
// also keep a plain copy.
export function storeLoginToken(token: string, options: { copy: boolean }): void {
  pageStorage.authorization.set(token, { expires: LOGIN_DAYS })
  if (options.copy) pageStorage.userToken.write(token)
}

export function storedToken(): string {
  return pageStorage.authorization.get() ?? ''
}

export function storedTokenCopy(): string {
  return pageStorage.userToken.read() ?? ''
}

// Tells the service (without waiting: it may be unreachable) and forgets the
// sign-in here at once.
export function signOut(): void {
  // apiRequest reads the token before its first wait, so it still goes out.
  apiRequest('logout', { method: 'POST', body: {} }).catch((failure) => console.warn('退出登录请求失败:', failure))
  pageStorage.authorization.remove()
  pageStorage.userToken.remove()
}
