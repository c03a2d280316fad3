import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { cookieStore } from '@/api'

const NOW = Date.UTC(2026, 11, 15, 8, 0, 0)

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers({ now: NOW })
})
afterEach(() => vi.useRealTimers())

// A page whose storage is switched off: every access throws.
const denyStorage = () =>
  vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
    throw new Error('denied')
  })

describe('cookieStore.get', () => {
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
    expect(cookieStore.get('authorization')).toBe(expected)
    const left = localStorage.getItem('authorization')
    expect(after === 'kept' ? left === stored : left === after).toBe(true)
  })

  it('treats a storage that throws as empty and logs', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    denyStorage()
    expect(cookieStore.get('authorization')).toBeUndefined()
    expect(error).toHaveBeenCalledWith('LocalStorage get error:', expect.any(Error))
  })
})

describe('cookieStore.set and remove', () => {
  it.each([
    ['no options', undefined, 'tok'],
    ['expires 0 is plain', { expires: 0 }, 'tok'],
    ['7 days', { expires: 7 }, JSON.stringify({ value: 'tok', expires: NOW + 7 * 86_400_000 })],
    ['half a day', { expires: 0.5 }, JSON.stringify({ value: 'tok', expires: NOW + 43_200_000 })],
    ['a date', { expires: new Date(NOW + 5000) }, JSON.stringify({ value: 'tok', expires: NOW + 5000 })],
  ])('%s', (_case, options, stored) => {
    cookieStore.set('authorization', 'tok', options)
    expect(localStorage.getItem('authorization')).toBe(stored)
    expect(cookieStore.get('authorization')).toBe('tok')
  })

  it('a timed entry expires once its instant passes', () => {
    cookieStore.set('authorization', 'tok', { expires: 1 })
    vi.setSystemTime(NOW + 86_400_001)
    expect(cookieStore.get('authorization')).toBeUndefined()
    expect(localStorage.getItem('authorization')).toBeNull()
  })

  it('never throws to its caller when storage refuses', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    denyStorage()
    expect(() => cookieStore.set('authorization', 'tok', { expires: 7 })).not.toThrow()
    expect(() => cookieStore.remove('authorization')).not.toThrow()
    expect(error.mock.calls.map((call) => call[0])).toEqual(['LocalStorage set error:', 'LocalStorage remove error:'])
  })
})
