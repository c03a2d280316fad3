export { apiRequest, callEndpoint, clearSignIn, failureMessage, isLoggedIn, onServiceAnswer, reachEndpoint, type ApiEnvelope, type EndpointAnswer, type RequestOptions } from './client'
export { fetchUserInfo, loadUserInfo, needsSignIn, redirectToSignIn, type UserInfoAnswer } from './session'
export { failureKind, networkFailureText, type FailureKind } from './networkFailure'
