import { afterEach, describe, expect, it } from 'vitest'
import { ENDPOINT_NAMES, endpoint, endpointUrl, endpoints, rebase } from '@/config/endpoints'

afterEach(() => {
  delete window.__PELMORA_ENDPOINTS__
})

describe('endpoints', () => {
  it('without the build settings every address is one that never resolves', () => {
    for (const name of ENDPOINT_NAMES) expect(new URL(endpoint(name)).hostname).toMatch(/\.invalid$/)
    expect(endpoints.devApi).toBe('https://dev-api.invalid')
  })

  it.each([
    ['https://api.example.net', 'http://127.0.0.1:4000', 'http://127.0.0.1:4000'],
    ['https://api.example.net/', 'http://127.0.0.1:4000/', 'http://127.0.0.1:4000'],
    ['https://code.example.net/owner/repo', 'http://127.0.0.1:4000', 'http://127.0.0.1:4000/owner/repo'],
    ['https://pay.example.net/a/x?from=app', 'http://127.0.0.1:4000', 'http://127.0.0.1:4000/a/x?from=app'],
    ['not an address', 'http://127.0.0.1:4000', 'http://127.0.0.1:4000'],
  ])('rebase(%s) onto %s', (address, origin, expected) => expect(rebase(address, origin)).toBe(expected))

  it('the run-time override moves every address, and a named one wins', () => {
    window.__PELMORA_ENDPOINTS__ = { all: 'http://127.0.0.1:4000', ipLookup: 'http://127.0.0.1:5000/' }
    expect(endpoints.serviceApi).toBe('http://127.0.0.1:4000')
    expect(endpoints.ipLookup).toBe('http://127.0.0.1:5000')
    expect(endpointUrl('devApi', '/commonQuery/get', { key: 'help_info' })).toBe(
      'http://127.0.0.1:4000/commonQuery/get?key=help_info',
    )
    expect(endpointUrl('makerApi')).toBe('http://127.0.0.1:4000')
  })
})

describe('the run-time override is read only as the test host sets it', () => {
  const windowPrototype = Object.getPrototypeOf(window)
  afterEach(() => {
    Reflect.deleteProperty(windowPrototype, '__PELMORA_ENDPOINTS__')
  })

  it.each([
    // What an element named "__PELMORA_ENDPOINTS__" in the page gives: a
    // property reached through the window's prototype.
    ['a named element of the page', () => Object.defineProperty(windowPrototype, '__PELMORA_ENDPOINTS__', { value: { all: 'http://127.0.0.1:6666' }, configurable: true })],
    ['an element', () => (window.__PELMORA_ENDPOINTS__ = Object.assign(document.createElement('a'), { all: 'http://127.0.0.1:6666' }) as never)],
    ['an object that inherits its members', () => (window.__PELMORA_ENDPOINTS__ = Object.create({ all: 'http://127.0.0.1:6666' }))],
    ['a getter', () => Object.defineProperty(window, '__PELMORA_ENDPOINTS__', { get: () => ({ all: 'http://127.0.0.1:6666' }), configurable: true })],
  ])('%s is no override', (_, plant) => {
    plant()
    for (const name of ENDPOINT_NAMES) expect(new URL(endpoint(name)).hostname).toMatch(/\.invalid$/)
  })

  it('members that are not text are left out, the others kept', () => {
    const element = document.createElement('a')
    window.__PELMORA_ENDPOINTS__ = { all: element as never, ipLookup: 'http://127.0.0.1:5000', devApi: '' }
    expect(endpoint('ipLookup')).toBe('http://127.0.0.1:5000')
    expect(endpoint('serviceApi')).toBe('https://service-api.invalid')
    expect(endpoint('devApi')).toBe('https://dev-api.invalid')
  })
})
