import { defineConfig } from 'vitest/config';

// End-to-end runs start real programs: one file at a time, generous limits.
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
