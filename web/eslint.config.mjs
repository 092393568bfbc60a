// Feature cores and services touch no page globals: time, storage, files and
// RTC come in as ports, so they run in Node under tests. Import rules live in
// .dependency-cruiser.cjs.
import tseslint from 'typescript-eslint';

export default [
  {
    files: ['src/services/**/*.ts', 'src/features/sync/**/*.ts', 'src/features/*/core/**/*.ts'],
    ignores: ['**/*.test.ts', '**/*.bench.ts', '**/testing/**', '**/*.testkit.ts'],
    languageOptions: { parser: tseslint.parser },
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'window', message: 'Cores and services get what they need from the page as ports.' },
        { name: 'document', message: 'Cores and services get what they need from the page as ports.' },
      ],
    },
  },
];
