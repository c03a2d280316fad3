import DOMPurify, { type Config } from 'dompurify'
import MarkdownIt from 'markdown-it'
import { openUrl } from '@/bridge'

// Text from the service shown as HTML. The page can call every native
// command, so what the service sends never runs: Markdown is rendered with
// raw HTML off, and every HTML result goes through DOMPurify, which keeps
// only plain markup, and links and pictures to http, https and mailto
// addresses. Links are marked to leave through the system browser.

const SAFE_SCHEME = /^(?:https?:|mailto:)/i

const markdown = new MarkdownIt({ html: false, linkify: true, breaks: true })

const purifier = DOMPurify(typeof window === 'undefined' ? undefined : window)
purifier.addHook('afterSanitizeAttributes', (node) => {
  // A picture whose address was refused shows nothing at all.
  if (node.nodeName === 'IMG' && !node.getAttribute('src')) {
    node.remove()
    return
  }
  if (node.nodeName !== 'A') return
  const href = node.getAttribute('href') ?? ''
  if (!SAFE_SCHEME.test(href)) {
    node.removeAttribute('href')
    return
  }
  node.setAttribute('target', '_blank')
  node.setAttribute('rel', 'noopener noreferrer')
  node.setAttribute('data-external', 'true')
})

// No `id` or `name`: an element so named becomes a property of the window
// and of the document (it would stand in for the page's own settings, such
// as the endpoint override). No `class`: the page's own classes would dress
// service text as the page (a notification drawn over the title bar).
const CONFIG: Config = {
  ALLOWED_URI_REGEXP: SAFE_SCHEME,
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'frame', 'object', 'embed', 'svg', 'math'],
  FORBID_ATTR: ['style', 'srcset', 'action', 'formaction', 'id', 'name', 'class'],
  ADD_ATTR: ['target'],
  SANITIZE_DOM: true,
  SANITIZE_NAMED_PROPS: true,
}

export function sanitizeHtml(html: unknown): string {
  if (typeof html !== 'string' || html === '') return ''
  return purifier.sanitize(html, CONFIG) as string
}

export function markdownToSafeHtml(text: unknown): string {
  if (typeof text !== 'string' || text === '') return ''
  return sanitizeHtml(markdown.render(text))
}

// The address a click on rendered service text should open, or null for a
// click that is not on a usable link.
export function linkTarget(event: Event): string | null {
  const link = (event.target as Element | null)?.closest?.('a')
  const href = link?.getAttribute('href') ?? ''
  return SAFE_SCHEME.test(href) ? href : null
}

// Click handler for a block of rendered service text: a link leaves through
// the opener (http, https and mailto only); nothing navigates the page.
export function openServiceLink(event: MouseEvent): void {
  const link = (event.target as Element | null)?.closest?.('a')
  if (!link) return
  event.preventDefault()
  const target = linkTarget(event)
  if (target) openUrl(target).catch((failure) => console.error('打开链接失败:', failure))
}
