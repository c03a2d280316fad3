import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { colorSchemeReady, useColorScheme, themeOverrides } from '@/frame/theme'
import { BACKGROUND_LAYER_ID, OVERLAY_LAYER_ID, useBackground } from '@/frame/background'
import { useVersion } from '@/frame/version'
import { MENU_ITEMS, menuItemDisabled, menuKeyForRoute, webConsoleAddress } from '@/frame/menu'
import { logClock } from '@/utils/clock'
import { NativeSimulator } from '../sim/nativeSimulator'

// A system colour scheme that the test can switch.
function systemScheme(dark: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>()
  const query = {
    matches: dark,
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  }
  vi.spyOn(window, 'matchMedia').mockImplementation(() => query as unknown as MediaQueryList)
  return {
    change(next: boolean) {
      query.matches = next
      listeners.forEach((listener) => listener({ matches: next } as MediaQueryListEvent))
    },
  }
}

const scoped = <T>(run: () => T) => {
  const scope = effectScope()
  const value = scope.run(run)!
  return { value, stop: () => scope.stop() }
}

beforeEach(() => {
  localStorage.clear()
  document.body.innerHTML = ''
  document.body.className = ''
  document.documentElement.className = ''
})

describe('colour scheme', () => {
  it('follows a dark system without storing anything, then stores on a system change or a toggle', async () => {
    const system = systemScheme(true)
    const { value: theme, stop } = scoped(() => useColorScheme())
    await nextTick()
    expect(theme.colorScheme.value).toBe('dark')
    expect(document.documentElement.classList.contains('actual-dark')).toBe(true)
    expect(localStorage.getItem('colorScheme')).toBeNull()

    system.change(false)
    await nextTick()
    expect(theme.colorScheme.value).toBe('light')
    expect(localStorage.getItem('colorScheme')).toBe('light')
    expect(document.documentElement.classList.contains('actual-dark')).toBe(false)

    theme.toggleColorScheme()
    expect(localStorage.getItem('colorScheme')).toBe('dark')
    // The dark theme is a chunk of its own: drawn once it is there.
    await colorSchemeReady()
    expect(theme.theme.value?.name).toBe('dark')
    stop()
    theme.stop()
  })

  it('a stored choice wins over the system', () => {
    systemScheme(true)
    localStorage.setItem('colorScheme', 'light')
    const { value: theme } = scoped(() => useColorScheme())
    expect(theme.colorScheme.value).toBe('light')
    expect(theme.theme.value).toBeNull()
  })

  it('a dark start has its theme from the first drawing once the scheme is ready', async () => {
    systemScheme(false)
    localStorage.setItem('colorScheme', 'dark')
    // A fresh page: the theme not fetched by an earlier case.
    vi.resetModules()
    const fresh = await import('@/frame/theme')
    await fresh.colorSchemeReady()
    const { value: theme } = scoped(() => fresh.useColorScheme())
    expect(theme.theme.value?.name).toBe('dark')
  })

  it.each([
    ['dark', 'rgba(255, 255, 255, 0.25)'],
    ['light', 'rgba(0, 0, 0, 0.18)'],
  ] as const)('overrides for %s', (scheme, border) => {
    const overrides = themeOverrides(scheme)
    expect(overrides.common).toMatchObject({ primaryColor: '#72a0c9', primaryColorPressed: '#0F6FB8', borderRadius: '5px' })
    expect(overrides.Layout).toEqual({ headerBorderColor: border, siderBorderColor: border })
  })
})

