// Why a call of the service failed, in the user's words. The native HTTP
// client reports in its library's English ("Could not resolve host: …",
// "error decoding response body: …"); the views name the cause in Chinese
// first and keep the library's text as the detail, for a report.
export interface ServiceFailure {
  cause: string
  // The text as it came, when it says more than the cause (else empty).
  detail: string
}

const CAUSES: Array<[RegExp, string]> = [
  [/error decoding response body|解析响应失败|expected value|parse error|invalid json/i, '服务返回的内容无法解析'],
  [/timed? ?out|timeout/i, '连接超时'],
  [/could not resolve|couldn't resolve|name (?:or service )?not known|domain name not found/i, '无法解析服务地址'],
  [/failed to connect|couldn't connect|connection refused/i, '无法连接到服务器'],
  [/ssl|tls|certificate|schannel/i, '安全连接失败'],
  [/connection reset|empty reply|recv failure|send failure|invalid http|transfer closed/i, '连接意外中断'],
]

// Latin letters only: a text of the page's own (Chinese) is shown as it is.
const FOREIGN = /^[\x20-\x7e]+$/

export function describeServiceFailure(text: string): ServiceFailure {
  const trimmed = text.trim()
  if (trimmed === '') return { cause: '服务无应答', detail: '' }
  for (const [pattern, cause] of CAUSES) if (pattern.test(trimmed)) return { cause, detail: trimmed }
  if (FOREIGN.test(trimmed)) return { cause: '网络请求失败', detail: trimmed }
  return { cause: trimmed, detail: '' }
}
