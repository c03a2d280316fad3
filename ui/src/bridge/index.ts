// Native commands only through their typed functions (./commands): a wrong
// name or argument key fails the type check.
export { batched, listen, emit, type UnlistenFn } from './core'
export * from './commands'
export {
  currentWindow,
  windowByLabel,
  windows,
  WINDOW_RESIZED,
  WINDOW_CLOSE_REQUESTED,
  WINDOW_NAVIGATION,
  WINDOW_CREATED,
  WINDOW_DESTROYED,
  type WindowHandle,
  type WebviewWindowOptions,
  type WindowNavigation,
} from './window'
export {
  openUrl,
  revealItemInDir,
  notify,
  notificationPermission,
  deepLink,
  paths,
  files,
  httpFetch,
  assetAddress,
  assetUrl,
  type HttpAnswer,
  type NotificationPermission,
} from './plugins'
