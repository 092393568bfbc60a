import { defineConfig } from 'vitest/config';

// The sync comparison starts real programs and moves gigabytes: one file, no time limit worth hitting.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['*.measure.ts'],
    fileParallelism: false,
    testTimeout: 4 * 3600_000,
    hookTimeout: 600_000,
  },
});
