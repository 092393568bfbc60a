// Remote-control sessions end to end between two sessions over fake peer connections, from both
// sides; one file because every case builds on the same pair and its recorded signals.
import { describe, expect, it, vi } from 'vitest';
import type { RemoteInputRecord } from '../../../../platform/hostBridge';
import type { SignalPayload } from '../../../../services/signaling';
import { memoryStorage } from '../../../../shared/lib/storage';
import { FakeClock, flush } from '../../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../../shared/testing/recordingLogger';
import { hashPin, verifyPin } from '../../../../services/identity/pin';
import { createApiRequest, createServerApi, ICE_CONFIG_TIME_LIMIT_MS, REQUEST_TIME_LIMIT_MS } from '../../../../services/server';
import { CAPTURE_LIMIT_MS, CONNECT_LIMIT_MS, GRACE_MS, IDLE_LIMIT_MS, REQUEST_LIMIT_MS, RemoteControl, type RemoteServerCalls, type TrustFlags } from '.';
import { connectControllerTray } from '../controllerTray';
import type { CapturedScreen } from '../screenCapture';
import { ENABLED_KEY, OPTIONS_KEY_PREFIX, PIN_RECORD_KEY, removePin } from '../settingsStore';
import { FakeRemoteRtc, FakeStream, FakeTrack, type FakePeerConnection } from '../testing/fakeRemoteRtc';

const SELF = 'SELF-DEVICE';
const PEER = 'PEER-DEVICE';
const OTHER = 'OTHER-DEVICE';

interface Options {
  storage?: Record<string, string>;
  trust?: TrustFlags | Error;
  /** Replaces the screen sources: a capture that never ends, or one that fails. */
  screen?: 'hangs' | 'fails';
  isDesktop?: boolean;
  wheelInNotches?: boolean;
  /** Server calls in place of the recording ones. */
  api?: (clock: FakeClock) => RemoteServerCalls;
}

function setup(options: Options = {}) {
  const clock = new FakeClock();
  const rtc = new FakeRemoteRtc();
  const logger = new RecordingLogger();
  const storage = memoryStorage(options.storage ?? {});
  const sent: Array<[string, SignalPayload]> = [];
  const toasts: string[] = [];
  const toastValues: Array<Record<string, string> | undefined> = [];
  const applied: RemoteInputRecord[] = [];
  const captures: Array<CapturedScreen & { stopped: boolean; tracks: FakeTrack[] }> = [];
  const capture = (source: CapturedScreen['source']) => {
    if (options.screen === 'fails') return Promise.reject(new Error('NotAllowedError'));
    if (options.screen === 'hangs') return new Promise<CapturedScreen>((resolve) => void (late.push(() => resolve(made(source)))));
    return Promise.resolve(made(source));
  };
  const late: Array<() => void> = [];
  /** What happened to the desktop window, the request's activity and the capture, in order. */
  const windowLog: string[] = [];
  const made = (source: CapturedScreen['source']) => {
    const tracks = [new FakeTrack('video')];
    const shot = {
      stream: new FakeStream(tracks),
      source,
      stopped: false,
      tracks,
      stop: () => {
        shot.stopped = true;
        windowLog.push('capture stopped');
      },
    };
    captures.push(shot);
    return shot;
  };
  const hostClipboard = { text: '', writes: [] as string[], read: async () => hostClipboard.text, write: async (t: string) => void hostClipboard.writes.push(t) };
  const pageClipboard = { text: '', writes: [] as string[], read: async () => pageClipboard.text, write: async (t: string) => void pageClipboard.writes.push(t) };
  const api = {
    getIceConfig: vi.fn(async () => ({ iceServers: [] as unknown[] })),
    checkRemoteTrust: vi.fn(async () => {
      if (options.trust instanceof Error) throw options.trust;
      return options.trust ?? { allowUnattended: false, viewOnly: false, autoEntireScreen: true };
    }),
    startRemoteSession: vi.fn(async () => ({ sessionId: 42 })),
    endRemoteSession: vi.fn(async () => ({})),
  };
  const rc = new RemoteControl({
    rtc,
    sendSignal: (to, payload) => void sent.push([to, payload]),
    clock,
    logger,
    storage,
    api: options.api ? options.api(clock) : api,
    self: () => ({ deviceId: SELF, name: 'My Laptop' }),
    devices: () => [
      { id: PEER, name: 'Office PC', online: true },
      { id: OTHER, name: 'Tablet', online: true },
    ],
    verifyPin: async (pin, record) => verifyPin(pin, record),
    screens: { wholeScreen: () => capture('native'), display: () => capture('display') },
    isDesktop: options.isDesktop ?? true,
    wheelInNotches: options.wheelInNotches ?? true,
    applyInput: async (input) => void applied.push(input),
    hostClipboard,
    pageClipboard,
    toast: (key, values) => {
      toasts.push(key);
      toastValues.push(values);
    },
    notifyActivity: () => void windowLog.push('activity'),
    hostWindow: { remember: () => void windowLog.push('remember'), restore: () => void windowLog.push('restore') },
    fallbackIceServers: [{ urls: 'stun:fallback' }],
    appName: 'Nu-Vok',
  });
  const signalsTo = (to: string) => sent.filter(([t]) => t === to).map(([, s]) => s);
  const statuses = (to = PEER) => signalsTo(to).filter((s) => s.type === 'remote_control_response').map((s) => s.status);
  return { clock, rtc, logger, storage, sent, toasts, toastValues, late, applied, captures, windowLog, hostClipboard, pageClipboard, api, rc, signalsTo, statuses };
}

