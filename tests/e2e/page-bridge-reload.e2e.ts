// The page bridge across reloads of the program's page: the native side answers
// every call on the channel, and an answer to a call the previous document made
// can reach the document that replaced it. Nothing there waits for it, and it
// must not break the new page. A renderer that dies is replaced and the page
// loaded again with its bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { CdpSession } from './harness/cdp.mjs';
import { launchDesktop, programPath, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome, until } from './harness/processes.mjs';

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

  it('loads the page again when its renderer is killed, and the bridge answers the new page', async () => {
    await page.evaluate('window.__beforeCrash = true');
    const renderer = rendererOf(app.proc.pid!);
    process.kill(renderer, 'SIGKILL');
    page.close();
    app.cdp = undefined;
    // The window's page comes back with a new document: nothing of the old one is left.
    page = await until(async () => {
      const res = await fetch(`http://127.0.0.1:${app.port}/json`);
      const targets = (await res.json()) as { type: string; url: string; webSocketDebuggerUrl: string }[];
      for (const t of targets.filter((t) => t.type === 'page' && t.url.startsWith('nuvok://localhost/'))) {
        const fresh = await CdpSession.connect(t.webSocketDebuggerUrl).catch(() => undefined);
        const ok = await fresh?.evaluate("document.readyState === 'complete' && !!window.__NUVOK_HOST__ && !window.__beforeCrash").catch(() => false);
        if (ok === true) return fresh;
        fresh?.close();
      }
      return undefined;
    }, 30_000, 'the page loaded again with its bridge');
    app.cdp = page;
    expect(rendererOf(app.proc.pid!)).not.toBe(renderer);
    expect(await page.evaluate(unknownCall)).toBe('refused');
    expect(app.stderr).toContain("the page's renderer ended");
  });
});

/** The pid of the program's page renderer: the one process its zygote forked. */
function rendererOf(programPid: number): number {
  const rows = execFileSync('ps', ['-eo', 'pid=,ppid=,args='], { encoding: 'utf8' })
    .split('\n')
    .map((line) => line.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/))
    .filter((m): m is RegExpMatchArray => m !== null)
    .map((m) => ({ pid: Number(m[1]), ppid: Number(m[2]), args: m[3] }));
  const family = new Set([programPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const r of rows) if (family.has(r.ppid) && !family.has(r.pid)) (family.add(r.pid), (grew = true));
  }
  // Renderers are forked by the engine's zygote and keep its command line.
  const zygotes = new Set(rows.filter((r) => family.has(r.pid) && r.args.includes('--type=zygote')).map((r) => r.pid));
  const renderer = rows.find((r) => zygotes.has(r.ppid));
  if (!renderer) throw new Error('no renderer process under the program');
  return renderer.pid;
}
