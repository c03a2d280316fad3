import { afterEach, beforeEach, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { createPinia } from 'pinia'
import App from '@/App.vue'
import { routes } from '@/router'
import { NativeSimulator } from './nativeSimulator'

type ConsoleLevel = 'log' | 'warn' | 'error' | 'info'

export interface FrameFixture {
  // This test's simulator (a new one for every test).
  readonly sim: NativeSimulator
  // The whole frame at `path`, as the entry mounts it; `settle` is what is
  // awaited after mounting (a test with a faked clock brings its own).
  mount(path: string, options?: { settle?: () => Promise<unknown> }): Promise<{ wrapper: VueWrapper; router: Router }>
  // Unmounts every frame still mounted.
  unmountAll(): void
}

// The set-up that every test of the whole frame shares: empty storage and
// document, a simulator installed with `answers`, a quiet console; after
// each test, every frame it mounted is unmounted (a test that fails half-way
// must not leave its frame running into the next) and the simulator goes.
export function useFrameFixture(
  answers: (sim: NativeSimulator) => void = () => {},
  { quiet = ['log', 'warn', 'error'] }: { quiet?: ConsoleLevel[] } = {},
): FrameFixture {
  let sim: NativeSimulator | null = null
  const frames: VueWrapper[] = []

  const unmountAll = () => {
    for (const frame of frames.splice(0)) {
      try {
        frame.unmount()
      } catch {
        // unmounted by the test itself
      }
    }
  }

  beforeEach(() => {
    localStorage.clear()
    sessionStorage.clear()
    document.body.innerHTML = ''
    sim = new NativeSimulator().install()
    answers(sim)
    for (const level of quiet) vi.spyOn(console, level).mockImplementation(() => {})
  })
  afterEach(() => {
    unmountAll()
    sim?.uninstall()
    sim = null
  })

  return {
    get sim() {
      if (!sim) throw new Error('the frame fixture is set up for each test only')
      return sim
    },
    async mount(path, { settle = flushPromises } = {}) {
      const router = createRouter({ history: createMemoryHistory(), routes })
      await router.push(path)
      const wrapper = mount(App, { global: { plugins: [router, createPinia()] }, attachTo: document.body })
      frames.push(wrapper)
      await settle()
      return { wrapper, router }
    },
    unmountAll,
  }
}
