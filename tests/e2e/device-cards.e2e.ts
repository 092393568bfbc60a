// The device cards in Chromium at two window widths and in both languages: the
// request counters of the list row, the figure captions that wait for wide
// windows, the shimmer on the transfer bar and the empty list's button.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { writeBundledPage } from './harness/bundle';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

let browser: Browser;
let site: { url: string; close(): Promise<unknown> };
let folder: string;

beforeAll(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvok-cards-page-'));
  await writeBundledPage(path.join(here, 'fixtures/deviceCardsInPage.tsx'), folder, 'cards');
  site = await serveStatic(folder);
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await site?.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

async function open(lang: 'en' | 'ar', width: number): Promise<Page> {
  const page = await (await browser.newContext({ viewport: { width, height: 1100 } })).newPage();
  page.on('pageerror', (e) => console.log('page error', e));
  await page.addInitScript((l) => localStorage.setItem('nuvok.lang', l), lang);
  await page.goto(`${site.url}/`);
  await page.locator('[data-view-mode="list"] .nv-card').first().waitFor();
  await page.waitForTimeout(800); // the cards' entry
  return page;
}

/** The shown captions of one form's first card. */
const captions = (page: Page, mode: string) =>
  page.locator(`[data-view-mode="${mode}"] .nv-card >> nth=0`).locator('.nv-card-fig-cap').evaluateAll((els) => els.filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.textContent));

describe('device cards', () => {
  it.each([
    ['en', 1180, { comfortable: ['Folders', 'Files', 'Syncing'], compact: [], list: [] }],
    ['en', 1400, { comfortable: ['Folders', 'Files', 'Syncing'], compact: ['Folders', 'Files'], list: ['Folders', 'Files'] }],
    ['ar', 1180, { comfortable: ['المجلدات', 'الملفات', 'جارٍ المزامنة'], compact: [], list: [] }],
    ['ar', 1400, { comfortable: ['المجلدات', 'الملفات', 'جارٍ المزامنة'], compact: ['المجلدات', 'الملفات'], list: ['المجلدات', 'الملفات'] }],
  ] as const)('%s at %i px', async (lang, width, expected) => {
    const page = await open(lang, width);
    for (const mode of ['comfortable', 'compact', 'list'] as const) expect(await captions(page, mode)).toEqual(expected[mode]);

    // The list row carries the two counters beside the name; the quiet device none.
    const listName = page.locator('[data-view-mode="list"] .nv-card >> nth=0').locator('.nv-card-name');
    expect(await listName.locator('.nv-card-req').allTextContents()).toEqual(['2', '1']);
    expect(await listName.locator('.nv-card-req svg').count()).toBe(2);
    expect(await page.locator('[data-view-mode="list"] .nv-card >> nth=1').locator('.nv-card-req').count()).toBe(0);

    // Every transfer bar shimmers.
    const shimmer = await page.locator('.nv-card-bar-fill').evaluateAll((els) => els.map((e) => getComputedStyle(e, '::after').animationName));
    expect(shimmer.length).toBe(3);
    expect(new Set(shimmer)).toEqual(new Set(['nv-shimmer']));

    // The files chevron points in the reading direction.
    const chevrons = await page.locator('.nv-card-files-btn svg').evaluateAll((els) => [...new Set(els.map((e) => e.getAttribute('class')))]);
    expect(chevrons).toEqual([lang === 'ar' ? 'lucide lucide-chevron-left' : 'lucide lucide-chevron-right']);

    // The empty list offers a small button with its icon.
    const add = page.locator('[data-empty] .nv-empty-actions button');
    expect(await add.locator('svg').count()).toBe(1);
    expect((await add.boundingBox())!.height).toBe(32);

    saveScreenshot(`device-cards-${width}-${lang}`, await page.screenshot());
  });
});
