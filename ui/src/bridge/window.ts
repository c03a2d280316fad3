import { invoke, listen, type UnlistenFn } from './core'
import { native } from './native'

// Events that the shell sends about the page's own window.
export const WINDOW_RESIZED = 'window://resize'
export const WINDOW_CLOSE_REQUESTED = 'window://close-requested'

function label(): string {
  try {
    return native().label || 'main'
  } catch {
    return 'main'
  }
}

function windowCommand<T = null>(name: string, extra: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${name}`, { label: label(), ...extra })
}

// The window that shows this page.
export const currentWindow = {
  get label() {
    return label()
  },
  isMaximized: () => windowCommand<boolean>('is_maximized'),
  maximize: () => windowCommand('maximize'),
  unmaximize: () => windowCommand('unmaximize'),
  minimize: () => windowCommand('minimize'),
  show: () => windowCommand('show'),
  hide: () => windowCommand('hide'),
  setFocus: () => windowCommand('set_focus'),
  startDragging: () => windowCommand('start_dragging'),
  // Asks the window to close; the page's close handler decides what happens.
  close: () => windowCommand('close'),
  onResized: (handler: () => void): Promise<UnlistenFn> => listen(WINDOW_RESIZED, () => handler()),
  // The main window never closes by itself: the page decides what a close
  // request does.
  onCloseRequested: (handler: () => void): Promise<UnlistenFn> => listen(WINDOW_CLOSE_REQUESTED, () => handler()),
}
