import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { arDictionary as ar } from './ar';
import { enDictionary as en } from './en';

const placeholdersOf = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('dictionaries', () => {
  it('hold the same keys, each with a non-empty text and the same placeholders in both languages', () => {
    expect(Object.keys(ar).sort()).toEqual(Object.keys(en).sort());
    for (const key of Object.keys(en) as (keyof typeof en)[]) {
      expect(en[key].trim(), key).not.toBe('');
      expect(ar[key].trim(), key).not.toBe('');
      expect(placeholdersOf(ar[key]), key).toEqual(placeholdersOf(en[key]));
    }
  });

  it('use only the placeholder names the interface fills', () => {
    const known = new Set(['count', 'name', 'time', 'total', 'online', 'synced', 'current', 'latest', 'error', 'failed', 'old', 'new', 'status', 'label', 'reason', 'path', 'file', 'days', 'url']);
    for (const text of Object.values(en)) for (const name of placeholdersOf(text)) expect(known).toContain(name);
  });

  it('every literal key passed to t() in the page source exists', () => {
    const root = fileURLToPath(new URL('..', import.meta.url));
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) files.push(path);
      }
    };
    walk(root);
    const unknown: string[] = [];
    for (const file of files) {
      const source = readFileSync(file, 'utf8');
      for (const match of source.matchAll(/\bt\(\s*(['"])([A-Za-z0-9_]+)\1/g)) {
        if (!(match[2] in en)) unknown.push(`${file}: ${match[2]}`);
      }
    }
    expect(unknown).toEqual([]);
  });
});
