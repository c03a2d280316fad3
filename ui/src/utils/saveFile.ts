import { listen, type UnlistenFn } from '@/bridge'

const SAVE_TIMEOUT_MS = 30_000

// Hands a text file to the web view's download. In the launcher the shell
// saves it into the download folder and tells whether that worked; in a
// plain browser the browser takes it over. Resolves once it is saved,
// fails with the shell's reason.
export async function saveTextFile(name: string, text: string, type = 'text/plain;charset=utf-8'): Promise<void> {
  const url = URL.createObjectURL(new Blob([text], { type }))
  const reported = window.__PELMORA__ && (window.__PELMORA__ as { savesDownloads?: boolean }).savesDownloads === true
  const unlisten: UnlistenFn[] = []
  try {
    const outcome = reported
      ? new Promise<void>((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error('保存超时')), SAVE_TIMEOUT_MS)
          const settle = (done: () => void) => {
            clearTimeout(timer)
            done()
          }
          void Promise.all([
            listen<{ url?: string }>('download://finished', (payload) => {
              if (payload?.url === url) settle(resolve)
            }),
            listen<{ url?: string; error?: string }>('download://failed', (payload) => {
              if (payload?.url === url) settle(() => reject(new Error(payload.error || '下载失败')))
            }),
          ]).then((fns) => {
            unlisten.push(...fns)
            click(url, name)
          }, reject)
        })
      : Promise.resolve(click(url, name))
    await outcome
  } finally {
    unlisten.forEach((fn) => fn())
    // The browser reads the blob after the click's task.
    setTimeout(() => URL.revokeObjectURL(url), 1000)
  }
}

function click(url: string, name: string): void {
  const link = document.createElement('a')
  link.href = url
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
}
