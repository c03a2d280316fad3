import type { Router } from 'vue-router'
import { clearSignIn, isLoggedIn, reachEndpoint, storedToken, type ApiEnvelope, type EndpointAnswer } from './client'
import { pageStorage } from '@/storage'

export type UserInfoAnswer = EndpointAnswer

export async function loadUserInfo(): Promise<UserInfoAnswer> {
  const answer = await reachEndpoint('getUserInfo', '获取用户信息')
  if (!answer.envelope.flag && !isLoggedIn()) clearSignIn()
  return answer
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
