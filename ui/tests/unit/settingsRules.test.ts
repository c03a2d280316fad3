import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { MessageApi } from 'naive-ui'
import { autostartReportLines } from '@/views/settings/autostartReport'
import { defaultClientFileName } from '@/views/settings/clientFileName'
import {
  clearPicture,
  describePicture,
  isOwnPicture,
  MAX_PICTURE_BYTES,
  PICTURE_TOO_LARGE,
  pictureFileName,
  savePicture,
} from '@/views/settings/backgroundPicture'
import { CONTROL_GATE, useEnvSettings } from '@/views/settings/envSettings'
import { NativeSimulator } from '../sim/nativeSimulator'

let sim: NativeSimulator
beforeEach(() => {
  localStorage.clear()
  sim = new NativeSimulator().install()
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
})
afterEach(() => sim.uninstall())

const messages = () => {
  const shown: Array<[string, string]> = []
  const kind = (name: string) => (text: unknown) => {
    shown.push([name, String(text)])
    return { destroy() {} }
  }
  const api = { success: kind('success'), error: kind('error'), info: kind('info'), warning: kind('warning'), loading: kind('loading') }
  return { shown, api: api as unknown as MessageApi }
}

describe('client file name from the platform', () => {
  it.each([
    ['Win32', '', 0, 'frpc_windows_amd64.exe'],
    ['MacIntel', 'Macintosh', 0, 'frpc_darwin_amd64'],
    ['MacIntel', 'Macintosh; Mac OS X', 5, 'frpc_darwin_arm64'],
    ['macOS ARM64', '', 0, 'frpc_darwin_arm64'],
    ['Linux x86_64', '', 0, 'frpc_linux_amd64'],
    ['Linux aarch64', '', 0, 'frpc_linux_arm64'],
    ['Linux armv7l', '', 0, 'frpc_linux_arm64'],
    ['', '', 0, 'frpc_linux_amd64'],
  ])('%s (%s, %i touch points) gives %s', (platform, userAgent, maxTouchPoints, name) => {
    expect(defaultClientFileName({ platform, userAgent, maxTouchPoints })).toBe(name)
  })
})

it('writes the autostart report as plain lines', () => {
  const lines = autostartReportLines({
    checks: [
      { attempt: 1, enabled: true, success: true },
      { attempt: 2, enabled: null, success: false, error: '读取失败' },
    ],
    consistent: false,
    final_state: null,
    platform: 'linux',
    timestamp: '2026-01-01T00:00:00+00:00',
  })
  expect(lines).toEqual([
    '平台: linux',
    '时间戳: 2026-01-01T00:00:00+00:00',
    '一致性: 否',
    '最终状态: 未知',
    '检查 1: 启用',
    '检查 2: 失败 - 读取失败',
    '',
  ])
})