type World = ReturnType<typeof setup>;

async function request(w: World, from = PEER, extra: Record<string, unknown> = {}) {
  w.rc.handleSignal(from, { type: 'remote_control_request', fromName: 'Evil Name', ...extra });
  await w.clock.advance(0);
}

/** A host session accepted for PEER through trust. */
async function hostSession(options: Options = {}) {
  const w = setup({ trust: { allowUnattended: true, viewOnly: false, autoEntireScreen: true }, ...options });
  await request(w);
  const pc = w.rtc.last;
  return { w, pc };
}

/** A controller session towards PEER, answered and connected. */
async function controllerSession(storage: Record<string, string> = {}) {
  const w = setup({ storage });
  await w.rc.startRemoteControl(PEER);
  const pc = w.rtc.last;
  return { w, pc };
}

describe('the controlled device decides on a request', () => {
  it.each<[string, Options, Record<string, unknown>, string | undefined, boolean]>([
    ['remote control switched off, even for a trusted controller', { storage: { [ENABLED_KEY]: 'false' }, trust: { allowUnattended: true } }, {}, 'disabled', false],
    ['a trusted controller is accepted without a prompt', { trust: { allowUnattended: true } }, {}, 'accepted', false],
    ['a PIN is stored and the request has none', {}, {}, 'pin_required', false],
    ['a wrong PIN', {}, { pin: '654321' }, 'pin_required', false],
    ['a PIN shorter than four digits never matches', {}, { pin: '123' }, 'pin_required', false],
    ['the right PIN', {}, { pin: '123456' }, 'accepted', false],
    ['no PIN and no trust: the user is asked', { storage: {} }, { pin: '123456' }, undefined, true],
    ['a failed trust lookup falls through to the PIN', { trust: new Error('offline') }, { pin: '123456' }, 'accepted', false],
  ])('%s', async (_name, options, extra, status, prompted) => {
    const storage = options.storage ?? { [PIN_RECORD_KEY]: hashPin('123456') };
    const w = setup({ ...options, storage });
    await request(w, PEER, extra);
    expect(w.statuses()).toEqual(status ? [status] : []);
    expect(w.rc.state.approval !== null).toBe(prompted);
    if (status === 'accepted') expect(w.rc.state.banner).toBe('Office PC');
  });

  it('asks the user again once the PIN is removed, where the old PIN no longer lets anyone in', async () => {
    const w = setup({ storage: { [PIN_RECORD_KEY]: hashPin('123456') } });
    await request(w, PEER, {});
    expect(w.statuses()).toEqual(['pin_required']);
    removePin(w.storage);
    await request(w, PEER, { pin: '123456' });
    expect(w.statuses()).toEqual(['pin_required']);
    expect(w.rc.state.approval).toEqual({ peerId: PEER, peerName: 'Office PC' });
  });

  it('locks a peer out after three wrong PINs, with a growing wait, while other peers may still try', async () => {
    const w = setup({ storage: { [PIN_RECORD_KEY]: hashPin('123456') } });
    for (const pin of ['000000', '111111', '222222']) await request(w, PEER, { pin });
    await request(w, PEER, { pin: '123456' });
    expect(w.statuses()).toEqual(['pin_required', 'pin_required', 'pin_required', 'declined']);
    await request(w, OTHER, { pin: '123456' });
    expect(w.statuses(OTHER)).toEqual(['accepted']);
    w.rc.endRemoteControl(false);

    await w.clock.advance(30_000);
    await request(w, PEER, { pin: '999999' });
    await w.clock.advance(59_000);
    await request(w, PEER, { pin: '123456' });
    expect(w.statuses().slice(4)).toEqual(['pin_required', 'declined']);
    await w.clock.advance(1_000);
    await request(w, PEER, { pin: '123456' });
    expect(w.statuses().at(-1)).toBe('accepted');
  });

  it("shows this device's name for the peer in the prompt, and approve / decline answer it", async () => {
    const w = setup();
    await request(w);
    expect(w.rc.state.approval).toEqual({ peerId: PEER, peerName: 'Office PC' });
    await w.rc.approve();
    expect(w.statuses()).toEqual(['accepted']);
    expect(w.rc.state.approval).toBeNull();
    expect(w.captures[0].source).toBe('native');

    const d = setup();
    await request(d, OTHER);
    d.rc.declineRemoteControl(OTHER);
    expect(d.statuses(OTHER)).toEqual(['declined']);
    expect(d.rc.state.approval).toBeNull();
  });

  it('closes the prompt when its requester gives up, and only then', async () => {
    const w = setup();
    await request(w);
    w.rc.handleDisconnect(OTHER);
    expect(w.rc.state.approval?.peerId).toBe(PEER);
    w.rc.handleDisconnect(PEER);
    expect(w.rc.state.approval).toBeNull();
    expect(w.toasts).toEqual(['remoteDisconnected', 'remoteDisconnected']);
  });

  it('answers "error" to any request while a session runs, and keeps the session', async () => {
    const { w, pc } = await hostSession();
    await request(w, OTHER);
    await request(w, PEER);
    expect(w.statuses(OTHER)).toEqual(['error']);
    expect(w.statuses(PEER)).toEqual(['accepted', 'error']);
    expect(w.rc.current?.peerId).toBe(PEER);
    expect(pc.closed).toBe(false);
  });

  // Inside the program the engine's display capture waits for a permission nobody grants: the desktop takes its own stream.
  it.each<[string, Options, Record<string, unknown>]>([
    ['trust with automatic capture', { trust: { allowUnattended: true, autoEntireScreen: true } }, {}],
    ['trust without automatic capture', { trust: { allowUnattended: true, autoEntireScreen: false } }, {}],
    ['the right PIN', { storage: { [PIN_RECORD_KEY]: hashPin('123456') } }, { pin: '123456' }],
  ])('a desktop host accepted by %s captures its whole screen natively', async (_name, options, extra) => {
    const w = setup({ storage: {}, ...options });
    await request(w, PEER, extra);
    expect(w.statuses()).toEqual(['accepted']);
    expect(w.captures.map((c) => c.source)).toEqual(['native']);
  });

  it('uses the platform display capture where the host is not the desktop program', async () => {
    const browser = await hostSession({ isDesktop: false });
    expect(browser.w.captures[0].source).toBe('display');
  });

  it.each<[string, 'hangs' | 'fails', number]>([
    ['a capture that never ends is given up after its limit', 'hangs', CAPTURE_LIMIT_MS],
    ['a refused capture', 'fails', 0],
  ])('%s: "error" to the controller, a message here, and the next request is served', async (_name, screen, wait) => {
    const w = setup({ trust: { allowUnattended: true }, screen });
    await request(w);
    await w.clock.advance(wait);
    expect(w.statuses()).toEqual(['error']);
    expect(w.toasts).toEqual(['remoteCaptureFailed']);
    expect(w.toastValues[0]).toEqual({ name: 'Office PC' });
    expect(w.rc.current).toBeNull();
    expect(w.rc.state.banner).toBeNull();
    // A capture that arrives after the limit is stopped at once.
    for (const finish of w.late.splice(0)) finish();
    await flush();
    expect(w.captures.every((c) => c.stopped)).toBe(true);
    // Tried again (not refused as busy): a second capture, a second message.
    await request(w);
    await w.clock.advance(wait);
    expect(w.statuses()).toEqual(['error', 'error']);
    expect(w.toasts).toEqual(['remoteCaptureFailed', 'remoteCaptureFailed']);
  });
});

