// Every address the page uses. The values are settings of the build (CMake
// hands the same settings the native side uses to Vite, which defines
// __PELMORA_ENDPOINTS__); nothing else in the page names a host.
//
// One override at run time: the test host's page script sets
// window.__PELMORA_ENDPOINTS__ before the page's own code runs. Its `all`
// member moves every address onto one origin (keeping each address's path),
// and a member named like an endpoint replaces that endpoint whole.

export type EndpointName =
  | 'serviceApi' // the service API host: /frp/api, /oauth2/login, /commonQuery/get
  | 'devApi' // the development API host: /commonQuery/get (announcements, probes)
  | 'webConsole' // the web console: /fastlogin, /usercenter, authorisation pages
  | 'identityAccount' // the identity system's account host: /register, /api/
  | 'identityAssets' // the identity system's static-assets host
  | 'humanVerification' // the identity system's human-verification host: /gen
  | 'makerApi' // the maker's API host: /updater/pmdkz, /avatar/
  | 'makerResources' // the maker's basic-resource host
  | 'makerLargeFiles' // the maker's large-file host
  | 'makerSite' // the maker's website: /sponsor
  | 'searchSite' // a public web search site (the internet probe)
  | 'ipLookup' // an IP-lookup service: /json
  | 'sourceRepository' // the launcher's source-code repository (a whole address)
  | 'sponsorPage' // the maker's page on a sponsorship platform (a whole address)

export const ENDPOINT_NAMES: readonly EndpointName[] = [
  'serviceApi',
  'devApi',
  'webConsole',
  'identityAccount',
  'identityAssets',
  'humanVerification',
  'makerApi',
  'makerResources',
  'makerLargeFiles',
  'makerSite',
  'searchSite',
  'ipLookup',
  'sourceRepository',
  'sponsorPage',
]

export type EndpointOverride = Partial<Record<EndpointName | 'all', string>>

declare global {
  interface Window {
    __PELMORA_ENDPOINTS__?: EndpointOverride
  }
}

interface BuiltSettings extends Partial<Record<EndpointName, string>> {
  dohDefault?: string
}

const built: BuiltSettings = typeof __PELMORA_ENDPOINTS__ === 'object' && __PELMORA_ENDPOINTS__ ? __PELMORA_ENDPOINTS__ : {}

const withoutTrailingSlash = (address: string) => address.replace(/\/+$/, '')

// `address` with its scheme, host and port taken from `origin`.
export function rebase(address: string, origin: string): string {
  const base = withoutTrailingSlash(origin)
  try {
    const url = new URL(address)
    const path = url.pathname === '/' ? '' : url.pathname
    return `${base}${path}${url.search}${url.hash}`
  } catch {
    return base
  }
}

const OVERRIDE_KEYS: ReadonlyArray<EndpointName | 'all'> = [...ENDPOINT_NAMES, 'all']

// An own data property's value, or undefined.
function ownValue(holder: object, key: string): unknown {
  const found = Object.getOwnPropertyDescriptor(holder, key)
  return found && 'value' in found ? found.value : undefined
}

// The override only as the test host sets it: a plain object that is the
// window's own property, with text members. An element of a page named
// "__PELMORA_ENDPOINTS__" (by id or name) is reached through the window's
// prototype, and is no override.
function override(): EndpointOverride | undefined {
  if (typeof window === 'undefined') return undefined
  const given = ownValue(window, '__PELMORA_ENDPOINTS__')
  if (typeof given !== 'object' || given === null) return undefined
  const prototype = Object.getPrototypeOf(given)
  if (prototype !== Object.prototype && prototype !== null) return undefined
  const members: EndpointOverride = {}
  for (const key of OVERRIDE_KEYS) {
    const value = ownValue(given, key)
    if (typeof value === 'string' && value !== '') members[key] = value
  }
  return members
}

// A page built without the settings (a plain `npm run build`, unit tests)
// gets addresses that can never resolve.
function builtAddress(name: EndpointName): string {
  return withoutTrailingSlash(built[name] || `https://${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}.invalid`)
}

export function endpoint(name: EndpointName): string {
  const given = override()
  if (given?.[name]) return withoutTrailingSlash(given[name]!)
  if (given?.all) return rebase(builtAddress(name), given.all)
  return builtAddress(name)
}

// The endpoints as properties, read afresh on every access.
export const endpoints = Object.freeze(
  Object.defineProperties(
    {},
    Object.fromEntries(ENDPOINT_NAMES.map((name) => [name, { get: () => endpoint(name), enumerable: true }])),
  ),
) as Readonly<Record<EndpointName, string>>

// An address on an endpoint: its base, the path, and the query in order.
export function endpointUrl(name: EndpointName, path = '', query: Record<string, string> = {}): string {
  const search = new URLSearchParams(query).toString()
  return `${endpoint(name)}${path}${search ? `?${search}` : ''}`
}

// DNS-over-HTTPS resolvers the client can be told to use. These are values
// handed to the tunnel client, not hosts the page talks to, so the override
// leaves them alone.
export const doh = Object.freeze({
  // The resolver the client uses when no address is set.
  defaultAddress: built.dohDefault || '223.5.5.5',
  resolvers: Object.freeze({
    dnspod: 'doh.pub',
    cloudflare: '1.1.1.1',
    aliSecond: '223.6.6.6',
    google: '8.8.8.8',
    dns114: '114.114.114.114',
    quad9: '9.9.9.9',
  }),
})
