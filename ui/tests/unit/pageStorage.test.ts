import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { isArray, JsonItem, pageStorage } from '@/storage'

const NOW = Date.UTC(2026, 11, 15, 8, 0, 0)

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers({ now: NOW })
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const token = pageStorage.authorization

// A page whose storage is switched off: every access throws.
const denyStorage = () =>
  vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
    throw new Error('denied')
  })

describe('the sign-in token: reading', () => {
  it.each([
    ['missing item', null, undefined, null],
    ['empty text', '', undefined, ''],
    ['plain token', 'abc.def', 'abc.def', 'abc.def'],
    ['digits stay text', '12345', '12345', '12345'],
    ['JSON text that is a string', '"quoted"', '"quoted"', '"quoted"'],
    ['JSON list', '[1,2]', '[1,2]', '[1,2]'],
    ['object without expires is returned whole', '{"value":"t"}', '{"value":"t"}', '{"value":"t"}'],
    ['timed entry in the future', JSON.stringify({ value: 't1', expires: NOW + 1 }), 't1', 'kept'],
    ['timed entry in the past is removed', JSON.stringify({ value: 't1', expires: NOW - 1 }), undefined, null],
    ['expires 0 never expires', JSON.stringify({ value: 't2', expires: 0 }), 't2', 'kept'],
    ['expires null never expires', JSON.stringify({ value: 't3', expires: null }), 't3', 'kept'],
  ])('%s', (_case, stored, expected, after) => {
    if (stored !== null) localStorage.setItem('authorization', stored)
    expect(token.get()).toBe(expected)
    const left = localStorage.getItem('authorization')
    expect(after === 'kept' ? left === stored : left === after).toBe(true)
  })

  it('treats a storage that throws as empty and logs', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    denyStorage()
    expect(token.get()).toBeUndefined()
    expect(error).toHaveBeenCalledWith('LocalStorage get error:', expect.any(Error))
  })
})

describe('the sign-in token: writing and removing', () => {
  it.each([
    ['no options', undefined, 'tok'],
    ['expires 0 is plain', { expires: 0 }, 'tok'],
    ['7 days', { expires: 7 }, JSON.stringify({ value: 'tok', expires: NOW + 7 * 86_400_000 })],
    ['half a day', { expires: 0.5 }, JSON.stringify({ value: 'tok', expires: NOW + 43_200_000 })],
    ['a date', { expires: new Date(NOW + 5000) }, JSON.stringify({ value: 'tok', expires: NOW + 5000 })],
  ])('%s', (_case, options, stored) => {
    token.set('tok', options)
    expect(localStorage.getItem('authorization')).toBe(stored)
    expect(token.get()).toBe('tok')
  })

  it('a timed entry expires once its instant passes', () => {
    token.set('tok', { expires: 1 })
    vi.setSystemTime(NOW + 86_400_001)
    expect(token.get()).toBeUndefined()
    expect(localStorage.getItem('authorization')).toBeNull()
  })

  it('never throws to its caller when storage refuses', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    denyStorage()
    expect(() => token.set('tok', { expires: 7 })).not.toThrow()
    expect(() => token.remove()).not.toThrow()
    expect(error.mock.calls.map((call) => call[0])).toEqual(['LocalStorage set error:', 'LocalStorage remove error:'])
  })
})

describe('JSON storage reader', () => {
  const local = <T>() => new JsonItem<T>('local', 'k')
  beforeEach(() => sessionStorage.clear())

  it.each([
    ['absent', null, []],
    ['empty text', '', []],
    ['malformed text', '{"a":', []],
    ['JSON null', 'null', []],
    ['a list', '[1,2]', [1, 2]],
  ])('%s', (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem('k', stored)
    expect(local<unknown[]>().readJson([])).toEqual(expected)
  })

  it('a value of the wrong shape reads as empty when the caller checks it', () => {
    localStorage.setItem('k', '{"not":"a list"}')
    expect(local<unknown[]>().readJson([], isArray)).toEqual([])
    expect(local<Record<string, string>>().readJson({})).toEqual({ not: 'a list' })
  })

  it('writes and reads session storage apart from local storage', () => {
    expect(new JsonItem('session', 'k').write({ a: 1 })).toBe(true)
    expect(new JsonItem('session', 'k').readJson({})).toEqual({ a: 1 })
    expect(local<string>().readJson('none')).toBe('none')
  })

  it.each([
    ['switched off', () => {
      throw new Error('denied')
    }],
    ['full', () => ({
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('full')
      },
    })],
  ])('a storage that is %s reads as empty and reports a failed write', (_what, storage) => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(storage as unknown as () => Storage)
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(local<number>().readJson(7)).toBe(7)
    expect(local<number>().write(1)).toBe(false)
  })
})

describe('the stored formats', () => {
  beforeEach(() => sessionStorage.clear())

  // What earlier pages and the native side wrote and read: area, key and text.
  it.each([
    ['colorScheme', 'dark', 'local', 'dark'],
    ['backgroundImage', 'data:image/png;base64,AA==', 'local', 'data:image/png;base64,AA=='],
    ['backgroundBlur', 12, 'local', '12'],
    ['backgroundOpacity', 100, 'local', '100'],
    ['overlayColorEnabled', false, 'local', 'false'],
    ['frpcDebug', true, 'local', 'true'],
    ['autoStart', false, 'local', 'false'],
    ['autoRestoreTunnels', true, 'local', 'true'],
    ['appStartedByAutostart', true, 'local', 'true'],
    ['userToken', 'tok', 'local', 'tok'],
    ['redirectPath', '/proxy-list?tab=1', 'session', '/proxy-list?tab=1'],
    ['handledStartLink', 'ab12', 'session', 'ab12'],
    ['tunnelStates', { '7': 'running' }, 'local', '{"7":"running"}'],
    ['processedUrls', ['ab12', 'cd34'], 'local', '["ab12","cd34"]'],
  ] as const)('%s', (name, value, area, text) => {
    const item = pageStorage[name] as { write(value: unknown): boolean; read(): string | null }
    expect(item.write(value)).toBe(true)
    const [own, other] = area === 'local' ? [localStorage, sessionStorage] : [sessionStorage, localStorage]
    expect(own.getItem(name)).toBe(text)
    expect(other.getItem(name)).toBeNull()
    expect(item.read()).toBe(text)
  })

  it('declares each key once', () => {
    const keys = Object.entries(pageStorage).map(([name, item]) => `${item.area}:${item.key}:${name === item.key}`)
    expect(new Set(keys).size).toBe(keys.length)
    expect(keys.every((key) => key.endsWith(':true'))).toBe(true)
  })

  it('reads the text the native side leaves for the page', () => {
    sessionStorage.setItem('redirectToSettings', 'need_download')
    expect(pageStorage.redirectToSettings.read()).toBe('need_download')
    pageStorage.redirectToSettings.remove()
    expect(sessionStorage.getItem('redirectToSettings')).toBeNull()
  })

  it('logs a refused session write with its area', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(window, 'sessionStorage', 'get').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(pageStorage.redirectPath.read()).toBeNull()
    expect(pageStorage.redirectPath.write('/home')).toBe(false)
    pageStorage.redirectPath.remove()
    expect(error.mock.calls.map((call) => call[0])).toEqual(['SessionStorage set error:', 'SessionStorage remove error:'])
  })
})
