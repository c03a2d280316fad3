export { apiRequest, callEndpoint, clearSignIn, failureMessage, isLoggedIn, onServiceAnswer, type ApiEnvelope, type RequestOptions } from './client'
export { fetchUserInfo, loadUserInfo, needsSignIn, redirectToSignIn, type UserInfoAnswer } from './session'
export { failureKind, networkFailureText, type FailureKind } from './networkFailure'
