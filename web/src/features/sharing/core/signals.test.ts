import { describe, expect, it } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { ImageShareAssembler } from './assembler';
import { CHUNK_CHARS, MAX_PENDING_PER_SENDER, MAX_TEXT_CHARS, MAX_TOTAL_CHUNKS, SINGLE_IMAGE_MAX_CHARS, TRANSFER_TIMEOUT_MS } from './limits';
import { imageShareSignals, parseShareSignal, type ImageTransferMeta } from './shareSignals';

const meta = { mime: 'image/png', caption: 'c', width: 4, height: 3, sizeBytes: 9 };

describe('image signals', () => {
  it.each([
    [SINGLE_IMAGE_MAX_CHARS, ['image_share'], []],
    [SINGLE_IMAGE_MAX_CHARS + 1, ['image_share_start', 'image_share_chunk', 'image_share_chunk', 'image_share_chunk'], [CHUNK_CHARS, CHUNK_CHARS, 1]],
    [Math.ceil(1_550_000 / 3) * 4, ['image_share_start', 'image_share_chunk', 'image_share_chunk', 'image_share_chunk'], [CHUNK_CHARS, CHUNK_CHARS, 66_668]],
  ])('a Base64 text of %i characters goes as %j', (length, types, chunkLengths) => {
    const base64 = 'A'.repeat(length);
    const signals = imageShareSignals(base64, meta, 'Desk', () => '1-abc');
    expect(signals.map((s) => s.type)).toEqual(types);
    const chunks = signals.filter((s) => s.type === 'image_share_chunk');
    expect(chunks.map((c) => c.data.length)).toEqual(chunkLengths);
    expect(chunks.map((c) => c.index)).toEqual(chunkLengths.map((_, i) => i));
    if (signals[0].type === 'image_share_start') expect(signals[0].totalChunks).toBe(chunkLengths.length);
    if (chunks.length) expect(chunks.map((c) => c.data).join('')).toBe(base64);
  });
});

describe('share intake checks', () => {
  const start = { type: 'image_share_start', transferId: '17-abc', ...meta, totalChunks: 3, fromName: 'A' };
  it.each([
    ['text that is not a string', { type: 'text_share', text: 5 }],
    ['text over the bound', { type: 'text_share', text: 'x'.repeat(MAX_TEXT_CHARS + 1) }],
    ['a name that is not a string', { type: 'text_share', text: 'hi', fromName: {} }],
    ['an image type with parameters', { type: 'image_share', ...meta, mime: 'image/png; charset=x', data: 'AAAA' }],
    ['a type that is not an image', { type: 'image_share', ...meta, mime: 'text/html', data: 'AAAA' }],
    ['a width that is a string', { type: 'image_share', ...meta, width: '4', data: 'AAAA' }],
    ['a negative size', { type: 'image_share', ...meta, sizeBytes: -1, data: 'AAAA' }],
    ['data over the single-signal bound', { type: 'image_share', ...meta, data: 'A'.repeat(SINGLE_IMAGE_MAX_CHARS + 4) }],
    ['data that is not Base64', { type: 'image_share', ...meta, data: '<svg>' }],
    ['a chunk count over the bound', { ...start, totalChunks: MAX_TOTAL_CHUNKS + 1 }],
    ['a fractional chunk count', { ...start, totalChunks: 2.5 }],
    ['a transfer id that is not a string', { ...start, transferId: 7 }],
    ['a chunk over the chunk length', { type: 'image_share_chunk', transferId: 'x', index: 0, data: 'A'.repeat(CHUNK_CHARS + 1) }],
    ['a chunk index that is a string', { type: 'image_share_chunk', transferId: 'x', index: '0', data: 'AAAA' }],
  ])('refuse %s', (_, payload) => {
    expect(parseShareSignal(payload)).toBeNull();
  });

  it('take well-formed signals, with absent optional fields as empty', () => {
    expect(parseShareSignal({ type: 'text_share', text: 'hi' })).toEqual({ type: 'text_share', text: 'hi', fromName: '' });
    expect(parseShareSignal({ type: 'image_share', mime: 'image/svg+xml', data: 'AAAA' })).toEqual({
      type: 'image_share', mime: 'image/svg+xml', caption: '', width: 0, height: 0, sizeBytes: 0, data: 'AAAA', fromName: '',
    });
    expect(parseShareSignal(start)).toMatchObject({ transferId: '17-abc', totalChunks: 3 });
  });
});

