import { reactive } from 'vue'
import type { ArgumentlessCommand, Command } from '@/bridge'

export interface AboutDeps {
  invoke: Command
  // Aborts when the view is left: later answers are dropped.
  signal: AbortSignal
}

// The launcher facts the about page shows, read from the native side.
export function createAboutInfo({ invoke, signal }: AboutDeps) {
  const state = reactive({ version: 'v0.1', arch: '', build: '' })

  // Before the view is shown.
  async function setUp(): Promise<void> {
    try {
      const version = await invoke('get_dkz_version')
      if (!signal.aborted) state.version = String(version)
    } catch (failure) {
      console.error('获取版本失败:', failure)
      if (!signal.aborted) state.version = '获取失败'
    }
  }

  // When the view is mounted: one after another; the first failure skips
  // the rest and leaves every text as it was.
  async function mounted(): Promise<void> {
    const steps: Array<[cmd: ArgumentlessCommand, key: keyof typeof state]> = [
      ['get_dkz_version', 'version'],
      ['get_system_info', 'arch'],
      ['get_build_info', 'build'],
    ]
    try {
      for (const [cmd, key] of steps) {
        const value = await invoke(cmd)
        if (signal.aborted) return
        state[key] = String(value)
      }
    } catch (failure) {
      console.error('获取系统信息失败:', failure)
    }
  }

  return { state, setUp, mounted }
}

const SYSTEM_NAMES: Record<string, string> = { linux: 'Linux', windows: 'Windows', macos: 'macOS', darwin: 'macOS' }

// What is true of the build that shows the page: the system named by the
// native side's "<os>-<arch>" (empty until it is known, or for a system
// this page does not know by name).
export function runsOnText(systemInfo: string): string {
  const name = SYSTEM_NAMES[systemInfo.split('-')[0]?.trim().toLowerCase() ?? '']
  return name ? `这份构建运行在 ${name} 上。` : ''
}
