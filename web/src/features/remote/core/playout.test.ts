import { describe, expect, it } from 'vitest';
import type { Logger } from '../../../shared/lib/logger';
import { JITTER_BUFFER_TARGET_MS, tunePlayout, type PlayoutReceiver } from './playout';

const logger = () => {
  const warnings: unknown[][] = [];
  const log: Logger = { debug() {}, info() {}, warn: (...a: unknown[]) => void warnings.push(a), error() {} };
  return { warnings, log };
};

describe('tunePlayout', () => {
  it.each([
    ['the standard target where the engine has it', { jitterBufferTarget: null, playoutDelayHint: null }, { jitterBufferTarget: JITTER_BUFFER_TARGET_MS, playoutDelayHint: null }],
    ['no added delay where only the older hint exists', { playoutDelayHint: null }, { playoutDelayHint: 0 }],
    ['nothing where neither exists', {}, {}],
  ] as Array<[string, PlayoutReceiver, PlayoutReceiver]>)('sets %s', (_name, receiver, want) => {
    const { log, warnings } = logger();
    tunePlayout(receiver, log);
    expect(receiver).toEqual(want);
    expect(warnings).toEqual([]);
  });

  it('logs a refused setting and goes on', () => {
    const { log, warnings } = logger();
    const refusing = {} as PlayoutReceiver;
    Object.defineProperty(refusing, 'playoutDelayHint', {
      get: () => null,
      set: () => {
        throw new Error('refused');
      },
      enumerable: true,
    });
    expect(() => tunePlayout(refusing, log)).not.toThrow();
    expect(warnings.map((w) => w[0])).toEqual(['[remote] playoutDelayHint not supported:']);
    expect(() => tunePlayout(undefined, log)).not.toThrow();
  });
});
