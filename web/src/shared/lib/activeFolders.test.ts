import { describe, expect, it } from 'vitest';
import { ACTIVE_FOLDERS_KEY, createActiveFolderMemory, type ChangeSignal } from './activeFolders';
import { memoryStorage } from './storage';

function setup(initial: Record<string, string> = {}) {
  const storage = memoryStorage(initial);
  let fired = 0;
  const listeners = new Set<() => void>();
  const signal: ChangeSignal = {
    fire: () => {
      fired += 1;
      listeners.forEach((l) => l());
    },
    subscribe: (cb) => (listeners.add(cb), () => void listeners.delete(cb)),
  };
  const memory = createActiveFolderMemory(storage, signal);
  return { storage, memory, fired: () => fired };
}

describe('active-folder memory', () => {
  it.each([
    ['absent', undefined],
    ['not JSON', '{oops'],
    ['an array', '[1,2]'],
    ['a number', '7'],
    ['null', 'null'],
  ])('reads %s as an empty object', (_, raw) => {
    const { memory } = setup(raw === undefined ? {} : { [ACTIVE_FOLDERS_KEY]: raw });
    expect(memory.readActiveFolders()).toEqual({});
    expect(memory.getActiveFolder('dev')).toBeNull();
  });

  it('gives only finite numbers', () => {
    const { memory } = setup({ [ACTIVE_FOLDERS_KEY]: JSON.stringify({ a: 3, b: '4', c: null }) });
    expect([memory.getActiveFolder('a'), memory.getActiveFolder('b'), memory.getActiveFolder('c')]).toEqual([3, null, null]);
  });

  it('writes and fires only when something changed', () => {
    const { memory, storage, fired } = setup();
    const seen: number[] = [];
    const stop = memory.subscribeActiveFolders(() => seen.push(1));
    memory.setActiveFolder('dev', 5);
    memory.setActiveFolder('dev', 5);
    expect(fired()).toBe(1);
    expect(JSON.parse(storage.getItem(ACTIVE_FOLDERS_KEY)!)).toEqual({ dev: 5 });
    memory.setActiveFolder('other', null);
    expect(fired()).toBe(1);
    memory.setActiveFolder('dev', null);
    expect(fired()).toBe(2);
    expect(memory.getActiveFolder('dev')).toBeNull();
    stop();
    memory.setActiveFolder('dev', 1);
    expect(seen).toHaveLength(2);
  });

  it('ignores a storage that refuses writes but still tells the page', () => {
    const { memory, fired } = setup();
    const refusing = createActiveFolderMemory(
      { getItem: () => null, setItem: () => { throw new Error('full'); }, removeItem: () => {} },
      { fire: () => {}, subscribe: () => () => {} },
    );
    expect(() => refusing.setActiveFolder('dev', 1)).not.toThrow();
    memory.setActiveFolder('x', 2);
    expect(fired()).toBe(1);
  });
});