describe('background pictures', () => {
  const folder = '/home/u/.local/share/com.pm-dkz.app/backgrounds'
  const own = `${folder}/0f8fad5b-d9cb-469f-a165-70867728950e_sky.png`

  it.each([
    [own, true],
    [`${folder}/0F8FAD5B-D9CB-469F-A165-70867728950E_a b.jpg`, true],
    [`${folder}\\0f8fad5b-d9cb-469f-a165-70867728950e_sky.png`, false],
    [`${folder}/sky.png`, false],
    [`${folder}/0f8fad5b-d9cb-169f-a165-70867728950e_sky.png`, false],
    [`${folder}/0f8fad5b-d9cb-469f-a165-70867728950e_`, false],
    [`${folder}/sub/0f8fad5b-d9cb-469f-a165-70867728950e_sky.png`, false],
    [`${folder}/0f8fad5b-d9cb-469f-a165-70867728950e_x/../../../config.json`, false],
    [`${folder}x/0f8fad5b-d9cb-469f-a165-70867728950e_sky.png`, false],
    ['/home/u/.local/share/com.pm-dkz.app/config.json', false],
  ])('%s is the page\'s own: %s', (path, mine) => {
    expect(isOwnPicture(path, folder)).toBe(mine)
    expect(isOwnPicture(path, `${folder}/`)).toBe(mine)
  })

  it.each([
    ['C:\\Users\\me\\AppData\\Roaming\\com.pm-dkz.app\\backgrounds\\0f8fad5b-d9cb-469f-a165-70867728950e_sky.png', true],
    ['C:\\Users\\me\\AppData\\Roaming\\com.pm-dkz.app\\backgrounds/0f8fad5b-d9cb-469f-a165-70867728950e_sky.png', true],
    ['C:\\Users\\me\\AppData\\Roaming\\com.pm-dkz.app\\0f8fad5b-d9cb-469f-a165-70867728950e_sky.png', false],
  ])('in a Windows folder %s is the page\'s own: %s', (path, mine) => {
    expect(isOwnPicture(path, 'C:\\Users\\me\\AppData\\Roaming\\com.pm-dkz.app\\backgrounds')).toBe(mine)
  })

  it('names and describes pictures', () => {
    expect(pictureFileName('u', 'C:\\Users\\me\\sky.png')).toBe('u_sky.png')
    expect(pictureFileName('u', '')).toBe('u_background')
    expect(describePicture(`asset://localhost/${encodeURIComponent(own)}`)).toBe(`本地文件: ${own}`)
    expect(describePicture('asset://localhost/%E0%A4%A')).toBe('本地文件 (路径解析失败)')
    expect(describePicture('https://pictures.example/a.png')).toBe('https://pictures.example/a.png')
  })

  function playFolders() {
    const files = new Map<string, string>()
    sim
      .answer('plugin:path|resolve_directory', '/home/u/.local/share/com.pm-dkz.app')
      .answer('plugin:path|join', (args: Record<string, unknown>) => (args.paths as string[]).join('/'))
      .answer('plugin:fs|mkdir', null)
      .answer('plugin:fs|write_file', (args: Record<string, unknown>) => {
        files.set(args.path as string, args.data as string)
        return null
      })
      .answer('plugin:fs|remove', (args: Record<string, unknown>) => {
        files.delete(args.path as string)
        return null
      })
    return files
  }

  const picture = (name: string, bytes = 'png') => new File([bytes], name, { type: 'image/png' })

  it('writes the new picture, points at it, then removes the old one', async () => {
    const files = playFolders()
    files.set(own, 'old')
    let stored = `asset://localhost/${encodeURIComponent(own)}`
    const order: string[] = []
    sim.answer('plugin:fs|write_file', (args: Record<string, unknown>) => {
      order.push('write')
      files.set(args.path as string, args.data as string)
      return null
    })
    const set = (address: string) => {
      order.push('set')
      stored = address
    }
    sim.answer('plugin:fs|remove', (args: Record<string, unknown>) => {
      order.push('remove')
      files.delete(args.path as string)
      return null
    })
    await savePicture(picture('new.png'), stored, set)
    expect(order).toEqual(['write', 'set', 'remove'])
    expect(files.has(own)).toBe(false)
    const [written] = [...files.keys()]
    expect(written).toMatch(/\/backgrounds\/[0-9a-f-]{36}_new\.png$/)
    expect(stored).toBe(`asset://localhost/${encodeURIComponent(written)}`)
  })

  it('keeps the old picture when the new one cannot be written', async () => {
    playFolders()
    sim.fail('plugin:fs|write_file', 'forbidden path: x')
    const old = `asset://localhost/${encodeURIComponent(own)}`
    const set = vi.fn()
    await expect(savePicture(picture('a.png'), old, set)).rejects.toThrow('保存图片失败')
    expect(set).not.toHaveBeenCalled()
    expect(sim.callsOf('plugin:fs|remove')).toHaveLength(0)
  })

  it('refuses a picture that is too large before reading it', async () => {
    playFolders()
    const big = picture('big.png')
    Object.defineProperty(big, 'size', { value: MAX_PICTURE_BYTES + 1 })
    await expect(savePicture(big, '', vi.fn())).rejects.toThrow(PICTURE_TOO_LARGE)
    expect(sim.callsOf('plugin:fs|write_file')).toHaveLength(0)
  })

  it.each([
    ['a crafted address outside the folder', `asset://localhost/${encodeURIComponent('/home/u/.local/share/com.pm-dkz.app/config.json')}`],
    ['a file in the folder the page did not name', `asset://localhost/${encodeURIComponent(`${folder}/other.png`)}`],
    ['a remote picture', 'https://pictures.example/a.png'],
  ])('never removes %s', async (_what, stored) => {
    playFolders()
    await savePicture(picture('n.png'), stored, vi.fn())
    const set = vi.fn()
    await clearPicture(stored, set)
    expect(set).toHaveBeenCalledWith('')
    expect(sim.callsOf('plugin:fs|remove')).toHaveLength(0)
  })

  it('clearing removes the page\'s own picture after the address is emptied', async () => {
    const files = playFolders()
    files.set(own, 'x')
    let stored = `asset://localhost/${encodeURIComponent(own)}`
    await clearPicture(stored, (address) => {
      expect(files.has(own)).toBe(true)
      stored = address
    })
    expect(stored).toBe('')
    expect(files.has(own)).toBe(false)
  })
})

