import { defineConfig } from 'vitest/config';

// Each account costs a real scrypt hash, and the tests run beside the native build: allow them time.
export default defineConfig({ test: { testTimeout: 30_000, hookTimeout: 30_000 } });