describe('the host session', () => {
  it('offers the rewritten SDP with H.264 first and the negotiated channels', async () => {
    const { w, pc } = await hostSession();
    const response = w.signalsTo(PEER).find((s) => s.type === 'remote_control_response')!;
    const sdp = (response.offer as { sdp: string }).sdp;
    expect(sdp).toContain('m=video 9 UDP/TLS/RTP/SAVPF 102 96');
    expect(sdp).toContain('x-google-max-bitrate=6000');
    expect(pc.localDescription?.sdp).toBe(sdp);
    expect(pc.channels.map((c) => [c.label, c.init])).toEqual([
      ['input', { negotiated: true, id: 0, ordered: false, maxRetransmits: 0 }],
      ['clipboard', { negotiated: true, id: 1 }],
    ]);
    expect(pc.config).toEqual({ bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require', iceServers: [] });
    expect(pc.transceivers[0].preferences?.map((c) => c.mimeType)).toEqual(['video/H264', 'video/VP8']);
  });

  it('tears down session, capture and banner when the accept fails after the session was made', async () => {
    const w = setup({ trust: { allowUnattended: true } });
    const original = w.rtc.createConnection.bind(w.rtc);
    w.rtc.createConnection = (config) => Object.assign(original(config), { failOffer: true });
    await request(w);
    expect(w.statuses()).toEqual(['error']);
    expect(w.logger.has('[remote] Screen capture failed:', 'error')).toBe(true);
    expect(w.rc.current).toBeNull();
    expect(w.rc.state.banner).toBeNull();
    expect(w.captures[0].stopped).toBe(true);
    expect(w.captures[0].tracks[0].stopped).toBe(true);
    expect(w.rtc.last.closed).toBe(true);
    // and the next request is served normally
    w.rtc.createConnection = original;
    await request(w);
    expect(w.statuses()).toEqual(['error', 'accepted']);
  });

  it('applies input, converts wheel pixels to notches and drops the duplicate double click', async () => {
    const { w, pc } = await hostSession();
    const input = pc.channel('input');
    input.open();
    const send = (m: Record<string, unknown>) => input.receive(JSON.stringify(m));
    send({ event_type: 'mousedown', button: 'left', x: 0.5, y: 0.5 });
    send({ event_type: 'mouseup', button: 'left', x: 0.5, y: 0.5 });
    send({ event_type: 'mousedown', button: 'left', x: 0.5, y: 0.5 });
    send({ event_type: 'mouseup', button: 'left', x: 0.5, y: 0.5 });
    send({ event_type: 'dblclick', button: 'left', x: 0.5, y: 0.5 });
    send({ event_type: 'wheel', x: 50, y: 0, posX: 0.5, posY: 0.5 });
    send({ event_type: 'wheel', x: 70, y: 0, posX: 0.5, posY: 0.5 });
    send({ event_type: 'keydown', key: 'a', code: 'KeyA' });
    input.receive('{not json');
    await flush();
    expect(w.applied.map((m) => m.event_type)).toEqual(['mousedown', 'mouseup', 'mousedown', 'mouseup', 'wheel', 'keydown']);
    expect(w.applied[4]).toMatchObject({ x: 1, y: 0 });
    expect(w.logger.has('[remote] Failed to parse input payload:', 'error')).toBe(true);
  });

  it('passes wheel pixels unchanged to an input service that is not the desktop one', async () => {
    const { w, pc } = await hostSession({ wheelInNotches: false });
    const input = pc.channel('input');
    input.open();
    input.receive(JSON.stringify({ event_type: 'wheel', x: 37, y: 0, posX: 0.5, posY: 0.5 }));
    await flush();
    expect(w.applied).toEqual([{ event_type: 'wheel', x: 37, y: 0, posX: 0.5, posY: 0.5 }]);
  });

  it('in a view-only session drops input and clipboard but still follows quality changes', async () => {
    const { w, pc } = await hostSession({ trust: { allowUnattended: true, viewOnly: true, autoEntireScreen: true } });
    const input = pc.channel('input');
    const clipboard = pc.channel('clipboard');
    input.open();
    clipboard.open();
    input.receive(JSON.stringify({ event_type: 'mousedown', button: 'left', x: 0.1, y: 0.1 }));
    input.receive(JSON.stringify({ event_type: 'set_bitrate', bitrate: 2_000_000, quality: 'low' }));
    clipboard.receive(JSON.stringify({ text: 'from controller' }));
    w.hostClipboard.text = 'host secret';
    await w.clock.advance(2_000);
    expect(w.applied).toEqual([]);
    expect(w.rc.current?.quality).toBe('low');
    expect(w.hostClipboard.writes).toEqual([]);
    expect(clipboard.sent).toEqual([]);
  });

  it('exchanges clipboard text both ways without echoing what it received', async () => {
    const { w, pc } = await hostSession();
    const clipboard = pc.channel('clipboard');
    clipboard.open();
    clipboard.receive(JSON.stringify({ text: 'hello host' }));
    await flush();
    expect(w.hostClipboard.writes).toEqual(['hello host']);
    w.hostClipboard.text = 'hello host';
    await w.clock.advance(1_000);
    expect(clipboard.sent).toEqual([]);
    w.hostClipboard.text = 'from host';
    await w.clock.advance(1_000);
    expect(clipboard.messages()).toEqual([{ text: 'from host' }]);
    // A text larger than the channel takes would close it: it stays here, once, and the next one goes.
    w.hostClipboard.text = 'x'.repeat(300_000);
    await w.clock.advance(3_000);
    w.hostClipboard.text = 'after';
    await w.clock.advance(1_000);
    expect(clipboard.messages()).toEqual([{ text: 'from host' }, { text: 'after' }]);
    expect(clipboard.readyState).toBe('open');
  });

  it('keeps quality "medium" for an unknown quality and re-plans six times after the offer', async () => {
    const { w, pc } = await hostSession();
    pc.channel('input').open();
    pc.channel('input').receive(JSON.stringify({ event_type: 'set_bitrate', bitrate: 1, quality: 'ultra' }));
    expect(w.rc.current?.quality).toBe('medium');
    const writesBefore = pc.senders[0].writes.length;
    await w.clock.advance(20_000);
    expect(pc.senders[0].writes.length - writesBefore).toBe(6 + 1);
  });

  it('ends the session when the capture track ends, and tells the controller', async () => {
    const { w, pc } = await hostSession();
    w.captures[0].tracks[0].onended?.();
    expect(w.rc.current).toBeNull();
    expect(pc.closed).toBe(true);
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });
    expect(w.captures[0].stopped).toBe(true);
  });
});

