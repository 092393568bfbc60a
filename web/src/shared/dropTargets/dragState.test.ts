import { describe, expect, it } from 'vitest';
import { idleDrag, markedFolderId, nextDragState, type DragState } from './dragState';

const at = (x: number) => (x < 100 ? 7 : x < 200 ? 8 : null);

function run(events: Parameters<typeof nextDragState>[1][]) {
  let state: DragState = idleDrag;
  const drops = [];
  for (const e of events) {
    const next = nextDragState(state, e, at);
    state = next.state;
    if (next.drop) drops.push(next.drop);
  }
  return { state, drops };
}

describe('drag state', () => {
  it('a drop without paths uses those remembered from enter, at the drop position', () => {
    const { state, drops } = run([
      { type: 'enter', paths: ['/a', '/b'], position: { x: 10, y: 0 } },
      { type: 'over', position: { x: 150, y: 0 } },
      { type: 'drop', position: { x: 150, y: 0 } },
    ]);
    expect(drops).toEqual([{ folderId: 8, paths: ['/a', '/b'], files: [] }]);
    expect(state).toEqual(idleDrag);
  });

  it('a drop without a position goes to the folder found last', () => {
    const { drops } = run([{ type: 'enter', paths: ['/a'], position: { x: 10, y: 0 } }, { type: 'drop' }]);
    expect(drops[0].folderId).toBe(7);
  });

  it('a drop over the background or without anything does nothing', () => {
    expect(run([{ type: 'enter', paths: ['/a'], position: { x: 500, y: 0 } }, { type: 'drop', position: { x: 500, y: 0 } }]).drops).toEqual([]);
    expect(run([{ type: 'enter', paths: [], position: { x: 10, y: 0 } }, { type: 'drop', paths: [], position: { x: 10, y: 0 } }]).drops).toEqual([]);
  });

  it('leave forgets the drag', () => {
    const { state, drops } = run([{ type: 'enter', paths: ['/a'], position: { x: 10, y: 0 } }, { type: 'leave' }, { type: 'drop' }]);
    expect(state).toEqual(idleDrag);
    expect(drops).toEqual([]);
  });

  it.each([['12', 12], ['', null], ['x', null], [null, null], ['0', 0]])('mark %s reads %s', (text, id) => {
    expect(markedFolderId(text)).toBe(id);
  });
});
