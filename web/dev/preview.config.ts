// Dev-only build of the page against dev/mockDesktop.ts, for screenshots and timing in a plain
// browser: npx vite build --config dev/preview.config.ts && npx vite preview --config dev/preview.config.ts
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

const mock = fileURLToPath(new URL('./mockDesktop.ts', import.meta.url))

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  plugins: [vue()],
  resolve: {
    alias: [{ find: /^(\.\.?\/)+desktop$/, replacement: mock }],
  },
  build: {
    outDir: '/tmp/tovi-preview',
    emptyOutDir: true,
    target: 'es2022',
    rollupOptions: { input: fileURLToPath(new URL('./preview.html', import.meta.url)) },
  },
  preview: { port: 4179, strictPort: true },
})
