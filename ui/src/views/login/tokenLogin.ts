import type { MessageApi } from 'naive-ui'
import { proxyApi } from '@/bridge'
import type { ApiEnvelope } from '@/api'
import { page, storeLoginToken } from './signIn'

// Signs in with a token pasted from the web panel, once the service has
// accepted it. Resolves to whether it did.
export async function loginWithToken(pasted: string, message: MessageApi, onToken: (token: string) => void): Promise<boolean> {
  const token = pasted.trim()
  if (token === '') {
    message.error('请输入 Authorization')
    return false
  }
  message.loading('正在登录...', { duration: 2000 })
  let answer: { data?: ApiEnvelope | null } | null
  try {
    answer = await proxyApi({ url: 'getUserInfo', method: 'POST', headers: { Authorization: token }, body: {} })
  } catch (failure) {
    console.error('登录过程中出错:', failure)
    message.error('登录失败，请稍后重试')
    return false
  }
  const envelope = answer?.data
  if (!envelope || typeof envelope !== 'object' || envelope.flag !== true) {
    message.error((envelope && typeof envelope.msg === 'string' && envelope.msg) || '登录失败：无效的 Authorization')
    return false
  }
  storeLoginToken(token, { copy: true })
  onToken(token)
  message.success('登录成功')
  page.reload()
  return true
}
