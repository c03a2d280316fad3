import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'

// One component per view, each in its own file under views/ and its own
// chunk: the page loads a view's code when the view is first opened.
const Login = () => import('@/views/Login.vue')

export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/home' },
  { path: '/home', name: 'Home', component: () => import('@/views/Home.vue') },
  { path: '/createproxy', name: 'CreateProxy', component: () => import('@/views/CreateProxy.vue') },
  { path: '/proxylist', name: 'ProxyList', component: () => import('@/views/ProxyList.vue') },
  { path: '/login', name: 'Login', component: Login },
  { path: '/frpc', name: 'FrpcManager', component: () => import('@/views/FrpcManager.vue') },
  { path: '/network', name: 'Network', component: () => import('@/views/Network.vue') },
  { path: '/settings', name: 'Settings', component: () => import('@/views/Settings.vue') },
  { path: '/info', name: 'Info', component: () => import('@/views/Info.vue') },
  // The OAuth login returns here; the login view finishes it.
  { path: '/oauth_callback', component: Login },
]

export function createAppRouter() {
  return createRouter({ history: createWebHashHistory(), routes })
}
