import { invoke, listen, type UnlistenFn } from './core'
import { native } from './native'

// Events that the shell sends about the page's own window.
export const WINDOW_RESIZED = 'window://resize'
export const WINDOW_CLOSE_REQUESTED = 'window://close-requested'
// Events about every window, sent to every window.
export const WINDOW_NAVIGATION = 'window://navigation'
export const WINDOW_CREATED = 'window://created'
export const WINDOW_DESTROYED = 'window://destroyed'

function ownLabel(): string {
  try {
    return native().label || 'main'
  } catch {
    return 'main'
  }
}

// Operations on one window, found by its label when each call is made; a
// label without a window fails with the shell's "window not found: <label>".
export interface WindowHandle {
  readonly label: string
  isMaximized(): Promise<boolean>
  isVisible(): Promise<boolean>
  maximize(): Promise<null>
  unmaximize(): Promise<null>
  minimize(): Promise<null>
  show(): Promise<null>
  hide(): Promise<null>
  setFocus(): Promise<null>
  center(): Promise<null>
  startDragging(): Promise<null>
  // Window "main" hands a close to its page (the close-request event); any
  // other window closes.
  close(): Promise<null>
}

function handle(label: () => string): WindowHandle {
  const command = <T = null>(name: string) => invoke<T>(`plugin:window|${name}`, { label: label() })
  return {
    get label() {
      return label()
    },
    isMaximized: () => command<boolean>('is_maximized'),
    isVisible: () => command<boolean>('is_visible'),
    maximize: () => command('maximize'),
    unmaximize: () => command('unmaximize'),
    minimize: () => command('minimize'),
    show: () => command('show'),
    hide: () => command('hide'),
    setFocus: () => command('set_focus'),
    center: () => command('center'),
    startDragging: () => command('start_dragging'),
    close: () => command('close'),
  }
}

export function windowByLabel(label: string): WindowHandle {
  return handle(() => label)
}

// The window that shows this page.
export const currentWindow = {
  ...handle(ownLabel),
  get label() {
    return ownLabel()
  },
  onResized: (handler: () => void): Promise<UnlistenFn> => listen(WINDOW_RESIZED, () => handler()),
  // The main window never closes by itself: the page decides what a close
  // request does.
  onCloseRequested: (handler: () => void): Promise<UnlistenFn> => listen(WINDOW_CLOSE_REQUESTED, () => handler()),
}

export interface WebviewWindowOptions {
  label: string
  url: string
  title?: string
  width?: number
  height?: number
  resizable?: boolean
  decorations?: boolean
  center?: boolean
  focus?: boolean
}

export interface WindowNavigation {
  label: string
  url: string
}

export const windows = {
  // The labels of the open windows.
  labels: () => invoke<string[]>('plugin:window|get_all_windows'),
  find: async (label: string): Promise<WindowHandle | null> =>
    (await windows.labels()).includes(label) ? windowByLabel(label) : null,
  // Opens a new window with a web view; fails when the label is taken.
  create: async (options: WebviewWindowOptions): Promise<WindowHandle> => {
    await invoke<null>('plugin:webview|create_webview_window', { options })
    return windowByLabel(options.label)
  },
  onNavigation: (handler: (navigation: WindowNavigation) => void): Promise<UnlistenFn> =>
    listen<WindowNavigation>(WINDOW_NAVIGATION, (payload) => handler(payload)),
  onCreated: (handler: (label: string) => void): Promise<UnlistenFn> =>
    listen<{ label: string }>(WINDOW_CREATED, (payload) => handler(payload.label)),
  onDestroyed: (handler: (label: string) => void): Promise<UnlistenFn> =>
    listen<{ label: string }>(WINDOW_DESTROYED, (payload) => handler(payload.label)),
}