describe('the controlled window', () => {
  it('is recorded before the request brings it forward, and put back once the capture that hid it has stopped', async () => {
    const { w } = await hostSession();
    expect(w.windowLog).toEqual(['remember', 'activity']);
    // A second request while the session runs (its window hidden by the capture) records nothing.
    await request(w, OTHER);
    expect(w.windowLog).toEqual(['remember', 'activity', 'activity']);
    w.rc.endRemoteControl(true);
    expect(w.windowLog).toEqual(['remember', 'activity', 'activity', 'capture stopped', 'restore']);
  });

  it.each<[string, Options, (w: World) => unknown, string[]]>([
    ['a capture that fails to start puts it back at once', { trust: { allowUnattended: true }, screen: 'fails' }, () => undefined, ['remember', 'activity', 'restore']],
    ['a declined request leaves it where the user looked at the prompt', { storage: {} }, (w) => w.rc.declineRemoteControl(PEER), ['remember', 'activity']],
    ['a session of the platform display capture never hid it', { trust: { allowUnattended: true }, isDesktop: false }, (w) => w.rc.endRemoteControl(true), ['remember', 'activity', 'capture stopped']],
  ])('%s', async (_name, options, then, log) => {
    const w = setup(options);
    await request(w);
    then(w);
    expect(w.windowLog).toEqual(log);
  });
});

