// WebRTC inside the private network namespace the end-to-end run uses: two peers
// find each other through host candidates only (no ICE servers) and a data
// channel carries bytes. Guards the rig that the sync tests build on.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, serveStatic } from './harness/browser.mjs';
import { launchDesktop, type DesktopApp } from './harness/desktop.mjs';
import { makeDeviceHome } from './harness/processes.mjs';

// Runs in a page: makes one side of a connection and hands signals through the test.
const peerScript = `
  window.makePeer = (initiator) => {
    const pc = new RTCPeerConnection({ iceServers: [] });
    const out = [];
    pc.onicecandidate = (e) => { if (e.candidate) out.push({ candidate: e.candidate.toJSON() }); };
    window.peer = { pc, out, received: [] };
    const wire = (ch) => {
      window.peer.channel = ch;
      ch.onmessage = (e) => window.peer.received.push(e.data);
    };
    if (initiator) wire(pc.createDataChannel('sync'));
    else pc.ondatachannel = (e) => wire(e.channel);
    return true;
  };
  window.peerOffer = async () => { const o = await window.peer.pc.createOffer(); await window.peer.pc.setLocalDescription(o); return { type: o.type, sdp: o.sdp }; };
  window.peerAnswer = async (offer) => {
    await window.peer.pc.setRemoteDescription(offer);
    const a = await window.peer.pc.createAnswer(); await window.peer.pc.setLocalDescription(a); return { type: a.type, sdp: a.sdp };
  };
  window.peerAccept = async (answer) => { await window.peer.pc.setRemoteDescription(answer); return true; };
  window.peerCandidates = () => window.peer.out.splice(0);
  window.peerAdd = async (list) => { for (const c of list) await window.peer.pc.addIceCandidate(c.candidate); return true; };
`;

type Evaluate = (expression: string) => Promise<unknown>;

async function connect(a: Evaluate, b: Evaluate) {
  await a(`(${'() => { ' + peerScript + ' return window.makePeer(true); }'})()`);
  await b(`(${'() => { ' + peerScript + ' return window.makePeer(false); }'})()`);
  const offer = await a('window.peerOffer()');
  const answer = await b(`window.peerAnswer(${JSON.stringify(offer)})`);
  await a(`window.peerAccept(${JSON.stringify(answer)})`);
  for (let i = 0; i < 100; i++) {
    await b(`window.peerAdd(${JSON.stringify(await a('window.peerCandidates()'))})`);
    await a(`window.peerAdd(${JSON.stringify(await b('window.peerCandidates()'))})`);
    if ((await a("window.peer.channel && window.peer.channel.readyState === 'open'")) === true) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  expect(await a('window.peer.channel.readyState')).toBe('open');
  await a("window.peer.channel.send('hello over the namespace'); true");
  for (let i = 0; i < 50 && (await b('window.peer.received.length')) === 0; i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  expect(await b('window.peer.received')).toEqual(['hello over the namespace']);
}

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('WebRTC in the private network namespace', () => {
  let browser: Browser;
  let site: { url: string; close: () => Promise<void> };
  beforeAll(async () => {
    browser = await launchChromium();
    site = await serveStatic();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });

  it('connects two browser devices with host candidates only', async () => {
    const pages = await Promise.all([browser.newContext(), browser.newContext()].map(async (c) => {
      const page = await (await c).newPage();
      await page.goto(`${site.url}/index.html`);
      return (expression: string) => page.evaluate(expression);
    }));
    await connect(pages[0], pages[1]);
  });

  it('connects the desktop webview with a browser device', async () => {
    const device = makeDeviceHome('webrtc');
    let app: DesktopApp | undefined;
    try {
      app = await launchDesktop({ device });
      const desktop = await app.page();
      const page = await (await browser.newContext()).newPage();
      await page.goto(`${site.url}/index.html`);
      await connect(
        async (e) => {
          const v = (await desktop.evaluate(e)) as { thrown?: unknown } | unknown;
          if (v && typeof v === 'object' && 'thrown' in (v as object)) throw new Error(String((v as { thrown: unknown }).thrown));
          return v;
        },
        (e) => page.evaluate(e),
      );
    } finally {
      await app?.stop();
      device.remove();
    }
  });
});
