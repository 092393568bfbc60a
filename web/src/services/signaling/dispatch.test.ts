import { describe, expect, it, vi } from 'vitest';
import { acceptedPeersOf, SignalRouter } from './dispatch';
import type { SignalRoute } from './signalTypes';

const devices = [
  { id: 'PEER', status: 'accepted' },
  { id: 'GONE', status: 'unpaired' },
];

function router() {
  const r = new SignalRouter(vi.fn());
  const got: Array<[SignalRoute, string, unknown]> = [];
  for (const route of ['sharing', 'remoteControl', 'remoteDisconnect', 'sync'] as SignalRoute[]) {
    r.on(route, (from, payload) => got.push([route, from, payload]));
  }
  return { r, got };
}

describe('signal dispatch', () => {
  it.each([
    ['text_share', 'sharing'],
    ['image_share', 'sharing'],
    ['image_share_start', 'sharing'],
    ['image_share_chunk', 'sharing'],
    ['remote_control_request', 'remoteControl'],
    ['remote_control_response', 'remoteControl'],
    ['remote_control_answer', 'remoteControl'],
    ['remote_control_candidate', 'remoteControl'],
    ['remote_control_disconnect', 'remoteDisconnect'],
    ['offer', 'sync'],
    ['request_offer', 'sync'],
    ['something_new', 'sync'],
    [undefined, 'sync'],
  ])('routes %s from an accepted peer to %s unchanged', (type, route) => {
    const { r, got } = router();
    const payload = type === undefined ? { x: 1 } : { type, x: 1 };
    expect(r.dispatch({ fromDeviceId: 'PEER', signal: payload }, { isAcceptedPeer: acceptedPeersOf(devices), headless: false })).toBe(true);
    expect(got).toEqual([[route, 'PEER', payload]]);
  });

  it.each([
    ['an unpaired peer', 'GONE', 'text_share'],
    ['an unknown device', 'STRANGER', 'offer'],
    ['an unknown device asking for control', 'STRANGER', 'remote_control_request'],
    ['an unpaired peer disconnecting control', 'GONE', 'remote_control_disconnect'],
  ])('ignores signals from %s', (_name, from, type) => {
    const { r, got } = router();
    expect(r.dispatch({ fromDeviceId: from, signal: { type } }, { isAcceptedPeer: acceptedPeersOf(devices), headless: false })).toBe(false);
    expect(got).toEqual([]);
  });

  it('skips the sync route against the headless host but still routes sharing', () => {
    const { r, got } = router();
    const ctx = { isAcceptedPeer: acceptedPeersOf(devices), headless: true };
    expect(r.dispatch({ fromDeviceId: 'PEER', signal: { type: 'offer' } }, ctx)).toBe(false);
    expect(r.dispatch({ fromDeviceId: 'PEER', signal: { type: 'text_share', text: 'hi' } }, ctx)).toBe(true);
    expect(got.map(([route]) => route)).toEqual(['sharing']);
  });

  it('keeps calling other handlers when one throws, and stops after dispose', () => {
    const log = vi.fn();
    const r = new SignalRouter(log);
    const second = vi.fn();
    const dispose = r.on('sync', () => {
      throw new Error('boom');
    });
    r.on('sync', second);
    const ctx = { isAcceptedPeer: () => true, headless: false };
    r.dispatch({ fromDeviceId: 'P', signal: { type: 'offer' } }, ctx);
    expect(second).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledTimes(1);
    dispose();
    r.dispatch({ fromDeviceId: 'P', signal: { type: 'offer' } }, ctx);
    expect(log).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
  });
});
