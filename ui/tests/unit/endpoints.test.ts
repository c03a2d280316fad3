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
