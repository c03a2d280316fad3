import { describe, expect, it } from 'vitest'
import { describeServiceFailure } from '@/views/outage/serviceFailure'

describe('the cause of a failed service call, in words', () => {
  it.each([
    ['error decoding response body: expected value at line 1 column 1', '服务返回的内容无法解析', true],
    ['Operation timed out after 10001 milliseconds with 0 bytes received', '连接超时', true],
    ['Could not resolve host: api.example', '无法解析服务地址', true],
    ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', '无法连接到服务器', true],
    ['SSL certificate problem: unable to get local issuer certificate', '安全连接失败', true],
    ['Recv failure: Connection reset by peer', '连接意外中断', true],
    ['something the client never said before', '网络请求失败', true],
    // The page's own texts are already words.
    ['服务无应答', '服务无应答', false],
    ['  ', '服务无应答', false],
  ])('%s', (text, cause, kept) => {
    const failure = describeServiceFailure(text)
    expect(failure.cause).toBe(cause)
    expect(failure.detail).toBe(kept ? text.trim() : '')
  })
})
