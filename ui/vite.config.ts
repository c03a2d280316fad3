import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import type { Plugin } from 'vite'
import { fileURLToPath } from 'node:url'
import { readFileSync } from 'node:fs'

// The addresses the page uses are settings of the native build: the CMake
// fragment writes them to a JSON file and names it in the environment.
const endpointsFile = process.env.PELMORA_UI_ENDPOINTS
const endpoints = endpointsFile ? JSON.parse(readFileSync(endpointsFile, 'utf8')) : {}

const source = (path: string) => fileURLToPath(new URL(path, import.meta.url))

// The first view's code (its chunk, the chunks it imports and their styles)
// is named in the entry page, so the browser fetches it beside the entry
// script. Without this its request starts only once the entry script has
// run and the router asks for the view, and the first paint waits for a
// second round of requests.
function preloadFirstView(view: string): Plugin {
  return {
    name: 'preload-first-view',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const bundle = context.bundle
        if (!bundle) return []
        const chunk = (file: string) => {
          const output = bundle[file]
          return output?.type === 'chunk' ? output : undefined
        }
        const first = Object.values(bundle).find((output) => output.type === 'chunk' && output.facadeModuleId === view)
        if (!first || first.type !== 'chunk') throw new Error(`the first view ${view} has no chunk of its own`)
        // What the entry imports is named already.
        const named = new Set<string>()
        const walk = (file: string, into: Set<string>) => {
          if (into.has(file) || !chunk(file)) return
          into.add(file)
          for (const imported of chunk(file)!.imports) walk(imported, into)
        }
        for (const output of Object.values(bundle)) if (output.type === 'chunk' && output.isEntry) walk(output.fileName, named)
        const wanted = new Set<string>()
        walk(first.fileName, wanted)
        const files = [...wanted].filter((file) => !named.has(file))
        const styles = files.flatMap((file) => [...(chunk(file)!.viteMetadata?.importedCss ?? [])])
        return [
          ...files.map((file) => ({
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: '', href: `./${file}` },
            injectTo: 'head' as const,
          })),
          // Fetched, not applied: a style sheet of the page would hold its
          // first paint back; the view applies its own when it loads.
          ...styles.map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', as: 'style', crossorigin: '', href: `./${file}` },
            injectTo: 'head' as const,
          })),
        ]
      },
    },
  }
}

export default defineConfig(({ command }) => ({
  base: './',
  plugins: [vue(), preloadFirstView(source('./src/views/Home.vue'))],
  resolve: {
    alias: {
      '@': source('./src'),
      // Only in the built page: the tests' document may lack the engine's own.
      ...(command === 'build' ? { '@juggle/resize-observer': source('./src/shims/resizeObserver.ts') } : {}),
    },
  },
  define: {
    __PELMORA_ENDPOINTS__: JSON.stringify(endpoints),
    // Every component is written with `setup`; the Options API's support
    // code stays out of the page.
    __VUE_OPTIONS_API__: 'false',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The entry script holds the frame (title bar, menu, services); each
    // view is a chunk of its own, loaded when it is first opened.
    chunkSizeWarningLimit: 400,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
    restoreMocks: true,
    // A loaded machine (several builds and browsers at once) is slow: a
    // view's first mount there has taken a minute. A fault still fails,
    // only later.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
}))