describe("the controlled device's tray", () => {
  function tray(w: World) {
    const named: Array<string | null> = [];
    let endSession = () => {};
    const disconnect = connectControllerTray(w.rc, { name: (n) => void named.push(n), onEndSession: (listener) => ((endSession = listener), () => {}) });
    return { named, end: () => endSession(), disconnect };
  }

  it('names the controller while the session runs, and its menu ends the session on both sides', async () => {
    const w = setup({ trust: { allowUnattended: true } });
    const t = tray(w);
    await request(w);
    expect(t.named).toEqual(['Office PC']);
    t.end();
    expect(w.rc.current).toBeNull();
    expect(w.rc.state.banner).toBeNull();
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });
    expect(t.named).toEqual(['Office PC', null]);
  });

  it('leaves a session this device controls alone', async () => {
    const { w } = await controllerSession();
    const t = tray(w);
    t.end();
    expect(w.rc.current?.role).toBe('controller');
    expect(t.named).toEqual([]);
  });
});

describe('the signal dispatcher', () => {
  it('acts on responses, answers and candidates only from the session peer', async () => {
    const { w, pc } = await hostSession();
    w.rc.handleSignal(OTHER, { type: 'remote_control_answer', answer: { type: 'answer', sdp: 'x' } });
    w.rc.handleSignal(OTHER, { type: 'remote_control_candidate', candidate: { candidate: 'c0' } });
    await flush();
    expect(pc.remoteDescription).toBeNull();
    w.rc.handleSignal(PEER, { type: 'remote_control_candidate', candidate: { candidate: 'c1' } });
    w.rc.handleSignal(PEER, { type: 'remote_control_candidate', candidate: { candidate: 'c2' } });
    expect(pc.candidates).toEqual([]);
    w.rc.handleSignal(PEER, { type: 'remote_control_answer', answer: { type: 'answer', sdp: 'a' } });
    await flush();
    w.rc.handleSignal(PEER, { type: 'remote_control_candidate', candidate: { candidate: 'c3' } });
    await flush();
    expect(pc.candidates).toEqual([{ candidate: 'c1' }, { candidate: 'c2' }, { candidate: 'c3' }]);
  });

  it('ends a host session whose answer cannot be applied, telling the controller', async () => {
    const { w, pc } = await hostSession();
    pc.failRemoteDescription = true;
    w.rc.handleSignal(PEER, { type: 'remote_control_answer', answer: { type: 'answer', sdp: 'bad' } });
    await flush();
    expect(w.rc.current).toBeNull();
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });
  });

  it.each<[string, string, string | null]>([
    ['disabled', 'remoteDisabled', 'remote_control_disconnect'],
    ['declined', 'remoteDeclined', 'remote_control_disconnect'],
    ['error', 'remoteError', 'remote_control_disconnect'],
    ['accepted', 'remoteError', 'remote_control_disconnect'],
  ])('a controller given "%s" (without offer) toasts %s and ends with notify', async (status, toast, last) => {
    const { w, pc } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status });
    await flush();
    expect(w.toasts).toEqual([toast]);
    expect(w.rc.current).toBeNull();
    expect(pc.closed).toBe(true);
    expect(w.signalsTo(PEER).at(-1)?.type).toBe(last);
    expect(w.rc.state.viewerOpen).toBe(false);
  });

  it('answers an offer with the rewritten SDP after adding the candidates that came first', async () => {
    const { w, pc } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_candidate', candidate: { candidate: 'early' } });
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'accepted', offer: { type: 'offer', sdp: 'v=0' } });
    await flush();
    expect(pc.candidates).toEqual([{ candidate: 'early' }]);
    const answer = w.signalsTo(PEER).find((s) => s.type === 'remote_control_answer')!;
    expect((answer.answer as { sdp: string }).sdp).toContain('b=AS:6000');
  });

  it('keeps the viewer open as "disconnected" when the offer cannot be applied', async () => {
    const { w, pc } = await controllerSession();
    pc.failRemoteDescription = true;
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'accepted', offer: { type: 'offer', sdp: 'v=0' } });
    await flush();
    expect(w.rc.state).toMatchObject({ status: 'disconnected', viewerOpen: true });
    expect(w.rc.current).not.toBeNull();
  });

  it('asks for a PIN on the same connection and sends it only when it has four digits or more', async () => {
    const { w, pc } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'pin_required' });
    await flush();
    expect(w.rc.state.pinPrompt).toEqual({ peerId: PEER, peerName: 'Office PC' });
    w.rc.submitRemotePin('12a');
    expect(w.signalsTo(PEER).filter((s) => s.type === 'remote_control_request')).toHaveLength(1);
    w.rc.submitRemotePin('12-34');
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_request', fromName: 'My Laptop', pin: '1234' });
    expect(w.rc.state.pinPrompt).toBeNull();
    expect(w.rtc.connections).toEqual([pc]);
  });

  it('ignores a disconnect from another device, and ends on the peer\'s without sending one back', async () => {
    const { w, pc } = await controllerSession();
    w.rc.handleDisconnect(OTHER);
    expect(w.rc.current).not.toBeNull();
    expect(w.toasts).toEqual([]);
    w.rc.handleDisconnect(PEER);
    expect(w.rc.current).toBeNull();
    expect(pc.closed).toBe(true);
    expect(w.signalsTo(PEER).map((s) => s.type)).toEqual(['remote_control_request']);
    expect(w.toasts).toEqual(['remoteDisconnected']);
  });
});

