import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import { readFileSync } from 'node:fs'

// The addresses the page uses are settings of the native build: the CMake
// fragment writes them to a JSON file and names it in the environment.
const endpointsFile = process.env.PELMORA_UI_ENDPOINTS
const endpoints = endpointsFile ? JSON.parse(readFileSync(endpointsFile, 'utf8')) : {}

const source = (path: string) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig(({ command }) => ({
  base: './',
  plugins: [vue()],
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
    // A loaded machine (several builds and browsers at once) is slow; a
    // fault still fails, only later.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
}))
