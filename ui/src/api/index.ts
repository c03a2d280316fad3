export { cookieStore, type SetOptions } from './cookieStore'
export { apiRequest, callEndpoint, clearSignIn, failureMessage, isLoggedIn, type ApiEnvelope, type RequestOptions } from './client'
export { fetchUserInfo, loadUserInfo, needsSignIn, redirectToSignIn, type UserInfoAnswer } from './session'