describe('the connection watch', () => {
  it('keeps a session that recovers within the grace time', async () => {
    const { w, pc } = await hostSession();
    pc.setState('disconnected');
    await w.clock.advance(GRACE_MS - 1);
    pc.setState('connected');
    await w.clock.advance(GRACE_MS * 2);
    expect(w.rc.current).not.toBeNull();
  });

  it('ends one that stays disconnected for the grace time, without a disconnect signal', async () => {
    const { w, pc } = await hostSession();
    pc.setState('disconnected');
    await w.clock.advance(GRACE_MS);
    expect(w.rc.current).toBeNull();
    expect(w.signalsTo(PEER).some((s) => s.type === 'remote_control_disconnect')).toBe(false);
    expect(w.logger.has('grace elapsed')).toBe(true);
  });

  it('ends a failed one at once, without a disconnect signal', async () => {
    const { w, pc } = await controllerSession();
    pc.setState('failed');
    expect(w.rc.current).toBeNull();
    expect(w.signalsTo(PEER).some((s) => s.type === 'remote_control_disconnect')).toBe(false);
  });

  it('says why a session never connected, on both sides', async () => {
    const { w, pc } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'accepted', offer: { type: 'offer', sdp: 'v=0' } });
    await flush();
    pc.setState('checking');
    pc.setState('failed');
    expect(w.toasts).toEqual(['remoteConnectFailed']);
    expect(w.toastValues[0]).toEqual({ name: 'Office PC' });
    expect(w.rc.state.viewerOpen).toBe(false);

    const host = await hostSession();
    host.pc.setState('failed');
    expect(host.w.toasts).toEqual(['remoteConnectFailed']);

    // Once connected, a lost connection is told as a disconnect.
    const later = await hostSession();
    later.pc.setState('connected');
    later.pc.setState('failed');
    expect(later.w.toasts).toEqual(['remoteDisconnected']);
  });

  it('gives up a connection that does not form in time, on both sides, telling the peer', async () => {
    const { w } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'accepted', offer: { type: 'offer', sdp: 'v=0' } });
    await flush();
    await w.clock.advance(CONNECT_LIMIT_MS - 1);
    expect(w.rc.current).not.toBeNull();
    await w.clock.advance(1);
    expect(w.rc.current).toBeNull();
    expect(w.toasts).toEqual(['remoteConnectTimedOut']);
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });

    const host = await hostSession();
    host.pc.setState('connecting');
    await host.w.clock.advance(CONNECT_LIMIT_MS);
    expect(host.w.rc.current).toBeNull();
    expect(host.w.toasts).toEqual(['remoteConnectTimedOut']);

    const connected = await hostSession();
    connected.pc.setState('connected');
    await connected.w.clock.advance(CONNECT_LIMIT_MS * 2);
    expect(connected.w.rc.current).not.toBeNull();
  });

  it('gives up a request that gets no answer, but never while the PIN prompt waits for its user', async () => {
    const { w } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'pin_required' });
    await flush();
    await w.clock.advance(REQUEST_LIMIT_MS * 2);
    expect(w.rc.state.pinPrompt).not.toBeNull();
    w.rc.submitRemotePin('1234');
    await w.clock.advance(REQUEST_LIMIT_MS - 1);
    expect(w.rc.current).not.toBeNull();
    await w.clock.advance(1);
    expect(w.rc.current).toBeNull();
    expect(w.toasts).toEqual(['remoteNoAnswer']);
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });
  });
});

