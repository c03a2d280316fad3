import type { Component } from 'vue'
import {
  AddOutline,
  BuildOutline,
  EnterOutline,
  HomeOutline,
  InformationCircleOutline,
  LogoWebComponent,
  SettingsOutline,
  TerminalOutline,
} from '@vicons/ionicons5'

export interface MenuItem {
  label: string
  key: string
  route?: string
  icon: Component
}

export const MENU_ITEMS: MenuItem[] = [
  { label: '主页', key: 'home', route: 'Home', icon: HomeOutline },
  { label: '新建隧道', key: 'newproxy', route: 'CreateProxy', icon: AddOutline },
  { label: '隧道管理', key: 'proxylist', route: 'ProxyList', icon: BuildOutline },
  { label: '日志', key: 'frpc', route: 'FrpcManager', icon: TerminalOutline },
  { label: '网络', key: 'network', route: 'Network', icon: LogoWebComponent },
  { label: '设置', key: 'settings', route: 'Settings', icon: SettingsOutline },
  { label: '关于', key: 'info', route: 'Info', icon: InformationCircleOutline },
  { label: '打开网页面板', key: 'webpanel', icon: EnterOutline },
]

// The menu key that a route selects, or null when it selects none: the item
// that leads to the route (so the create view and the log view, whose keys
// are not their routes' names, select their own items too).
export function menuKeyForRoute(name: unknown): string | null {
  if (typeof name !== 'string') return null
  return MENU_ITEMS.find((item) => item.route === name)?.key ?? null
}

// New tunnels need a signed-in user.
export function menuItemDisabled(key: string, hasToken: boolean): boolean {
  return key === 'newproxy' && !hasToken
}

export function webConsoleAddress(base: string, token: string | undefined): string {
  return token ? `${base}/fastlogin?auth=${encodeURIComponent(token)}` : `${base}/`
}
