// Import rules of the page, checked on every build. Layers point one way:
// shared <- platform <- services <- features <- app; a feature never imports
// another feature (what two share moves to shared/); the platform adapters,
// services and feature cores import no React or other view library.
const VIEW_LIBRARIES = '^node_modules/(react|react-dom|motion|lucide-react|clsx)/';
const CORES = '^src/(platform/|services/|features/sync/|features/[^/]+/core/)';

module.exports = {
  forbidden: [
    {
      name: 'shared-imports-only-shared',
      comment: 'shared/ is the bottom layer: kit, theme, texts and small libraries.',
      severity: 'error',
      from: { path: '^src/shared/' },
      to: { path: '^src/(platform|services|features|app)/' },
    },
    {
      name: 'platform-imports-shared-only',
      comment: 'platform/ holds the host bridge and its adapters: no services, features or app.',
      severity: 'error',
      from: { path: '^src/platform/' },
      to: { path: '^src/(services|features|app)/' },
    },
    {
      name: 'services-import-down-only',
      comment: 'services/ (server client, signaling, identity) know nothing of features or the app.',
      severity: 'error',
      from: { path: '^src/services/' },
      to: { path: '^src/(features|app)/' },
    },
    {
      name: 'features-never-import-the-app',
      comment: 'The app composes the features; features get what they need passed in.',
      severity: 'error',
      from: { path: '^src/features/' },
      to: { path: '^src/app/' },
    },
    {
      name: 'no-feature-imports-another',
      comment: 'What two features share moves to shared/ (or comes in from the app).',
      severity: 'error',
      from: { path: '^src/features/([^/]+)/' },
      to: { path: '^src/features/', pathNot: '^src/features/$1/' },
    },
    {
      name: 'cores-import-no-view-library',
      comment: 'Platform adapters, services and feature cores are plain TypeScript; React only renders.',
      severity: 'error',
      from: { path: CORES },
      to: { path: VIEW_LIBRARIES },
    },
    {
      name: 'no-circular',
      severity: 'error',
      from: { path: '^src/' },
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
    exclude: { path: '\\.(test|bench)\\.tsx?$' },
  },
};
