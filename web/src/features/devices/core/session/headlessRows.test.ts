import { describe, expect, it } from 'vitest';
import type { PairingRecord } from '../../../../services/server';
import { memoryStorage } from '../../../../shared/lib/storage';
import type { SessionFileRow } from '../../../../shared/session/sessionState';
import { FakeClock, flush } from '../../../../shared/testing/fakeClock';
import { CoordinationSession, type SessionDeps } from '.';

const pairing: PairingRecord = {
  pairingId: 1,
  status: 'accepted',
  requestedByMe: false,
  myDevice: 'HOST',
  createdAt: '',
  peer: { id: 'PEER', name: 'Peer', platform: 'linux', online: true },
  folders: [{ id: 9, label: 'F', status: 'accepted', proposerDevice: 'PEER', amProposer: false, createdAt: '', acceptedAt: null, myLocal: { localPath: '/srv/f', autoDeleteSeconds: null, trashRetentionDays: null }, peerHasLocal: true }],
};

describe('against the headless host', () => {
  it('polls the host rows every second while a transfer runs, else every four seconds, and leaves the engine alone', async () => {
    const clock = new FakeClock();
    const reads: number[] = [];
    let rows: SessionFileRow[] = [{ id: 'a', name: 'a', size: 1, status: 'downloading', updatedAt: '' }];
    const engineCalls: string[] = [];
    const deps = {
      api: { getPairings: async () => ({ pairings: [pairing] }) },
      storage: memoryStorage({ 'nuvok.token': 't' }),
      identity: () => ({ deviceId: 'HOST', publicKeyHex: '00' }),
      engine: new Proxy({}, { get: (_t, name) => () => void engineCalls.push(String(name)) }),
      connectSignaling: () => {},
      closeSignaling: () => {},
      sendDeviceRename: () => {},
      headless: {
        isHeadless: () => true,
        forceSync: async () => true,
        folderFiles: async () => {
          reads.push(clock.now());
          return rows;
        },
      },
      host: { isDesktop: false, headless: true, mobile: false },
      notices: { showToast: () => {}, notifyActivity: () => {}, trackSyncedFiles: () => {} },
      text: (key: string) => key,
      lang: () => 'en',
      userAgent: '',
      clock,
      checkHealth: async () => true,
      iceFallback: [],
      logger: { error: () => {}, warn: () => {}, log: () => {} },
    } as unknown as SessionDeps;
    const session = new CoordinationSession(deps);
    session.start();
    await flush();
    await clock.advance(1000);
    await flush();
    expect(session.getState().devices[0].folders[0].files).toEqual(rows);
    rows = [{ ...rows[0], status: 'synced' }];
    const before = reads.length;
    await clock.advance(1000);
    await flush();
    await clock.advance(3000);
    await flush();
    expect(reads.length - before).toBe(1);
    await clock.advance(1000);
    await flush();
    expect(reads.length - before).toBe(2);
    expect(engineCalls).toEqual([]);
    session.dispose();
    await clock.advance(10_000);
    expect(reads.length - before).toBe(2);
  });
});
