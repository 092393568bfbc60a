import { defineConfig } from 'vitest/config';

// The long run of two real programs: one file, no time limit worth hitting.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['*.soak.ts'],
    fileParallelism: false,
    testTimeout: 4 * 3600_000,
    hookTimeout: 600_000,
  },
});
