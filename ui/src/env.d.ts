/// <reference types="vite/client" />

// The page's addresses, from the build's settings (see src/config/endpoints.ts).
declare const __PELMORA_ENDPOINTS__: Record<string, string> | undefined

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
