// Bundles a page-side test entry with the page's own build settings (Chromium 102
// target), for injection into a desktop page or for serving to a browser page.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { pageDefines } from '../../../web/buildDefines';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web');

type BuildOutput = Awaited<ReturnType<typeof build>>;

/** Runs the page's build on one entry, without writing; answers what it produced. */
async function buildEntry(entry: string, format: 'es' | 'iife', extra: { cssCodeSplit?: boolean; assetsInlineLimit?: number } = {}) {
  // React and friends pick their production builds from NODE_ENV, which Vitest sets to "test".
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    const output: BuildOutput = await build({
      configFile: false,
      root: webDir,
      logLevel: 'silent',
      mode: 'production',
      define: { 'process.env.NODE_ENV': '"production"', ...pageDefines() },
      build: {
        write: false,
        target: 'chrome102',
        minify: false,
        ...extra,
        lib: { entry, formats: [format], name: 'nuvokTestBundle', fileName: () => 'bundle.js' },
      },
    });
    const results = Array.isArray(output) ? output : [output];
    const files = results.flatMap((r) => ('output' in r ? r.output : []));
    const chunk = files.find((o) => o.type === 'chunk' && o.isEntry);
    if (!chunk || chunk.type !== 'chunk') throw new Error(`nothing bundled from ${entry}`);
    return { code: chunk.code, files };
  } finally {
    process.env.NODE_ENV = nodeEnv;
  }
}

export async function bundlePage(entry: string, format: 'es' | 'iife'): Promise<string> {
  return (await buildEntry(entry, format)).code;
}

/** Like bundlePage (ES module), with the style sheets the entry imports gathered into one text. */
export async function bundlePageWithStyles(entry: string): Promise<{ js: string; css: string }> {
  const { code, files } = await buildEntry(entry, 'es', { cssCodeSplit: false, assetsInlineLimit: 100_000_000 });
  const css = files
    .filter((o) => o.type === 'asset' && o.fileName.endsWith('.css'))
    .map((o) => (o.type === 'asset' ? String(o.source) : ''))
    .join('\n');
  return { js: code, css };
}

/** Writes the entry, bundled with its styles, into `folder` as an index.html page of its own. */
export async function writeBundledPage(entry: string, folder: string, name: string): Promise<void> {
  const bundle = await bundlePageWithStyles(entry);
  fs.writeFileSync(path.join(folder, `${name}.js`), bundle.js);
  fs.writeFileSync(path.join(folder, `${name}.css`), bundle.css);
  fs.writeFileSync(
    path.join(folder, 'index.html'),
    `<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="/${name}.css"><div id="root"></div><script type="module" src="/${name}.js"></script>`,
  );
}
