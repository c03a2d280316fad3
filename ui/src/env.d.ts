/// <reference types="vite/client" />

declare const __WEB_CONSOLE_BASE__: string

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
