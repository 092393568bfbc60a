import { defineConfig } from 'vitest/config';

// Starts two real programs on their own X displays: one file, generous limits.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['*.measure.ts'],
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 300_000,
  },
});
