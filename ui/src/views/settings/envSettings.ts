import { nextTick, reactive } from 'vue'
import type { MessageApi } from 'naive-ui'
import { checkProxyBypass, getEnv as readEnv, setEnv as writeEnv } from '@/bridge'
import { pageStorage } from '@/storage'
import { failureText } from '@/views/login/failureText'
import type { LogTag } from './logLine'

// The network switches, mirrored in the launcher's environment settings.
// Each control waits behind a gate until its current value has been read,
// so loading never writes back and a change is never made where it would
// not be saved: a control is disabled while its gate is closed.
export type Gate = 'network' | 'tls' | 'bypass'
export type EnvControl = 'doh' | 'dohAddress' | 'forceTls' | 'debug' | 'bypass'

export const CONTROL_GATE: Readonly<Record<EnvControl, Gate>> = {
  doh: 'network',
  dohAddress: 'network',
  forceTls: 'tls',
  debug: 'tls',
  bypass: 'bypass',
}

export interface EnvUi {
  message: MessageApi
  log: (tag: LogTag, text: string) => void
}

const onOff = (on: boolean) => (on ? '启用' : '禁用')

export function useEnvSettings(ui: EnvUi) {
  const state = reactive({
    doh: false,
    dohAddress: '',
    forceTls: false,
    debug: pageStorage.frpcDebug.read() === 'true',
    bypass: false,
  })
  const gates = reactive<Record<Gate, boolean>>({ network: false, tls: false, bypass: false })
  const enabled = (control: EnvControl) => gates[CONTROL_GATE[control]]

  const getEnv = (key: string) => readEnv<string | null>({ key })
  const setEnv = (key: string, value: string) => writeEnv<null>({ key, value })

  async function setDoh(on: boolean): Promise<void> {
    if (!gates.network) return
    const before = state.doh
    state.doh = on
    try {
      await setEnv('USE_DOH', String(on))
      ui.log('[网络]', `${onOff(on)} DoH 解析`)
    } catch (failure) {
      state.doh = before
      ui.message.error(`设置 DoH 失败: ${failureText(failure)}`)
    }
  }

  async function setDohAddress(value: string): Promise<void> {
    if (!gates.network) return
    const before = state.dohAddress
    state.dohAddress = value ?? ''
    try {
      await setEnv('DOH_ADDR', state.dohAddress)
    } catch (failure) {
      state.dohAddress = before
      ui.message.error(`设置 DoH 地址失败: ${failureText(failure)}`)
      return
    }
    if (state.dohAddress) {
      if (!state.doh) await setDoh(true)
      ui.log('[网络]', `设置 DoH 地址为 ${state.dohAddress}`)
      ui.message.success(`已切换 DoH 服务器至 ${state.dohAddress}`)
    } else {
      ui.log('[网络]', '已关闭自定义 DoH 服务器')
      ui.message.success('已关闭自定义 DoH')
    }
  }

  // These two report nothing; a failed write puts the switch back.
  async function setForceTls(on: boolean): Promise<void> {
    if (!gates.tls) return
    state.forceTls = on
    try {
      await setEnv('FRPC_FORCE_TLS', String(on))
    } catch (failure) {
      console.error('设置 Force TLS 失败:', failure)
      state.forceTls = !on
    }
  }

  async function writeDebug(on: boolean): Promise<void> {
    pageStorage.frpcDebug.write(on)
    try {
      await setEnv('FRPC_DEBUG', String(on))
    } catch (failure) {
      console.error('设置 Frpc Debug 失败:', failure)
      state.debug = !on
      pageStorage.frpcDebug.write(!on)
    }
  }

  async function setDebug(on: boolean): Promise<void> {
    if (!gates.tls || state.debug === on) return
    state.debug = on
    await writeDebug(on)
  }

  async function setBypass(on: boolean): Promise<void> {
    if (!gates.bypass) return
    const before = state.bypass
    state.bypass = on
    try {
      // Changed elsewhere to what is wanted already: nothing to do.
      if (((await getEnv('BYPASS_PROXY')) === 'true') === on) return
      await setEnv('BYPASS_PROXY', String(on))
      ui.log('[网络]', `${onOff(on)}绕过系统代理`)
      if (on) ui.message.success('启用绕过系统代理成功')
    } catch (failure) {
      state.bypass = before
      ui.message.error(`设置代理绕过失败: ${failureText(failure)}`)
    }
  }

  // A read that fails leaves its control as it was; the gate opens all the same.
  async function read(key: string, apply: (value: string | null) => void): Promise<void> {
    try {
      apply(await getEnv(key))
    } catch (failure) {
      console.error(`读取 ${key} 失败:`, failure)
    }
  }

  async function load(): Promise<void> {
    await read('USE_DOH', (value) => (state.doh = value === 'true'))
    await read('DOH_ADDR', (value) => (state.dohAddress = value ?? ''))
    await nextTick()
    gates.network = true
    await read('FRPC_DEBUG', (value) => {
      const on = value === 'true'
      pageStorage.frpcDebug.write(on)
      // The switch writes back what it has just read when that differs.
      if (state.debug !== on) {
        state.debug = on
        void writeDebug(on)
      }
    })
    await read('FRPC_FORCE_TLS', (value) => (state.forceTls = value === 'true'))
    await nextTick()
    gates.tls = true
  }

  async function loadBypass(): Promise<void> {
    try {
      state.bypass = (await checkProxyBypass<boolean>()) === true
    } catch (failure) {
      console.error('读取代理绕过状态失败:', failure)
    }
    gates.bypass = true
  }

  return { state, gates, enabled, load, loadBypass, setDoh, setDohAddress, setForceTls, setDebug, setBypass }
}
