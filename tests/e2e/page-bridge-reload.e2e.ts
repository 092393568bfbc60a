// The page bridge across reloads of the program's page: the native side answers
// every call on the channel, and an answer to a call the previous document made
// can reach the document that replaced it. Nothing there waits for it, and it
// must not break the new page.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import fs from 'node:fs';
import type { CdpSession } from './harness/cdp.mjs';
import { launchDesktop, programPath, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome } from './harness/processes.mjs';

// The channel's message type of an answer to a call.
const RESPONSE = 10;

// An unknown command: the native side answers it at once, with a refusal.
const unknownCall = "window.__NUVOK_HOST__.invoke('no_such_command', {}).then(() => 'answered', (e) => String(e).startsWith('Command ') ? 'refused' : String(e))";

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1' || !fs.existsSync(programPath) || !process.env.DISPLAY)('page bridge across reloads', () => {
  let app: DesktopApp;
  let device: ReturnType<typeof makeDeviceHome>;
  let page: CdpSession;

  beforeAll(async () => {
    device = makeDeviceHome('bridge-reload');
    app = await launchDesktop({ device });
    page = await app.page();
    await page.waitFor("document.readyState === 'complete' && !!window.__NUVOK_HOST__");
  });
  afterAll(async () => {
    await app?.stop();
    device?.remove();
  });

  it('drops an answer no call of this document waits for, and keeps answering its own calls', async () => {
    expect(await page.evaluate(unknownCall)).toBe('refused');
    const handed = await page.evaluate(`(() => {
      try {
        window.qt.webChannelTransport.onmessage({ data: JSON.stringify({ type: ${RESPONSE}, id: 987654, data: null }) });
        return 'dropped';
      } catch (e) {
        return String(e);
      }
    })()`);
    expect(handed).toBe('dropped');
    expect(await page.evaluate(unknownCall)).toBe('refused');
  });

});
