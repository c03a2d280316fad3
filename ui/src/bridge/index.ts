export { invoke, listen, emit, type UnlistenFn } from './core'
export { currentWindow, WINDOW_RESIZED, WINDOW_CLOSE_REQUESTED } from './window'
export { openUrl, revealItemInDir, notify, deepLink, paths, files, httpFetch, assetUrl, type HttpAnswer } from './plugins'
