import { h } from 'vue'
import { NInput } from 'naive-ui'
import type { DialogApi, MessageApi } from 'naive-ui'
import { deepLink, httpFetch, oauthCallback, openUrl, startLocalOauthServer, windows, type CommandArgs, type UnlistenFn } from '@/bridge'
import type { ApiEnvelope } from '@/api'
import { endpointUrl } from '@/config/endpoints'
import { ListenerGroup } from '@/utils/listeners'
import { clearLoginPending, isPendingLoginState, markLoginPending, newLoginState } from '@/links/loginPending'
import { isHttpsAddress, reachesCallback, withLoginState } from './addresses'
import { failureText } from './failureText'
import { OAuthAttempt, type OAuthAuthPayload } from './oauthAttempt'
import { page, storeLoginToken } from './signIn'

export const LOGIN_WINDOW = 'oauth-login'
const LINK_PREFIX = 'pelmora://oauth_callback'

export interface OAuthCallbackResult {
  authorization: string
  flag: boolean
  msg: string
  data: string
}

export interface SubmittedCode {
  data: OAuthCallbackResult
  headers: { authorization: string }
}

// The code exchange through the native side (the redirect address absent
// means the native default).
export async function submitOAuthCode(code: string, redirectUrl?: string): Promise<SubmittedCode> {
  const args: CommandArgs['oauth_callback'] = { code }
  if (redirectUrl !== undefined) args.redirectUrl = redirectUrl
  try {
    const data = await oauthCallback<OAuthCallbackResult>(args)
    return { data, headers: { authorization: data?.authorization ?? '' } }
  } catch (failure) {
    console.error('OAuth 请求失败:', failure)
    throw failure
  }
}

// The login page address for `callback`, asked of the service directly.
export async function getOAuthLoginUrl(callback: string): Promise<ApiEnvelope<unknown>> {
  const url = `${endpointUrl('serviceApi', '/oauth2/login')}?redirect_url=${encodeURIComponent(callback)}`
  const answer = await httpFetch(url)
  const envelope = JSON.parse(answer.body) as ApiEnvelope<unknown>
  if (envelope === null || typeof envelope !== 'object') throw new Error('登录地址的应答无法解析')
  return envelope
}

export function queryValueOf(address: string, key: string, asHttps = false): string {
  try {
    const url = new URL(asHttps ? address.replace(/^[a-z][a-z0-9+.-]*:/i, 'https:') : address)
    return url.searchParams.get(key) ?? ''
  } catch {
    return ''
  }
}

export function codeOf(address: string, asHttps = false): string {
  return queryValueOf(address, 'code', asHttps)
}

export interface OAuthUi {
  message: MessageApi
  dialog: DialogApi
  // The account section's token, set when a login succeeds.
  onToken?: (token: string) => void
}

async function closeLoginWindow(): Promise<void> {
  try {
    await (await windows.find(LOGIN_WINDOW))?.close()
  } catch {
    // already gone
  }
}

function showManualLogin(dialog: DialogApi, address: string) {
  dialog.info({
    title: '手动登录',
    content: () =>
      h('div', { class: 'manual-login' }, [
        h('p', '请复制以下链接在浏览器中打开完成登录:'),
        h(NInput, {
          value: address,
          readonly: true,
          type: 'textarea',
          autosize: { minRows: 2, maxRows: 5 },
          onFocus: (event: FocusEvent) => (event.target as HTMLTextAreaElement | null)?.select?.(),
        }),
      ]),
  })
}

// The OAuth login of the page: one attempt at a time, its triggers, and the
// one deep-link listener of the page. It outlives the Settings view, so a
// login finishes wherever the user has gone meanwhile.
class OAuthLogin {
  private attempt: OAuthAttempt | null = null
  private callback = ''
  private triggers = new ListenerGroup()
  private linkListener: Promise<UnlistenFn | null> | null = null
  private starting = false
  private ui: OAuthUi | null = null
  private outcome: Promise<boolean> | null = null
  private settle: (succeeded: boolean) => void = () => {}

  get busy(): boolean {
    return this.starting
  }

  async start(ui: OAuthUi): Promise<void> {
    if (this.starting) return
    this.starting = true
    this.ui = ui
    try {
      await this.run(ui)
    } finally {
      this.starting = false
    }
  }

  // Ends the current attempt's triggers (tests, and a new attempt).
  reset(): void {
    this.attempt?.dispose()
    this.attempt = null
    this.triggers.dispose()
    this.triggers = new ListenerGroup()
    this.settle(false)
    this.outcome = null
  }

  // The outcome of the running attempt when `code` is one of its codes (the
  // callback page's login link brings the same code back): true once it
  // succeeded, false when it failed. Null for any other code.
  follow(code: string): Promise<boolean> | null {
    return this.attempt && !this.attempt.done && this.attempt.has(code) ? this.outcome : null
  }

