/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import { pageDefines } from './buildDefines';

// The desktop webview is Chromium 102: everything that reaches it at run time
// must be built for that target.
export default defineConfig({
  base: './',
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: 'public',
  define: pageDefines(),
  build: {
    target: 'chrome102',
    cssTarget: 'chrome102',
    outDir: fileURLToPath(new URL('../web-dist', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // NUVOK_WEB_MINIFY=0 keeps the functions' names, for readable profiles of the page.
    minify: process.env.NUVOK_WEB_MINIFY !== '0',
    rollupOptions: {
      onwarn(warning, warn) {
        // React libraries mark modules "use client"; meaningless in a single-page bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
