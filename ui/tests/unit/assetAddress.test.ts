import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { assetAddress, assetUrl } from '@/bridge'
import { describePicture, isLocalPicture, savePicture } from '@/views/settings/backgroundPicture'
import { NativeSimulator } from '../sim/nativeSimulator'

afterEach(() => vi.restoreAllMocks())

describe('asset addresses', () => {
  it.each([
    ['/home/u/.local/share/com.pm-dkz.app/backgrounds/a b.png', false, 'asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcom.pm-dkz.app%2Fbackgrounds%2Fa%20b.png'],
    ['C:\\Users\\u\\AppData\\Roaming\\com.pm-dkz.app\\backgrounds\\x.png', true, 'http://asset.localhost/C%3A%5CUsers%5Cu%5CAppData%5CRoaming%5Ccom.pm-dkz.app%5Cbackgrounds%5Cx.png'],
    // What would end the path or start a query stays inside it.
    ['C:\\背景\\a#1?%.png', true, 'http://asset.localhost/C%3A%5C%E8%83%8C%E6%99%AF%5Ca%231%3F%25.png'],
    ['', true, 'http://asset.localhost/'],
  ])('%s (Windows: %s) is %s', (path, onWindows, address) => {
    expect(assetAddress(path, onWindows)).toBe(address)
    expect(decodeURIComponent(address.slice(address.indexOf('/', address.indexOf('//') + 2) + 1))).toBe(path)
  })

  it.each([
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120', 'http://asset.localhost/'],
    ['', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'http://asset.localhost/'],
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)', 'asset://localhost/'],
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'asset://localhost/'],
  ])('on %s (%s) the page builds %s', (platform, userAgent, prefix) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform)
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent)
    expect(assetUrl('C:\\x.png')).toBe(`${prefix}${encodeURIComponent('C:\\x.png')}`)
  })
})

describe('background pictures on Windows', () => {
  const folder = 'C:\\Users\\u\\AppData\\Roaming\\com.pm-dkz.app'
  let sim: NativeSimulator
  beforeEach(() => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Win32')
    sim = new NativeSimulator().install()
  })
  afterEach(() => sim.uninstall())

  it('stores the Windows form, counts only it as local and removes the old picture behind it', async () => {
    const removed: string[] = []
    sim
      .answer('plugin:path|resolve_directory', folder)
      .answer('plugin:path|join', (args: Record<string, unknown>) => (args.paths as string[]).join('\\'))
      .answer('plugin:fs|mkdir', null)
      .answer('plugin:fs|write_file', null)
      .answer('plugin:fs|remove', (args: Record<string, unknown>) => (removed.push(args.path as string), null))
    const old = `${folder}\\backgrounds\\0f8fad5b-d9cb-469f-a165-70867728950e_old.png`
    let stored = assetAddress(old, true)
    expect(isLocalPicture(stored)).toBe(true)
    expect(describePicture(stored)).toBe(`本地文件: ${old}`)
    // The other platforms' form is a foreign address here.
    expect(isLocalPicture(assetAddress(old, false))).toBe(false)

    await savePicture(new File(['png'], 'new.png', { type: 'image/png' }), stored, (address) => (stored = address))
    expect(stored).toMatch(/^http:\/\/asset\.localhost\/C%3A%5CUsers%5Cu%5CAppData%5CRoaming%5Ccom\.pm-dkz\.app%5Cbackgrounds%5C[0-9a-f-]{36}_new\.png$/)
    expect(removed).toEqual([old])
  })
})
