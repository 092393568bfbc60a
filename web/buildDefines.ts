// Values the page's code reads as constants, for the page's build and for the
// test bundles made from its sources.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/** One version for the program and the page: the project's VERSION file. */
export function pageDefines(): Record<string, string> {
  const version = readFileSync(fileURLToPath(new URL('../VERSION', import.meta.url)), 'utf8').trim();
  return { __NUVOK_VERSION__: JSON.stringify(version) };
}
