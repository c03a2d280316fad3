import type { Directive } from 'vue'
import { openUrl } from '@/bridge'

const HANDLED = Symbol('external-link')

type MarkedLink = HTMLAnchorElement & { [HANDLED]?: true }

// Sends links to other hosts (and links marked data-external="true") to the
// system browser instead of the web view.
function prepare(root: HTMLElement) {
  root.querySelectorAll<MarkedLink>('a').forEach((link) => {
    if (link[HANDLED] || !link.host) return
    if (link.host === window.location.host && link.getAttribute('data-external') !== 'true') return
    const address = link.href
    console.log('[linkHandler] 处理外部链接: ', address)
    link.target = '_blank'
    link.rel = 'noopener noreferrer'
    link.addEventListener('click', (event) => {
      console.log('[linkHandler] 链接被点击: ', address)
      event.preventDefault()
      event.stopPropagation()
      if (!address || address === '#') return
      console.log('[linkHandler] 尝试打开链接: ', address)
      openUrl(address).catch((failure) => console.error('打开链接失败:', failure))
    })
    link[HANDLED] = true
  })
}

export const external: Directive<HTMLElement> = {
  mounted(element) {
    console.log('[linkHandler] v-external 指令挂载')
    prepare(element)
  },
  updated(element) {
    console.log('[linkHandler] v-external 指令更新')
    prepare(element)
  },
}
