import type { InjectionKey, Ref } from 'vue'
import type { ColorScheme } from './theme'

export interface UserRecord {
  token?: string
  username?: string
  email?: string
  id?: number | string
  friendlyGroup?: string
  group?: string
  used?: number
  proxies?: number
  outLimit?: number
  inLimit?: number
  regTime?: string
  traffic?: number | string
  realname?: boolean
  [member: string]: unknown
}

// "loading" while the first answer is awaited, "unreachable" while the
// service gives none that says who is signed in (the token is kept).
export type AccountStatus = 'loading' | 'signedIn' | 'signedOut' | 'unreachable'

export interface UserInfoState {
  userInfo: Ref<UserRecord>
  getUserInfo: () => Promise<void>
  // Absent where a view is mounted on its own (tests).
  status?: Ref<AccountStatus>
  // Why the record could not be loaded, while `status` is "unreachable".
  failure?: Ref<string>
}

export interface DarkModeState {
  colorScheme: Ref<ColorScheme>
  toggleColorScheme: () => void
}

export interface BackgroundImageControl {
  backgroundImage: Ref<string>
  setBackgroundImage: (address: string) => void
  backgroundBlur: Ref<number>
  setBackgroundBlur: (value: number) => void
  backgroundOpacity: Ref<number>
  setBackgroundOpacity: (value: number) => void
  overlayColorEnabled: Ref<boolean>
  toggleOverlayColor: () => void
}

// The keys match the names the views inject.
export const USER_INFO = 'userInfo' as unknown as InjectionKey<UserInfoState>
export const COLLAPSED = 'collapsed' as unknown as InjectionKey<Ref<boolean>>
export const DARK_MODE = 'darkMode' as unknown as InjectionKey<DarkModeState>
export const BACKGROUND_IMAGE_CONTROL = 'backgroundImageControl' as unknown as InjectionKey<BackgroundImageControl>
