import { invoke, listen, type UnlistenFn } from './core'

// Opens an address in the system's browser (or mail program).
export function openUrl(url: string): Promise<null> {
  return invoke('plugin:opener|open_url', { url })
}

export function revealItemInDir(path: string): Promise<null> {
  return invoke('plugin:opener|reveal_item_in_dir', { path })
}

export function notify(options: { title: string; body?: string }): Promise<null> {
  return invoke('plugin:notification|notify', { options })
}

export const deepLink = {
  // The links the launcher was started with, or null.
  getCurrent: () => invoke<string[] | null>('plugin:deep-link|get_current'),
  onOpenUrl: (handler: (urls: string[]) => void): Promise<UnlistenFn> =>
    listen<string[]>('deep-link://new-url', (urls) => handler(urls)),
}

export const paths = {
  // One of the shell's named folders ("AppData", "AppLocalData", ...).
  resolveDirectory: (directory: string) => invoke<string>('plugin:path|resolve_directory', { directory }),
  join: (...parts: string[]) => invoke<string>('plugin:path|join', { paths: parts }),
}

export const files = {
  mkdir: (path: string, options: { recursive?: boolean } = {}) => invoke<null>('plugin:fs|mkdir', { path, options }),
  exists: (path: string) => invoke<boolean>('plugin:fs|exists', { path }),
  remove: (path: string, options: { recursive?: boolean } = {}) => invoke<null>('plugin:fs|remove', { path, options }),
  readDir: (path: string) => invoke<Array<{ name: string; isDirectory: boolean; isFile: boolean }>>('plugin:fs|read_dir', { path }),
  readTextFile: (path: string) => invoke<string>('plugin:fs|read_text_file', { path }),
  writeTextFile: (path: string, data: string) => invoke<null>('plugin:fs|write_text_file', { path, data }),
  // Bytes go over as a plain list of numbers.
  writeFile: (path: string, data: Uint8Array) => invoke<null>('plugin:fs|write_file', { path, data: Array.from(data) }),
  copyFile: (fromPath: string, toPath: string) => invoke<null>('plugin:fs|copy_file', { fromPath, toPath }),
}

export interface HttpAnswer {
  status: number
  headers: Array<[string, string]>
  body: string
}

// A request through the shell's HTTP plugin (outside the page's own origin
// rules, inside the plugin's allowed addresses).
export function httpFetch(
  url: string,
  init: { method?: string; headers?: Record<string, string>; body?: string; timeoutMs?: number } = {},
): Promise<HttpAnswer> {
  return invoke<HttpAnswer>('plugin:http|fetch', {
    url,
    method: init.method ?? 'GET',
    headers: init.headers ?? {},
    body: init.body ?? null,
    timeout: init.timeoutMs ?? null,
  })
}

// The address under which the web view shows a local file.
export function assetUrl(absolutePath: string): string {
  return `asset://localhost/${encodeURIComponent(absolutePath)}`
}
