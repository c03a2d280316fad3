import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'
import Placeholder from '@/views/Placeholder.vue'

// Views that are still to come show a plain placeholder with their title.
const placeholder = (title: string) => ({ component: Placeholder, props: { title } })

export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/home' },
  { path: '/home', name: 'Home', ...placeholder('主页') },
  { path: '/createproxy', name: 'CreateProxy', ...placeholder('新建隧道') },
  { path: '/proxylist', name: 'ProxyList', ...placeholder('隧道管理') },
  { path: '/login', name: 'Login', ...placeholder('登录') },
  { path: '/frpc', name: 'FrpcManager', ...placeholder('日志') },
  { path: '/network', name: 'Network', ...placeholder('网络') },
  { path: '/settings', name: 'Settings', ...placeholder('设置') },
  { path: '/info', name: 'Info', ...placeholder('关于') },
  { path: '/oauth_callback', ...placeholder('登录') },
]

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
