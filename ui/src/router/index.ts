import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'
import Home from '@/views/Home.vue'
import CreateProxy from '@/views/CreateProxy.vue'
import ProxyList from '@/views/ProxyList.vue'
import Login from '@/views/Login.vue'
import FrpcManager from '@/views/FrpcManager.vue'
import Network from '@/views/Network.vue'
import Settings from '@/views/Settings.vue'
import Info from '@/views/Info.vue'

// One component per view, each in its own file under views/.
export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/home' },
  { path: '/home', name: 'Home', component: Home },
  { path: '/createproxy', name: 'CreateProxy', component: CreateProxy },
  { path: '/proxylist', name: 'ProxyList', component: ProxyList },
  { path: '/login', name: 'Login', component: Login },
  { path: '/frpc', name: 'FrpcManager', component: FrpcManager },
  { path: '/network', name: 'Network', component: Network },
  { path: '/settings', name: 'Settings', component: Settings },
  { path: '/info', name: 'Info', component: Info },
  // The OAuth login returns here; the login view finishes it.
  { path: '/oauth_callback', component: Login },
]

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