describe('network switches and their gates', () => {
  function env(values: Record<string, string | null>) {
    const environment = { ...values }
    sim
      .answer('get_env', (args: Record<string, unknown>) => environment[args.key as string] ?? null)
      .answer('set_env', (args: Record<string, unknown>) => {
        environment[args.key as string] = args.value as string
        return null
      })
      .answer('check_proxy_bypass', () => environment.BYPASS_PROXY === 'true')
    const log = vi.fn()
    const { shown, api } = messages()
    return { environment, log, shown, settings: useEnvSettings({ message: api, log }) }
  }

  it('keeps every control closed until its value is read, and loading writes nothing', async () => {
    const { settings } = env({ USE_DOH: 'true', DOH_ADDR: 'doh.pub', FRPC_FORCE_TLS: 'true', FRPC_DEBUG: 'false', BYPASS_PROXY: 'true' })
    for (const control of Object.keys(CONTROL_GATE) as Array<keyof typeof CONTROL_GATE>) expect(settings.enabled(control)).toBe(false)
    // A change before the gate opens is not taken.
    await settings.setDoh(false)
    await settings.setBypass(false)
    await Promise.all([settings.load(), settings.loadBypass()])
    expect(settings.state).toMatchObject({ doh: true, dohAddress: 'doh.pub', forceTls: true, debug: false, bypass: true })
    for (const control of Object.keys(CONTROL_GATE) as Array<keyof typeof CONTROL_GATE>) expect(settings.enabled(control)).toBe(true)
    expect(sim.callsOf('set_env')).toHaveLength(0)
  })

  it('opens the gates also when the reads fail, leaving the controls as they were', async () => {
    const { settings } = env({})
    sim.fail('get_env', '读取配置文件失败: x').fail('check_proxy_bypass', 'x')
    await Promise.all([settings.load(), settings.loadBypass()])
    expect(settings.gates).toEqual({ network: true, tls: true, bypass: true })
    expect(settings.state.doh).toBe(false)
  })

  it('the debug switch writes back a value that differs from the stored one', async () => {
    localStorage.setItem('frpcDebug', 'true')
    const { settings } = env({ FRPC_DEBUG: null })
    await settings.load()
    await nextTick()
    expect(settings.state.debug).toBe(false)
    expect(localStorage.getItem('frpcDebug')).toBe('false')
    expect(sim.callsOf('set_env').map((call) => call.args)).toEqual([{ key: 'FRPC_DEBUG', value: 'false' }])
  })

  it('an address turns DoH on; the default address leaves it alone', async () => {
    const { settings, environment, log, shown } = env({ USE_DOH: 'false' })
    await settings.load()
    await settings.setDohAddress('doh.pub')
    expect(environment).toMatchObject({ DOH_ADDR: 'doh.pub', USE_DOH: 'true' })
    expect(log.mock.calls).toEqual([
      ['[网络]', '启用 DoH 解析'],
      ['[网络]', '设置 DoH 地址为 doh.pub'],
    ])
    expect(shown).toContainEqual(['success', '已切换 DoH 服务器至 doh.pub'])
    await settings.setDohAddress('')
    expect(environment).toMatchObject({ DOH_ADDR: '', USE_DOH: 'true' })
    expect(shown).toContainEqual(['success', '已关闭自定义 DoH'])
  })

  it('bypass writes nothing when the environment already holds the wanted state', async () => {
    const { settings, environment, shown } = env({ BYPASS_PROXY: 'false' })
    await settings.loadBypass()
    environment.BYPASS_PROXY = 'true' // changed elsewhere
    await settings.setBypass(true)
    expect(sim.callsOf('set_env')).toHaveLength(0)
    expect(shown).toEqual([])
    await settings.setBypass(false)
    expect(environment.BYPASS_PROXY).toBe('false')
  })

  it('a failed write puts the switch back and says so', async () => {
    const { settings, shown } = env({})
    await Promise.all([settings.load(), settings.loadBypass()])
    sim.fail('set_env', '保存配置文件失败: 只读')
    await settings.setDoh(true)
    await settings.setForceTls(true)
    await settings.setBypass(true)
    expect(settings.state).toMatchObject({ doh: false, forceTls: false, bypass: false })
    expect(shown).toEqual([
      ['error', '设置 DoH 失败: 保存配置文件失败: 只读'],
      ['error', '设置代理绕过失败: 保存配置文件失败: 只读'],
    ])
  })
})
