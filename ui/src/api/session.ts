import type { Router } from 'vue-router'
import { apiRequest, clearSignIn, failureMessage, isLoggedIn, storedToken, type ApiEnvelope } from './client'
import { pageStorage } from '@/storage'

export interface UserInfoAnswer {
  envelope: ApiEnvelope
  // False when the service could not be reached (the command itself failed),
  // so the answer says nothing about the sign-in.
  reached: boolean
}

export async function loadUserInfo(): Promise<UserInfoAnswer> {
  try {
    const result = await apiRequest<ApiEnvelope>('getUserInfo', { method: 'POST', body: {} })
    if (!result) throw new Error('API 返回了空响应')
    return { envelope: result, reached: true }
  } catch (failure) {
    console.error('获取用户信息失败:', failure)
    const signedOut = failure instanceof Error && failure.message === '未登录'
    if (signedOut) clearSignIn()
    return {
      envelope: { data: null, flag: false, msg: failureMessage(failure) },
      reached: signedOut || failure instanceof Error,
    }
  }
}

// The user record, or an envelope with flag false; never fails.
export async function fetchUserInfo(): Promise<ApiEnvelope> {
  return (await loadUserInfo()).envelope
}

// Whether a failed user-record load means the user has to sign in again.
// An unreachable service (offline at an autostart, a time-out) keeps the
// sign-in; a missing token or an answer that refused it does not.
export function needsSignIn(answer: UserInfoAnswer): boolean {
  if (answer.envelope.flag === true) return false
  return !isLoggedIn() || answer.reached
}

// Sends the user to the sign-in section (Settings), keeping the route that
// was shown. The first navigation may still be under way at start-up, so
// the route is read once the router has settled.
export async function redirectToSignIn(router: Router): Promise<void> {
  const refused = storedToken()
  await router.isReady()
  // A sign-in stored while the router settled is a new one: it stays.
  const now = storedToken()
  if (now !== '' && now !== refused) return
  const route = router.currentRoute.value
  // The login view is itself signing in: leave it be.
  if (route.path === '/login' || route.path === '/oauth_callback') return
  pageStorage.redirectPath.write(route.fullPath)
  clearSignIn()
  if (route.path !== '/settings') await router.push('/settings')
}
