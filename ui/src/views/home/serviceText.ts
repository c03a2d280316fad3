// The renderer of the service's text (markdown-it and DOMPurify) is most of
// Home's code and nothing of the first paint needs it: it is loaded when
// there is service text to show, once for the page.
export type ServiceTextRenderer = typeof import('@/utils/safeHtml')

let loading: Promise<ServiceTextRenderer> | null = null

export function loadServiceTextRenderer(): Promise<ServiceTextRenderer> {
  // A load that failed is tried again at the next announcement.
  loading ??= import('@/utils/safeHtml').catch((failure) => {
    loading = null
    throw failure
  })
  return loading
}
