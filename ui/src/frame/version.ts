import { ref } from 'vue'
import { invoke } from '@/bridge'

// The launcher version for the watermark: three attempts a second apart.
export function useVersion(retryDelayMs = 1000) {
  const version = ref('v0.1')
  let timer: ReturnType<typeof setTimeout> | undefined
  let stopped = false

  const attempt = async (number: number) => {
    try {
      version.value = await invoke<string>('get_dkz_version')
    } catch (failure) {
      console.error(`获取版本失败 (第 ${number} 次):`, failure)
      if (number >= 3) {
        version.value = '获取失败'
      } else if (!stopped) {
        timer = setTimeout(() => void attempt(number + 1), retryDelayMs)
      }
    }
  }
  const start = () => void attempt(1)
  const stop = () => {
    stopped = true
    clearTimeout(timer)
  }
  return { version, start, stop }
}
