import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'

// The web console's base URL is a setting of the native build; the CMake
// fragment hands it over in the environment.
const webConsoleBase = process.env.PELMORA_WEB_CONSOLE_BASE || 'https://console.pelmora.net'

export default defineConfig({
  base: './',
  plugins: [vue()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  define: {
    __WEB_CONSOLE_BASE__: JSON.stringify(webConsoleBase),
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
    restoreMocks: true,
  },
})
