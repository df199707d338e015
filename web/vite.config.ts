// Build and test configuration of the page. The build lands in the repository's dist/, which the
// asset table generator compiles into the client; the page is served from tovi://localhost/.
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  base: './',
  plugins: [vue()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // The web view is a current WebKitGTK; no legacy transforms needed.
    target: 'es2022',
    // Images stay files of their own rather than data URLs inside the script.
    assetsInlineLimit: 0,
    // One module on purpose: the page ships inside the binary, there is no network to split for.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: 'happy-dom',
    include: ['tests/**/*.test.ts'],
    restoreMocks: true,
    // Importing the component toolkit afresh takes seconds on a loaded machine; a hang still fails.
    testTimeout: 30000,
  },
})
