// One desktop program controls another, each on its own X display, paired over
// the local coordination server inside the private network namespace. The
// controlled display shows a window of a known colour that reports the pointer
// buttons and keys it receives.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startRemoteDesktops, type Side } from './harness/remoteDesktops';
import { until } from './harness/processes.mjs';
import { saveScreenshot } from './harness/screenshots.mjs';
import { press } from './harness/press';
import { closeDialogs, typeInto } from './harness/screens';

const PROBE_COLOUR = [255, 128, 0];

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('remote control between two desktop programs', () => {
  let rig: Awaited<ReturnType<typeof startRemoteDesktops>> | undefined;

  beforeAll(async () => {
    rig = await startRemoteDesktops(PROBE_COLOUR);
  }, 120_000);

  afterAll(async () => {
    await rig?.stop();
  });

  it('streams the controlled screen, carries a click, a key and clipboard text, and stops the native stream at the end', async () => {
    const { controller, host, probe, run } = rig!;
    // The trusted controller gets the whole screen through the native stream.
    await run(controller, `await r.remote.startRemoteControl(${JSON.stringify(host.id)}); return true;`);
    let last: unknown = null;
    const pixel = (await until(async () => {
      const seen = (await run(controller, 'return r.receivedPixel();')) as { rgb: number[]; width: number; height: number } | null;
      last = seen;
      return seen && seen.rgb.every((v, i) => Math.abs(v - PROBE_COLOUR[i]) < 40) ? seen : null;
    }, 30000, 'the probe colour in the viewer').catch(async (error) => {
      const state = (side: Side) =>
        run(
          side,
          "const v = window.__video; const s = r.remote.state.remoteStream; let frame = null; try { const res = await fetch(window.__bridge.frameUrl(0), { cache: 'no-store' }); frame = [res.status, res.headers.get('X-Frame-Sequence')]; } catch (e) { frame = String(e); } const pc = r.remote.session && r.remote.session.pc; const rtp = []; if (pc) (await pc.getStats()).forEach((x) => { if (x.type === 'outbound-rtp' || x.type === 'inbound-rtp' || x.type === 'media-source') rtp.push([x.type, x.kind, x.framesEncoded, x.framesSent, x.framesReceived, x.framesDecoded, x.frames, x.qualityLimitationReason, x.encoderImplementation]); }); return { rtp, logs: r.logs, status: r.remote.state.status, current: r.remote.current, toasts: r.toasts, stream: s ? s.getTracks().map((t) => t.kind + ':' + t.readyState + ':' + t.muted) : null, video: v ? [v.readyState, v.videoWidth, v.paused, String(v.error && v.error.message)] : null, frame, hidden: document.hidden };",
        );
      throw new Error(`${String(error)}; last ${JSON.stringify(last)}; controller ${JSON.stringify(await state(controller))}; host ${JSON.stringify(await state(host))}`);
    })) as { width: number; height: number };
    expect(pixel.width).toBe(1920);
    expect(await run(host, 'return r.remote.state.banner;')).toBe('Controller Desk');

    // A click at the picture's centre lands at the display's centre; a key arrives.
    await until(() => run(controller, "return r.remote.sendInput({ event_type: 'mousemove', x: 0.5, y: 0.5 });"), 10000, 'input channel');
    await run(controller, `
      r.remote.sendInput({ event_type: 'mousedown', button: 'left', x: 0.5, y: 0.5 });
      r.remote.sendInput({ event_type: 'mouseup', button: 'left', x: 0.5, y: 0.5 });
      r.remote.sendInput({ event_type: 'keydown', key: 'q', code: 'KeyQ' });
      r.remote.sendInput({ event_type: 'keyup', key: 'q', code: 'KeyQ' });
      return true;`);
    await until(() => probe!.lines.includes('keyup q'), 10000, 'the key on the controlled display');
    const press = probe.lines.find((l) => l.startsWith('press 1 '))!;
    const [, , px, py] = press.split(' ').map(Number);
    expect(Math.abs(px - 960)).toBeLessThanOrEqual(1);
    expect(Math.abs(py - 540)).toBeLessThanOrEqual(1);

    // Clipboard text both ways: the controlled side through its native clipboard.
    await run(controller, "r.page.text = 'typed on the controller'; return true;");
    await until(async () => (await run(host, 'return window.__bridge.readClipboard().catch(() => "");')) === 'typed on the controller', 15000, 'text on the controlled clipboard');
    await run(host, "await window.__bridge.writeClipboard('copied on the controlled desk'); return true;");
    await until(() => run(controller, "return r.page.writes.includes('copied on the controlled desk');"), 15000, 'text back on the controller');

    // Closing ends both sides and the native stream.
    await run(controller, 'r.remote.endRemoteControl(true); return true;');
    await until(() => run(host, 'return r.remote.current === null && r.remote.state.banner === null;'), 10000, 'the controlled side ended');
    // Asked for anything newer than every frame: a running stream would hold and answer 204; a stopped one answers 503.
    const status = await until(async () => {
      const code = await run(host, "const res = await fetch(window.__bridge.frameUrl(Number.MAX_SAFE_INTEGER), { cache: 'no-store' }); return res.status;");
      return code === 503 ? code : null;
    }, 5000, 'the native stream stopped');
    expect(status).toBe(503);
  }, 180_000);

  it("keeps this device's remote-control switch and PIN from the settings dialog's tab", async () => {
    const { host } = rig!;
    const page = host.page;
    const q = (selector: string) => `document.querySelector(${JSON.stringify(selector)})`;
    const click = (selector: string) => press(page, q(selector), selector);
    const type = (selector: string, text: string) => typeInto(page, q(selector), text);
    const openRemoteTab = async (settings: string) => {
      // A window just brought back may take the first press to become active: the user presses again.
      for (let tries = 0; tries < 3; tries++) {
        await press(page, `[...document.querySelectorAll('.nv-nav-item')].find((b) => b.textContent.includes(${JSON.stringify(settings)}))`, settings);
        if (await page.waitFor(`${q('[data-tab=remote]')} !== null`, 4_000).then(() => true, () => false)) break;
      }
      await click('[data-tab=remote]');
      await page.waitFor(`${q('[data-testid=remote-settings]')} !== null`);
    };
    // The stream hid the window; its user brings it back from the tray to reach the settings.
    await host.tray.clickUntil(() => page.waitFor("document.visibilityState === 'visible'", 5_000).then(() => true, () => false));
    await page.evaluate("localStorage.removeItem('nuvok.remoteControl.pin'); true");
    await openRemoteTab('Settings');

    // Letters are dropped; three digits are too few to save.
    await type('[data-testid=remote-settings-pin]', '12a3');
    await page.waitFor(`${q('[data-testid=remote-settings-pin]')}.value === '123' && ${q('[data-testid=remote-settings-save]')}.disabled`);
    saveScreenshot('remote-settings-short-pin-en', await page.screenshot());
    await type('[data-testid=remote-settings-pin]', '4321');
    await page.waitFor(`!${q('[data-testid=remote-settings-save]')}.disabled`);
    await click('[data-testid=remote-settings-save]');
    await page.waitFor(`(localStorage.getItem('nuvok.remoteControl.pin') || '').includes(':')`);
    expect(await page.evaluate("window.__remote.remote.state.banner")).toBeNull();

    // Rotate stores a fresh six-digit PIN at once and shows it.
    const before = await page.evaluate("localStorage.getItem('nuvok.remoteControl.pin')");
    await click('[data-testid=remote-rotate]');
    await page.waitFor(`/^\\d{6}$/.test(${q('[data-testid=remote-settings-pin]')}.value) && localStorage.getItem('nuvok.remoteControl.pin') !== ${JSON.stringify(before)}`);
    saveScreenshot('remote-settings-en', await page.screenshot());

    // Switched off and saved: stored as "false".
    await click('[data-testid=remote-enabled]');
    await click('[data-testid=remote-settings-save]');
    await page.waitFor(`localStorage.getItem('nuvok.remoteControl.enabled') === 'false'`);
    await closeDialogs(page);
    await page.evaluate(`localStorage.setItem('nuvok.lang', 'ar'); location.reload(); true`);
    await page.waitFor("document.readyState === 'complete' && document.querySelectorAll('.nv-nav-item').length > 0", 30000);
    await openRemoteTab('الإعدادات');
    expect(await page.evaluate(`${q('[data-testid=remote-enabled]')}.getAttribute('aria-checked')`)).toBe('false');
    saveScreenshot('remote-settings-ar', await page.screenshot());
  }, 60_000);
});
