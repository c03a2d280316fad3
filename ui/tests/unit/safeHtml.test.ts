// @vitest-environment jsdom
// DOMPurify walks the tree as browsers build it; jsdom does, happy-dom not quite.
import { describe, expect, it } from 'vitest'
import { markdownToSafeHtml, sanitizeHtml } from '@/utils/safeHtml'

const parse = (html: string) => {
  const holder = document.createElement('div')
  holder.innerHTML = html
  return holder
}

describe('service HTML', () => {
  it.each([
    ['<a id="__PELMORA_ENDPOINTS__" href="https://a.example/">a</a>'],
    ['<a name="__PELMORA_ENDPOINTS__" href="https://a.example/">a</a><img name="all" src="https://a.example/p.png">'],
    ['<div class="n-notification-container n-notification-container--top-right"><p class="n-notification">假通知</p></div>'],
    ['<span id="app" name="x" class="y">t</span>'],
  ])('keeps no id, name or class: %s', (html) => {
    const kept = parse(sanitizeHtml(html))
    expect(kept.querySelectorAll('[id], [name], [class]')).toHaveLength(0)
    expect(kept.textContent).not.toBe('')
  })

  it('keeps the plain markup and the safe links', () => {
    const kept = parse(sanitizeHtml('<p><b>注意</b> <a href="https://a.example/x" id="x">链接</a> <a href="javascript:alert(1)">坏</a></p>'))
    const links = kept.querySelectorAll('a')
    expect(links[0].getAttribute('href')).toBe('https://a.example/x')
    expect(links[0].getAttribute('target')).toBe('_blank')
    expect(links[1].hasAttribute('href')).toBe(false)
    expect(kept.querySelector('b')?.textContent).toBe('注意')
  })

  it('Markdown code keeps its text without its class', () => {
    const kept = parse(markdownToSafeHtml('```js\nlet a = 1\n```'))
    expect(kept.querySelector('code')?.textContent).toBe('let a = 1\n')
    expect(kept.querySelectorAll('[class]')).toHaveLength(0)
  })
})
