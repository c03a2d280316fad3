import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import { NMessageProvider } from 'naive-ui'
import PortPicker from '@/components/PortPicker.vue'
import { NativeSimulator } from '../sim/nativeSimulator'

let sim: NativeSimulator
beforeEach(() => {
  document.body.innerHTML = ''
  sim = new NativeSimulator().install()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => sim.uninstall())

describe('local-port picker', () => {
  it('highlights only the entry clicked when a TCP and a UDP entry share a port, and hands back its port', async () => {
    sim.answer('get_local_ports', { tcp: [{ port: 8080, pid: 10, process: 'web' }], udp: [{ port: 8080, pid: 11, process: 'dns' }] })
    const picked: number[] = []
    const show = ref(false)
    const Host = defineComponent(() => {
      return () =>
        h(NMessageProvider, null, () =>
          h(PortPicker, { show: show.value, 'onUpdate:show': (value: boolean) => (show.value = value), onPick: (port: number) => picked.push(port) }),
        )
    })
    const wrapper = mount(Host, { attachTo: document.body })
    show.value = true
    await flushPromises()
    await vi.waitFor(() => expect(document.querySelectorAll('.port-card')).toHaveLength(2))
    const cards = [...document.querySelectorAll<HTMLButtonElement>('.port-card')]
    const udp = cards.find((card) => card.textContent?.includes('UDP'))!
    udp.click()
    await flushPromises()
    expect(document.querySelectorAll('.port-card.chosen')).toHaveLength(1)
    expect(document.querySelector('.port-card.chosen')?.textContent).toContain('UDP')
    document.querySelector<HTMLButtonElement>('[data-testid="port-confirm"]')!.click()
    expect(picked).toEqual([8080])
    wrapper.unmount()
  })
})
