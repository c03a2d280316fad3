// Every key the page keeps in the browser's storage, each declared once with
// its area and the type of its value. The keys and the texts they hold are
// what earlier pages stored and what the native side writes
// ("redirectToSettings"): they stay as they are.
import { ExpiringItem, flagItem, jsonItem, numberItem, textItem } from './storedItem'

export const pageStorage = {
  // Look of the frame.
  colorScheme: textItem<'dark' | 'light'>('local', 'colorScheme'),
  backgroundImage: textItem('local', 'backgroundImage'),
  backgroundBlur: numberItem('local', 'backgroundBlur'),
  backgroundOpacity: numberItem('local', 'backgroundOpacity'),
  overlayColorEnabled: flagItem('local', 'overlayColorEnabled'),
  enableGaussianBlur: flagItem('local', 'enableGaussianBlur'),
  // Settings of the client and of the start.
  frpcDebug: flagItem('local', 'frpcDebug'),
  autoStart: flagItem('local', 'autoStart'),
  autoRestoreTunnels: flagItem('local', 'autoRestoreTunnels'),
  // Set while the launcher runs as started by autostart.
  appStartedByAutostart: flagItem('local', 'appStartedByAutostart'),
  // The sign-in token (with its expiry) and the copy kept for a remembered sign-in.
  authorization: new ExpiringItem('local', 'authorization'),
  userToken: textItem('local', 'userToken'),
  // Where to go back to after a sign-in that the page asked for.
  redirectPath: textItem('session', 'redirectPath'),
  // Left by the native side when the client must be downloaded first.
  redirectToSettings: textItem('session', 'redirectToSettings'),
  // The tunnels that ran, for a restore after a restart.
  tunnelStates: jsonItem<Record<string, 'running'>>('local', 'tunnelStates'),
  // Digests of the login links already handled, and of this start's link.
  processedUrls: jsonItem<string[]>('local', 'processedUrls'),
  handledStartLink: textItem('session', 'handledStartLink'),
  // The client's log lines, newline-joined (written by the log service).
  frpcLogs: textItem('local', 'frpcLogs'),
}