describe('ImageShareAssembler', () => {
  const transfer = (id: string, totalChunks: number): ImageTransferMeta => ({ ...meta, transferId: id, totalChunks });
  function setUp() {
    const clock = new FakeClock();
    const timedOut: string[] = [];
    const assembler = new ImageShareAssembler<string>(clock, (id) => void timedOut.push(id));
    return { clock, timedOut, assembler };
  }

  it('completes out of order, keeps the first copy of a chunk and joins slices in index order', () => {
    const { assembler, clock } = setUp();
    assembler.begin('A', transfer('t', 3), 'Laptop');
    expect(assembler.addChunk('A', 't', 2, 'CC==')).toBeNull();
    expect(assembler.addChunk('A', 't', 0, 'AAAA')).toBeNull();
    expect(assembler.addChunk('A', 't', 0, 'ZZZZ')).toBeNull();
    const done = assembler.addChunk('A', 't', 1, 'BBBB');
    expect(done).toEqual({ meta: transfer('t', 3), dataUrl: 'data:image/png;base64,AAAABBBBCC==', extra: 'Laptop' });
    expect(assembler.pendingCount()).toBe(0);
    expect(clock.pendingCount()).toBe(0);
  });

  it('ignores chunks out of range, of unknown transfers and of another sender', () => {
    const { assembler } = setUp();
    assembler.begin('A', transfer('t', 1), '');
    expect(assembler.addChunk('A', 't', 1, 'AAAA')).toBeNull();
    expect(assembler.addChunk('A', 't', -1, 'AAAA')).toBeNull();
    expect(assembler.addChunk('A', 'never', 0, 'AAAA')).toBeNull();
    expect(assembler.addChunk('B', 't', 0, 'AAAA')).toBeNull();
    expect(assembler.addChunk('A', 't', 0, 'AAAA')).not.toBeNull();
  });

  it('drops a transfer 90 s after its start, whatever arrived, and a second start changes nothing', async () => {
    const { assembler, clock, timedOut } = setUp();
    assembler.begin('A', transfer('t', 2), 'x');
    await clock.advance(TRANSFER_TIMEOUT_MS - 1000);
    expect(assembler.begin('A', transfer('t', 2), 'y')).toBe('duplicate');
    assembler.addChunk('A', 't', 0, 'AAAA');
    await clock.advance(999);
    expect(timedOut).toEqual([]);
    await clock.advance(1);
    expect(timedOut).toEqual(['t']);
    expect(assembler.addChunk('A', 't', 1, 'AAAA')).toBeNull();
  });

  it('never completes a start of zero chunks', async () => {
    const { assembler, clock, timedOut } = setUp();
    assembler.begin('A', transfer('z', 0), '');
    expect(assembler.addChunk('A', 'z', 0, 'AAAA')).toBeNull();
    await clock.advance(TRANSFER_TIMEOUT_MS);
    expect(timedOut).toEqual(['z']);
  });

  it('holds each sender to a few pending transfers', () => {
    const { assembler } = setUp();
    for (let i = 0; i < MAX_PENDING_PER_SENDER; i++) expect(assembler.begin('A', transfer(`t${i}`, 2), '')).toBeNull();
    expect(assembler.begin('A', transfer('more', 2), '')).toBe('tooManyPending');
    expect(assembler.begin('B', transfer('more', 2), '')).toBeNull();
  });

  it('drops a transfer whose assembled text is not Base64', () => {
    const { assembler } = setUp();
    assembler.begin('A', transfer('t', 2), '');
    assembler.addChunk('A', 't', 0, 'AA==');
    expect(assembler.addChunk('A', 't', 1, 'AAAA')).toBeNull();
    expect(assembler.pendingCount()).toBe(0);
  });
});
