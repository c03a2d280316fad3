import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import { readFileSync } from 'node:fs'

// The addresses the page uses are settings of the native build: the CMake
// fragment writes them to a JSON file and names it in the environment.
const endpointsFile = process.env.PELMORA_UI_ENDPOINTS
const endpoints = endpointsFile ? JSON.parse(readFileSync(endpointsFile, 'utf8')) : {}

export default defineConfig({
  base: './',
  plugins: [vue()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  define: {
    __PELMORA_ENDPOINTS__: JSON.stringify(endpoints),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script and one style sheet, loaded by the entry page.
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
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
})
