// Unit tests reach no network: the page's own requests to anything but this
// machine fail as an unreachable host does, unless a test stubs fetch.
const realFetch = globalThis.fetch

globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const url = new URL(input instanceof Request ? input.url : String(input), 'http://127.0.0.1/')
  if (url.hostname === '127.0.0.1' || url.hostname === 'localhost') return realFetch(input, init)
  return Promise.reject(new TypeError('Failed to fetch'))
}