describe('the controller session', () => {
  it('starts from the peer options and repeats its quality on the opened input channel', async () => {
    const { w, pc } = await controllerSession({ [OPTIONS_KEY_PREFIX + PEER]: JSON.stringify({ defaultQuality: 'high', enableClipboard: false }) });
    expect(w.rc.state).toMatchObject({ quality: 'high', clipboardEnabled: false, viewerOpen: true, status: 'connecting', viewerDeviceName: 'Office PC' });
    const input = pc.channel('input');
    input.open();
    await w.clock.advance(5_000);
    expect(input.messages()).toEqual(Array(3).fill({ event_type: 'set_bitrate', bitrate: 12_000_000, quality: 'high' }));
  });

  it('really starts and stops the clipboard exchange with the toggle', async () => {
    const { w, pc } = await controllerSession();
    const clipboard = pc.channel('clipboard');
    clipboard.open();
    w.pageClipboard.text = 'one';
    await w.clock.advance(1_000);
    w.rc.setClipboardEnabled(false);
    w.pageClipboard.text = 'two';
    clipboard.receive(JSON.stringify({ text: 'from host' }));
    await w.clock.advance(3_000);
    expect(clipboard.messages()).toEqual([{ text: 'one' }]);
    expect(w.pageClipboard.writes).toEqual([]);
    w.rc.setClipboardEnabled(true);
    await w.clock.advance(1_000);
    expect(clipboard.messages()).toEqual([{ text: 'one' }, { text: 'two' }]);
  });

  it('logs the session on the first picture and counts the idle limit from the last input', async () => {
    const { w, pc } = await controllerSession();
    w.rc.handleSignal(PEER, { type: 'remote_control_response', status: 'accepted', offer: { type: 'offer', sdp: 'v=0' } });
    await flush();
    pc.setState('connected');
    pc.ontrack?.({ track: new FakeTrack('video'), streams: [new FakeStream()], receiver: { jitterBufferTarget: null } });
    await flush();
    expect(w.rc.state.status).toBe('connected');
    expect(w.api.startRemoteSession).toHaveBeenCalledWith(SELF, PEER);
    pc.channel('input').open();
    await w.clock.advance(IDLE_LIMIT_MS - 1_000);
    expect(w.rc.sendInput({ event_type: 'mousemove', x: 0.1, y: 0.1 })).toBe(true);
    await w.clock.advance(IDLE_LIMIT_MS - 1_000);
    expect(w.rc.current).not.toBeNull();
    await w.clock.advance(1_000);
    expect(w.rc.current).toBeNull();
    expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });
    expect(w.api.endRemoteSession).toHaveBeenCalledWith(42, { status: 'ended' });
  });

  it('ends without notifying when the input channel closes', async () => {
    const { w, pc } = await controllerSession();
    const input = pc.channel('input');
    input.open();
    input.readyState = 'closed';
    input.onclose?.();
    expect(w.rc.current).toBeNull();
    expect(w.signalsTo(PEER).map((s) => s.type)).toEqual(['remote_control_request']);
  });

  it('does nothing for a device that is not in the list, and falls back to the built-in ICE list', async () => {
    const w = setup();
    await w.rc.startRemoteControl('UNKNOWN');
    expect(w.rtc.connections).toEqual([]);
    w.api.getIceConfig.mockRejectedValueOnce(new Error('down'));
    await w.rc.startRemoteControl(PEER);
    expect((w.rtc.last as FakePeerConnection).config.iceServers).toEqual([{ urls: 'stun:fallback' }]);
  });
});

