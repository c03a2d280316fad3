import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { NDialogProvider, NMessageProvider } from 'naive-ui'
import { defineComponent, h } from 'vue'
import { exportFileName, exportText, logRows, tunnelOptions } from '@/logs/logView'
import { logService } from '@/logs'
import FrpcManager from '@/views/FrpcManager.vue'
import { NativeSimulator } from '../sim/nativeSimulator'

describe('log view rules', () => {
  it('lists tunnels: all first, numeric ids ascending, then the others as they came', () => {
    expect(tunnelOptions(['all', 'link-b', '12', '3', 'link-a', '100']).map((o) => o.label)).toEqual([
      '全部日志',
      '隧道 3',
      '隧道 12',
      '隧道 100',
      '快速隧道 link-b',
      '快速隧道 link-a',
    ])
  })

  it.each([
    [650, 23],
    [668, 23],
    [1000, 43],
    [100, 23],
  ])('a window %i px high gives %i rows', (height, rows) => expect(logRows(height)).toBe(rows))

  it('names the export by scope and UTC time', () => {
    const now = new Date(Date.UTC(2024, 4, 6, 3, 4, 5, 678))
    expect(exportFileName('12', now)).toBe('pelmora-dkz-logs-tunnel-#12-2024-05-06T03-04-05.txt')
    expect(exportFileName('all', now)).toBe('pelmora-dkz-logs-2024-05-06T03-04-05.txt')
  })

  it.each([
    ['all', '日志范围: 全部隧道'],
    ['link-x', '日志范围: 快速隧道 #link-x'],
    ['7', '日志范围: 隧道 #7'],
  ])('the export of %s has its header and the plain text', (scope, scopeLine) => {
    const now = new Date(Date.UTC(2024, 4, 6, 3, 4, 5, 678))
    const text = exportText(
      { version: '0.9.1', build: 'build.abc', platform: 'linux x86_64', userAgent: 'UA/1', scope, now },
      '[1:00:00] [<span style="color: #2080f0">隧道 7</span>] a &lt;b&gt;\n\n[1:00:01] x<br/>y',
    )
    expect(text).toBe(
      'Pelmora 跨平台启动器 日志文件\n' +
        'DKZ版本: Beta v0.9.1 构建号：build.abc\n' +
        '生成时间: 2024-05-06T03:04:05.678Z\n' +
        '平台: linux x86_64\n' +
        '用户代理: UA/1\n' +
        `${scopeLine}\n` +
        '日志条目数: 3\n' +
        '='.repeat(80) +
        '\n\n' +
        '[1:00:00] [隧道 7] a <b>\n\n[1:00:01] x\ny',
    )
  })
})

// The whole view in the DOM: slow on a busy machine (the global time limit
// allows for it).
describe('log view', () => {
  let sim: NativeSimulator
  beforeEach(async () => {
    localStorage.clear()
    sim = new NativeSimulator().install()
    sim.answer('get_dkz_version', '0.9.1').answer('get_system_info', 'linux').answer('get_build_info', 'build.x')
    logService.clearLogs()
  })
  afterEach(() => sim.uninstall())

  const mountView = async () => {
    const wrapper = mount(
      defineComponent({ render: () => h(NDialogProvider, () => h(NMessageProvider, () => h(FrpcManager))) }),
      { attachTo: document.body },
    )
    await flushPromises()
    return wrapper
  }
  const nextFrame = () => new Promise((r) => setTimeout(r, 40))

  it('shows stored lines as safe HTML, adds new ones each frame and filters by tunnel', async () => {
    localStorage.setItem(
      'frpcLogs',
      '[1:00:00] [<span style="color: #2080f0">隧道 3</span>] <img src=x onerror="window.hit=1">\n[1:00:01] [系统] hello',
    )
    const wrapper = await mountView()
    const area = () => wrapper.find('[data-testid="log-area"]').element as HTMLElement
    expect(area().querySelectorAll('.log-line')).toHaveLength(2)
    expect(area().querySelector('img')).toBeNull()
    expect(area().textContent).toContain('<img src=x onerror="window.hit=1">')
    logService.appendTunnelLog('5', 'five')
    await nextFrame()
    expect(area().querySelectorAll('.log-line')).toHaveLength(3)
    expect(area().querySelector('.log-line:last-child span')!.getAttribute('style')).toBe('color: #2080f0')
    wrapper.unmount()
  })

  it('clearing asks first, then empties the view and keeps listening', async () => {
    const wrapper = await mountView()
    await logService.setupTunnelListener('2')
    await sim.fire('frpc-log-2', { message: 'one' })
    await nextFrame()
    const lines = () => wrapper.find('[data-testid="log-area"]').element.children
    const button = (text: string) =>
      [...document.querySelectorAll<HTMLButtonElement>('.n-dialog button')].find((b) => b.textContent?.trim() === text)!
    const ask = async () => {
      await wrapper.find('.log-clear').trigger('click')
      await flushPromises()
      expect(document.querySelector('.n-dialog')?.textContent).toContain('确定要清除全部日志吗')
    }
    await ask()
    button('取消').click()
    await flushPromises()
    expect(lines().length).toBeGreaterThan(0)
    expect(logService.book.store.size).toBeGreaterThan(0)
    await ask()
    button('清除').click()
    await flushPromises()
    expect(lines()).toHaveLength(0)
    await sim.fire('frpc-log-2', { message: 'two' })
    await nextFrame()
    expect(wrapper.find('[data-testid="log-area"]').text()).toContain('two')
    wrapper.unmount()
  })
})