describe('background and tint', () => {
  const start = (scheme: 'dark' | 'light' = 'light') => {
    const { value: theme } = scoped(() => useColorScheme())
    if (theme.colorScheme.value !== scheme) theme.toggleColorScheme()
    localStorage.removeItem('colorScheme')
    const background = scoped(() => useBackground(theme.colorScheme)).value
    background.start()
    return { theme, ...background.control }
  }
  const picture = () => document.getElementById(BACKGROUND_LAYER_ID)
  const tint = () => document.getElementById(OVERLAY_LAYER_ID)

  it('defaults: no picture, blur 40, opacity 100, tint on', () => {
    systemScheme(false)
    const control = start()
    expect(picture()).toBeNull()
    expect([control.backgroundBlur.value, control.backgroundOpacity.value, control.overlayColorEnabled.value]).toEqual([40, 100, true])
    expect(tint()?.style.backgroundColor).toMatch(/255,\s*255,\s*255,\s*0\.4/)
    expect(document.body.classList.contains('overlay-color-enabled')).toBe(true)
  })

  it('a stored blur of 10 is used as it is; values set later are clamped and stored', async () => {
    systemScheme(false)
    localStorage.setItem('backgroundImage', 'asset://localhost/%2Fpics%2Fa.jpg')
    localStorage.setItem('backgroundBlur', '10')
    localStorage.setItem('backgroundOpacity', '150')
    const control = start()
    expect(picture()?.style.filter).toBe('blur(2.0px)')
    expect(picture()?.style.opacity).toBe('1.5')
    expect([...document.body.children].slice(0, 2).map((element) => element.id)).toEqual([BACKGROUND_LAYER_ID, OVERLAY_LAYER_ID])

    control.setBackgroundBlur(5)
    control.setBackgroundOpacity(-3)
    await nextTick()
    expect([localStorage.getItem('backgroundBlur'), localStorage.getItem('backgroundOpacity')]).toEqual(['20', '0'])
    expect(picture()?.style.filter).toBe('blur(4.0px)')
    expect(picture()?.style.opacity).toBe('0')
    control.setBackgroundBlur(250)
    await nextTick()
    expect(picture()?.style.filter).toBe('blur(20.0px)')
  })

  it('clearing the picture removes its layer and keeps the tint; switching the tint off removes it', async () => {
    systemScheme(true)
    localStorage.setItem('backgroundImage', 'asset://localhost/%2Fpics%2Fa.jpg')
    const control = start('dark')
    expect(picture()).not.toBeNull()
    expect(tint()?.style.backgroundColor).toMatch(/30,\s*30,\s*30,\s*0\.3/)

    control.setBackgroundImage('')
    await nextTick()
    expect(picture()).toBeNull()
    expect(tint()).not.toBeNull()
    expect(localStorage.getItem('backgroundImage')).toBe('')

    control.toggleOverlayColor()
    await nextTick()
    expect(tint()).toBeNull()
    expect(document.body.classList.contains('overlay-color-enabled')).toBe(false)
    expect(localStorage.getItem('overlayColorEnabled')).toBe('false')
  })

  // The two layers share a stacking order: the document's order decides, and
  // it must be the same whether the picture came from storage or was set
  // later, and after the tint was switched off and on.
  it.each([
    ['stored at start', true, false],
    ['set while the page runs', false, false],
    ['set, then the tint switched off and on', false, true],
  ])('the tint stands over the picture: %s', async (_case, stored, retint) => {
    systemScheme(false)
    if (stored) localStorage.setItem('backgroundImage', 'asset://localhost/%2Fpics%2Fa.jpg')
    const control = start()
    if (!stored) control.setBackgroundImage('asset://localhost/%2Fpics%2Fb.jpg')
    await nextTick()
    if (retint) {
      control.toggleOverlayColor()
      await nextTick()
      control.toggleOverlayColor()
      await nextTick()
    }
    const order = [...document.body.children].map((element) => element.id).filter((id) => id.endsWith('-layer'))
    expect(order).toEqual([BACKGROUND_LAYER_ID, OVERLAY_LAYER_ID])
    expect(document.body.firstElementChild?.id).toBe(BACKGROUND_LAYER_ID)
  })

  it('only "false" switches the stored tint off', () => {
    systemScheme(false)
    localStorage.setItem('overlayColorEnabled', 'no')
    expect(start().overlayColorEnabled.value).toBe(true)
  })
})

describe('watermark version', () => {
  let sim: NativeSimulator
  beforeEach(() => {
    sim = new NativeSimulator().install()
    vi.useFakeTimers()
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.useRealTimers()
    sim.uninstall()
  })

  it('three failures a second apart end in 获取失败', async () => {
    sim.fail('get_dkz_version', 'boom')
    const { version, known, start } = useVersion()
    start()
    expect(known.value).toBe(false)
    await vi.advanceTimersByTimeAsync(999)
    expect(sim.callsOf('get_dkz_version')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(2000)
    expect(sim.callsOf('get_dkz_version')).toHaveLength(3)
    expect(version.value).toBe('获取失败')
    expect(known.value).toBe(true)
    await vi.advanceTimersByTimeAsync(5000)
    expect(sim.callsOf('get_dkz_version')).toHaveLength(3)
  })

  it('the first success wins', async () => {
    sim.fail('get_dkz_version', 'boom', { once: true }).answer('get_dkz_version', '0.9.1')
    const { version, known, start } = useVersion()
    start()
    await vi.advanceTimersByTimeAsync(500)
    expect(known.value).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(version.value).toBe('0.9.1')
    expect(known.value).toBe(true)
    expect(sim.callsOf('get_dkz_version')).toHaveLength(2)
  })
})

describe('side menu and log clock', () => {
  it.each([
    ['Home', 'home'],
    ['ProxyList', 'proxylist'],
    ['Network', 'network'],
    ['Settings', 'settings'],
    ['Info', 'info'],
    ['CreateProxy', 'newproxy'],
    ['FrpcManager', 'frpc'],
    ['Login', null],
    ['home', null],
    [undefined, null],
  ])('route %s selects %s', (name, key) => {
    expect(menuKeyForRoute(name)).toBe(key)
  })

  it('new tunnel is disabled without a service token', () => {
    expect(MENU_ITEMS.filter((item) => menuItemDisabled(item.key, false)).map((item) => item.key)).toEqual(['newproxy'])
    expect(MENU_ITEMS.some((item) => menuItemDisabled(item.key, true))).toBe(false)
  })

  it('web console: fast login with the token, else the root', () => {
    expect(webConsoleAddress('https://console.example', 'a b&c')).toBe('https://console.example/fastlogin?auth=a%20b%26c')
    expect(webConsoleAddress('https://console.example', undefined)).toBe('https://console.example/')
  })

  it.each([
    [new Date(2026, 11, 15, 0, 5, 9), '00:05:09'],
    [new Date(2026, 11, 15, 13, 45, 0), '13:45:00'],
    [new Date(2026, 11, 15, 23, 59, 59), '23:59:59'],
  ])('log clock %s', (at, text) => {
    expect(logClock(at)).toBe(text)
  })
})