describe('set-up against a coordination server that takes requests and never answers', () => {
  /** The page's own server client; the server holds every request open. */
  const silentServer = (clock: FakeClock): RemoteServerCalls => {
    const silent = (_url: unknown, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))));
    const storage = memoryStorage({ 'nuvok.serverUrl': 'https://coord.test', 'nuvok.token': 't' });
    return createServerApi(createApiRequest({ storage, fetch: silent as unknown as typeof fetch, logError: () => {}, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout }));
  };
  /** Calls that never settle at all, trust aside. */
  const neverSettling = (): RemoteServerCalls => ({
    getIceConfig: () => new Promise(() => {}),
    checkRemoteTrust: async () => ({ allowUnattended: true, viewOnly: false, autoEntireScreen: true }),
    startRemoteSession: () => new Promise(() => {}),
    endRemoteSession: () => new Promise(() => {}),
  });

  it.each([
    ['the page client against a silent server', silentServer],
    ['server calls that never settle', neverSettling],
  ])('the controller, %s: the built-in ICE list, and the wait for the host ends on time, the ICE wait included', async (_name, api) => {
    const w = setup({ api });
    void w.rc.startRemoteControl(PEER);
    await flush();
    expect(w.rc.state).toMatchObject({ viewerOpen: true, status: 'connecting' });
    await w.clock.advance(ICE_CONFIG_TIME_LIMIT_MS);
    expect(w.signalsTo(PEER).map((s) => s.type)).toEqual(['remote_control_request']);
    expect((w.rtc.last as FakePeerConnection).config.iceServers).toEqual([{ urls: 'stun:fallback' }]);
    await w.clock.advance(REQUEST_LIMIT_MS - ICE_CONFIG_TIME_LIMIT_MS - 1);
    expect(w.rc.state.viewerOpen).toBe(true);
    await w.clock.advance(1);
    expect(w.rc.state.viewerOpen).toBe(false);
    expect(w.rc.current).toBeNull();
    expect(w.toasts).toEqual(['remoteNoAnswer']);
  });

  it.each([
    ['trusted, against server calls that never settle', neverSettling, 0],
    ['asking its user once the silent server failed the trust check', silentServer, REQUEST_TIME_LIMIT_MS],
  ])('the host, %s: the offer with the built-in ICE list, and the connection limit counts the ICE wait', async (_name, api, trustWait) => {
    const w = setup({ api });
    await request(w);
    await w.clock.advance(trustWait);
    if (w.rc.state.approval) void w.rc.approve();
    await flush();
    await w.clock.advance(ICE_CONFIG_TIME_LIMIT_MS);
    expect(w.statuses()).toEqual(['accepted']);
    expect((w.rtc.last as FakePeerConnection).config.iceServers).toEqual([{ urls: 'stun:fallback' }]);
    await w.clock.advance(CONNECT_LIMIT_MS - ICE_CONFIG_TIME_LIMIT_MS - 1);
    expect(w.rc.current?.role).toBe('host');
    await w.clock.advance(1);
    expect(w.rc.current).toBeNull();
    expect(w.toasts).toEqual(['remoteConnectTimedOut']);
    expect(w.rc.state.banner).toBeNull();
    // Nothing is left half-built: the next request is decided, not refused as busy.
    await request(w);
    await w.clock.advance(trustWait + ICE_CONFIG_TIME_LIMIT_MS);
    if (w.rc.state.approval) void w.rc.approve();
    await w.clock.advance(ICE_CONFIG_TIME_LIMIT_MS);
    expect(w.statuses()).toEqual(['accepted', 'accepted']);
  });
});

describe('the end of a pairing', () => {
  it.each([
    ['a running host session', async () => (await hostSession()).w],
    ['a running controller session', async () => (await controllerSession()).w],
    ['a controller session still fetching the ICE list', async () => {
      const w = setup();
      w.api.getIceConfig.mockReturnValueOnce(new Promise(() => {}));
      void w.rc.startRemoteControl(PEER);
      await flush();
      return w;
    }],
  ])('ends %s with that peer on both sides and forgets the options kept for it', async (_name, make) => {
    const w = await make();
    w.storage.setItem(OPTIONS_KEY_PREFIX + PEER, JSON.stringify({ defaultQuality: 'high' }));
    w.storage.setItem(OPTIONS_KEY_PREFIX + OTHER, JSON.stringify({ defaultQuality: 'low' }));
    const signalled = w.signalsTo(PEER).length;
    w.rc.pairingEnded(PEER);
    expect(w.rc.current).toBeNull();
    expect(w.rc.state).toMatchObject({ viewerOpen: false, banner: null });
    if (signalled > 0) expect(w.signalsTo(PEER).at(-1)).toEqual({ type: 'remote_control_disconnect' });
    expect(w.storage.getItem(OPTIONS_KEY_PREFIX + PEER)).toBeNull();
    expect(w.storage.getItem(OPTIONS_KEY_PREFIX + OTHER)).not.toBeNull();
    // A start that was waiting goes no further.
    await w.clock.advance(ICE_CONFIG_TIME_LIMIT_MS * 2);
    expect(w.rc.current).toBeNull();
    expect(w.rc.state.viewerOpen).toBe(false);
  });

  it('closes the prompt of that peer and keeps a session with another', async () => {
    const w = setup();
    await request(w);
    w.rc.pairingEnded(PEER);
    expect(w.rc.state.approval).toBeNull();

    const { w: busy } = await hostSession();
    busy.rc.pairingEnded(OTHER);
    expect(busy.rc.current?.peerId).toBe(PEER);
  });
});
