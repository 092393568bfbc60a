import { defineConfig } from 'vitest/config';

// The installed package's run (scripts/check-package.sh unpacks it first).
export default defineConfig({
  test: {
    include: ['**/*.pkg.ts'],
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
});
