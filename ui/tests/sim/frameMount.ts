import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createPinia } from 'pinia'
import App from '@/App.vue'
import { routes } from '@/router'

// The whole frame at `path`, as the entry mounts it; `frames` keeps it for
// the test's clean-up (a test that fails half-way must not leave its frame
// running into the next).
export async function mountFrameAt(path: string, frames: Array<{ unmount: () => void }>) {
  const router = createRouter({ history: createMemoryHistory(), routes })
  await router.push(path)
  const wrapper = mount(App, { global: { plugins: [router, createPinia()] }, attachTo: document.body })
  frames.push(wrapper)
  await flushPromises()
  return { wrapper, router }
}

// Unmounts what the tests left mounted.
export function unmountFrames(frames: Array<{ unmount: () => void }>) {
  for (const frame of frames.splice(0)) {
    try {
      frame.unmount()
    } catch {
      // unmounted by the test itself
    }
  }
}
