import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent, h, provide, ref } from 'vue'
import { NDialogProvider, NLoadingBarProvider, NMessageProvider, NNotificationProvider } from 'naive-ui'
import { routes } from '@/router'
import { USER_INFO, type UserRecord } from '@/frame/keys'
import CreateProxy from '@/views/CreateProxy.vue'
import { emptyNode, type NodeRecord } from '@/forms/nodes'
import { NativeSimulator } from '../sim/nativeSimulator'

const node = (over: Partial<NodeRecord>): NodeRecord => ({
  ...emptyNode(),
  name: 'n',
  group: 'normal;vip',
  classify: 2,
  bandwidth: 100,
  bandwidthMagnification: 1,
  status: 200,
  protocolSupport: { tcp: true, udp: true, http: true, https: true },
  ...over,
})
const NODES = [
  node({ id: 1, name: 'sh-1', classify: 1, needRealname: true }),
  node({ id: 2, name: 'hk-full', fullyLoaded: true }),
  node({ id: 3, name: 'hk-svip', group: 'svip' }),
  node({ id: 4, name: 'us-1', classify: 3, allowPort: '(10000,10003)' }),
]

let sim: NativeSimulator
let releaseCreate: Array<() => void> = []
const mounted: Array<{ unmount: () => void }> = []
beforeEach(() => {
  localStorage.clear()
  releaseCreate = []
  localStorage.setItem('authorization', 'token-for-tests')
  document.body.innerHTML = ''
  sim = new NativeSimulator().install()
  sim.answer('proxy_api', (args: Record<string, unknown>) => {
    if (args.url === 'getNodeList') return { data: { flag: true, msg: 'ok', data: { list: NODES } }, headers: {} }
    // Held until the test lets it go.
    if (args.url === 'newProxy') return new Promise((r) => releaseCreate.push(() => r({ data: { flag: true, msg: '创建成功', data: null }, headers: {} })))
    return { data: { flag: false, msg: 'no fixture' }, headers: {} }
  })
})
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  sim.uninstall()
})

async function mountView(user: UserRecord) {
  const router = createRouter({ history: createMemoryHistory(), routes })
  await router.push('/createproxy')
  const Root = defineComponent({
    setup() {
      provide(USER_INFO, { userInfo: ref(user), getUserInfo: async () => {} })
      return () =>
        h(NLoadingBarProvider, () =>
          h(NDialogProvider, () => h(NNotificationProvider, () => h(NMessageProvider, () => h(CreateProxy)))),
        )
    },
  })
  const wrapper = mount(Root, { global: { plugins: [router] }, attachTo: document.body })
  mounted.push(wrapper)
  await flushPromises()
  await new Promise((r) => setTimeout(r, 20))
  return { wrapper, router }
}
const body = () => document.body.textContent ?? ''
const click = async (selector: string) => {
  ;(document.querySelector(selector) as HTMLElement).click()
  await flushPromises()
}

// Whole views in the DOM: slow on a busy machine (the global time limit
// allows for it).
describe('create view', () => {
  it('lists nodes by region with counts, and refuses a full node, a foreign group and a missing real name', async () => {
    await mountView({ group: 'normal', realname: false, token: 't' })
    expect([...document.querySelectorAll('[data-testid="section-count"]')].map((e) => e.textContent)).toEqual([
      '1 个可用',
      '2 个可用',
      '1 个可用',
    ])
    expect(body()).toContain('无法使用 中国内陆 节点')
    await click('[data-section="2"] .n-collapse-item__header-main')
    await click('[data-node="2"]')
    expect(body()).toContain('无法选中 #2 hk-full')
    await click('[data-node="3"]')
    expect(body()).not.toContain('无法选中 #2 hk-full')
    expect(body()).toContain('该节点需要权限 SVIP 权限')
    await click('[data-section="1"] .n-collapse-item__header-main')
    await click('[data-node="1"]')
    expect(body()).toContain('该节点需要您先完成实名认证。')
    expect(body()).toContain('跳转到 个人中心 进行')
  })

  it('before the user record loads every count is -1', async () => {
    await mountView({})
    expect([...document.querySelectorAll('[data-testid="section-count"]')].map((e) => e.textContent)).toEqual([
      '-1 个可用',
      '-1 个可用',
      '-1 个可用',
    ])
  })

  const openDialog = async () => {
    const view = await mountView({ group: 'normal', realname: true, token: 't' })
    await click('[data-section="3"] .n-collapse-item__header-main')
    await click('[data-node="4"]')
    expect(body()).toContain('创建隧道')
    return view
  }
  const input = (selector: string, value: string) => {
    const el = document.querySelector(`${selector} input`) as HTMLInputElement
    el.value = value
    el.dispatchEvent(new Event('input'))
    el.dispatchEvent(new Event('blur'))
  }

  it('an invalid form names its fields and sends nothing', async () => {
    await openDialog()
    await click('[data-testid="create-submit"]')
    expect(body()).toContain('请输入隧道名称')
    expect(body()).toContain('请正确的填写数据。')
    expect(sim.callsOf('proxy_api').filter((c) => c.args.url === 'newProxy')).toHaveLength(0)
  })

  it('a valid form creates once, however often it is clicked, and goes to the tunnel list', async () => {
    const { router } = await openDialog()
    input('[data-testid="tunnel-name"]', 'ssh')
    input('[data-testid="local-port"]', '22')
    await click('[data-testid="random-port"]')
    await flushPromises()
    const submit = document.querySelector('[data-testid="create-submit"]') as HTMLButtonElement
    submit.click()
    await flushPromises()
    submit.click()
    submit.click()
    await flushPromises()
    expect((document.querySelector('[data-testid="create-submit"]') as HTMLButtonElement).disabled).toBe(true)
    await vi.waitFor(() => expect(releaseCreate).toHaveLength(1))
    const creates = sim.callsOf('proxy_api').filter((c) => c.args.url === 'newProxy')
    expect(creates).toHaveLength(1)
    expect(creates[0].args.body).toMatchObject({ name: 'ssh', local_port: 22, remote_port: 10001, node_id: 4, type: 'tcp' })
    expect(creates[0].args.body).not.toHaveProperty('proxy_id')
    releaseCreate[0]()
    // A click on the dialog as it fades out after the answer sends nothing.
    await vi.waitFor(() => expect(body()).toContain('隧道 ssh 创建成功'))
    submit.click()
    await flushPromises()
    // The tunnel list's code loads before the route changes.
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/proxylist'))
    await flushPromises()
    expect(sim.callsOf('proxy_api').filter((c) => c.args.url === 'newProxy')).toHaveLength(1)
  })
})
