import { computed, ref } from 'vue'
import { getDkzVersion } from '@/bridge'

export const VERSION_PLACEHOLDER = 'v0.1'

// The launcher version for the watermark: three attempts a second apart.
// `known` turns true once an attempt has answered or all have failed; the
// placeholder is never shown as a version.
export function useVersion(retryDelayMs = 1000) {
  const version = ref(VERSION_PLACEHOLDER)
  const settled = ref(false)
  const known = computed(() => settled.value)
  let timer: ReturnType<typeof setTimeout> | undefined
  let stopped = false

  const attempt = async (number: number) => {
    try {
      version.value = await getDkzVersion<string>()
      settled.value = true
    } catch (failure) {
      console.error(`获取版本失败 (第 ${number} 次):`, failure)
      if (number >= 3) {
        version.value = '获取失败'
        settled.value = true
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
  return { version, known, start, stop }
}
