// The tunnel client's file name when the probe names none, from what the
// browser says about the machine.
export interface PlatformHints {
  platform: string
  userAgent: string
  maxTouchPoints: number
}

export function browserPlatform(): PlatformHints {
  return { platform: navigator.platform ?? '', userAgent: navigator.userAgent ?? '', maxTouchPoints: navigator.maxTouchPoints ?? 0 }
}

export function defaultClientFileName({ platform, userAgent, maxTouchPoints }: PlatformHints): string {
  const lower = platform.toLowerCase()
  const arm = /arm|aarch/i.test(platform)
  if (lower.includes('win')) return 'frpc_windows_amd64.exe'
  if (lower.includes('mac')) return arm || (userAgent.includes('Mac') && maxTouchPoints > 1) ? 'frpc_darwin_arm64' : 'frpc_darwin_amd64'
  return arm ? 'frpc_linux_arm64' : 'frpc_linux_amd64'
}

// The probe's JSON text ({filename, path, version}); null when it is not one.
export interface ClientProbe {
  filename?: string
  path?: string
  version?: string
}

export function readProbe(text: unknown): ClientProbe {
  const parsed = typeof text === 'string' ? JSON.parse(text) : text
  if (parsed === null || typeof parsed !== 'object') throw new Error('无法解析 Frpc 版本信息')
  return parsed as ClientProbe
}