  private async run(ui: OAuthUi): Promise<void> {
    const { message } = ui
    message.loading('正在准备登录...', { duration: 2000 })
    // An open login window returns to the server it was opened for: focus
    // it, and start no other server (that would stop this one).
    let open = null
    try {
      open = await windows.find(LOGIN_WINDOW)
    } catch (failure) {
      console.warn('查找登录窗口失败:', failure)
    }
    if (open) {
      await open.setFocus().catch((failure) => console.warn('聚焦登录窗口失败:', failure))
      return
    }

    // A fresh state for each attempt: only a callback that brings it back
    // answers this login.
    const state = newLoginState()
    let callback: string
    let envelope: ApiEnvelope<unknown>
    try {
      callback = `${await startLocalOauthServer<string>({ state })}/oauth_callback`
      envelope = await getOAuthLoginUrl(callback)
    } catch (failure) {
      console.error('获取登录URL失败:', failure)
      message.error(`请求登录URL时发生错误: ${failureText(failure)}`)
      return
    }
    if (envelope.flag !== true) {
      message.error(`无法获取登录URL: ${envelope.msg || '未知错误'}`)
      return
    }
    if (!isHttpsAddress(envelope.data)) {
      console.error('登录地址不是 https:', envelope.data)
      message.error('获取到的登录地址异常，已停止打开')
      return
    }
    const loginUrl = withLoginState(envelope.data, state)

    try {
      await this.begin(callback, state)
      // The callback page answers with a login link: this page expects it.
      markLoginPending(state)
      await this.createWindow(ui, loginUrl)
    } catch (failure) {
      console.error('打开登录窗口出错:', failure)
      await this.openInBrowser(ui, loginUrl)
    }
  }

  private async createWindow(ui: OAuthUi, loginUrl: string): Promise<void> {
    const { message } = ui
    try {
      await windows.create({
        label: LOGIN_WINDOW,
        url: loginUrl,
        title: 'WendrixID 登录',
        width: 520,
        height: 720,
        resizable: true,
        decorations: true,
        center: true,
      })
      message.success('已打开登录窗口')
    } catch (failure) {
      console.error('创建登录窗口失败:', failure)
      message.error('创建登录窗口失败')
      throw failure
    }
  }

  private async openInBrowser(ui: OAuthUi, address: string): Promise<void> {
    try {
      await openUrl(address)
    } catch (failure) {
      console.error('回退到外部浏览器失败:', failure)
      ui.message.error('无法打开登录页面，请手动复制链接进行登录')
      showManualLogin(ui.dialog, address)
    }
  }

  private async begin(callback: string, state: string): Promise<void> {
    this.reset()
    this.callback = callback
    const attempt = new OAuthAttempt({
      exchange: async (code) => {
        this.ui?.message.loading('正在完成授权...', { duration: 1500 })
        const result = await submitOAuthCode(code, callback)
        return result.headers.authorization || result.data?.data || ''
      },
      succeed: (token) => this.succeed(token),
      fail: (text) => {
        this.ui?.message.error(text)
        this.settle(false)
        clearLoginPending()
        void closeLoginWindow()
      },
    })
    this.attempt = attempt
    this.outcome = new Promise<boolean>((resolve) => {
      this.settle = (succeeded) => {
        this.settle = () => {}
        resolve(succeeded)
      }
    })
    const triggers = this.triggers
    const matches = (address: unknown): address is string => reachesCallback(address, callback, state)
    const subscriptions: Array<Promise<unknown>> = [
      triggers.add(
        windows.onNavigation(({ label, url }) => {
          try {
            if (label === LOGIN_WINDOW && matches(url)) attempt.windowReached(codeOf(url))
          } catch (failure) {
            console.error('处理导航事件出错:', failure)
          }
        }),
      ),
      // A closed login window sends no login link any more.
      triggers.add(
        windows.onDestroyed((label) => {
          if (label === LOGIN_WINDOW) clearLoginPending()
        }),
      ),
      triggers.listen<{ code?: string; url?: string }>('oauth-code', (payload) => {
        try {
          if (!matches(payload?.url)) return
          attempt.serverReceived(payload.code || codeOf(payload.url))
        } catch (failure) {
          console.error('处理本地回调事件出错:', failure)
        }
      }),
      triggers.listen<OAuthAuthPayload>('oauth-auth', (payload) => {
        try {
          attempt.serverAnswered(payload ?? {})
        } catch (failure) {
          console.error('处理 oauth-auth 事件失败:', failure)
        }
      }),
      this.listenForLinks(),
    ]
    await Promise.all(subscriptions.map((subscription) => subscription.catch((failure) => console.warn('注册登录监听失败:', failure))))
  }

  // One deep-link listener for the page's whole life; it hands codes to the
  // attempt that runs when they come.
  private listenForLinks(): Promise<unknown> {
    this.linkListener ??= deepLink
      .onOpenUrl((urls) => {
        for (const url of urls ?? []) {
          try {
            if (typeof url !== 'string' || !url.startsWith(LINK_PREFIX)) continue
            if (!isPendingLoginState(queryValueOf(url, 'state', true))) {
              console.warn('登录链接不属于本页发起的登录，已忽略')
              continue
            }
            const code = codeOf(url, true)
            if (code) this.attempt?.linkReceived(code)
          } catch (failure) {
            console.error('处理 deep link 出错:', failure)
          }
        }
      })
      .catch((failure) => {
        console.warn('注册 deep-link 监听失败:', failure)
        this.linkListener = null
        return null
      })
    return this.linkListener
  }

  private succeed(token: string): void {
    storeLoginToken(token, { copy: true })
    this.ui?.onToken?.(token)
    this.ui?.message.success('登录成功')
    this.settle(true)
    clearLoginPending()
    this.reset()
    void closeLoginWindow().finally(() => page.reload())
  }

  // For tests: the callback address of the running attempt.
  get callbackAddress(): string {
    return this.callback
  }
}

export const oauthLogin = new OAuthLogin()
