import { isLoggedIn } from '@/api'
import { linkForLog, loginRoute, parseLink, quickStartOf } from './links'
import { claimLoginLinkState } from './loginPending'
import { claimLoginLink, releaseLoginLink } from './processedUrls'
import { quickStart, type QuickStartDeps } from './quickStart'

export interface LinkDeps extends QuickStartDeps {
  raiseWindow(): Promise<void>
  navigate(path: string): Promise<unknown> | void
}

// What became of a link: acted on (an error shown counts), refused by the
// user, or left alone (not ours, a repeat, or another's to take).
export type LinkOutcome = 'done' | 'refused' | 'ignored'

// The OAuth login in the account section takes its own callback links.
const OAUTH_CALLBACK = 'oauth_callback'

// Acts on one link of the launcher's scheme; other text is ignored.
export async function handleLink(text: string, deps: LinkDeps): Promise<LinkOutcome> {
  const link = parseLink(text)
  if (!link || link.action === OAUTH_CALLBACK) return 'ignored'
  const { ui } = deps
  if (link.action === 'login' && !(await claimLoginLink(text))) {
    console.log('已处理过该 login deeplink，跳过:', linkForLog(text))
    return 'ignored'
  }
  // A login link is honoured only as the answer to the login this page
  // started (its state), once; any other changes nothing and leaves no
  // trace. On a signed-in page that is the callback page's own link after
  // the login went through.
  if (link.action === 'login' && !claimLoginLinkState(link.params.get('state'))) {
    await releaseLoginLink(text)
    if (isLoggedIn()) return 'ignored'
    console.warn('登录链接不属于本页发起的登录，已拒绝:', linkForLog(text))
    ui.error('登录失败：登录链接无效或已过期')
    return 'done'
  }
  try {
    await deps.raiseWindow()
  } catch (failure) {
    console.error('窗口提升失败:', failure)
  }
  if (link.action === 'login') {
    const code = link.params.get('code')
    if (!code) {
      ui.error('登录失败：未获取到 token')
      return 'done'
    }
    ui.success('获取到登录码')
    await deps.navigate(loginRoute(code))
    return 'done'
  }
  if (link.action === 'start_proxy') {
    const start = quickStartOf(link.params)
    if (!start) {
      await Promise.resolve(ui.desktop('快速启动链接格式错误', '请检查链接格式是否正确')).catch(() => {})
      return 'done'
    }
    return quickStart(start, deps)
  }
  ui.error('错误:未知链接操作')
  return 'done'
}
