import { describe, expect, it } from 'vitest';
import { flush } from '../../../shared/testing/fakeClock';
import { LatestFrameWriter } from './latestFrameWriter';

class Frame {
  closed = false;
  constructor(readonly n: number) {}
  close(): void {
    this.closed = true;
  }
}

/** A track that takes each frame when the test says so, or refuses it. */
function slowTrack() {
  const taking: Array<{ frame: Frame; done: () => void; refuse: () => void }> = [];
  const taken: number[] = [];
  const take = (frame: Frame) =>
    new Promise<void>((resolve, reject) => {
      taking.push({
        frame,
        done: () => {
          taken.push(frame.n);
          resolve();
        },
        refuse: () => reject(new Error('track ended')),
      });
    });
  return { taking, taken, take };
}

describe('latest frame writer', () => {
  it('sends at once while the track is free, and only the newest of the frames that came while it was busy', async () => {
    const track = slowTrack();
    const writer = new LatestFrameWriter(track.take);
    const frames = [1, 2, 3, 4].map((n) => new Frame(n));
    writer.write(frames[0]);
    writer.write(frames[1]);
    writer.write(frames[2]);
    writer.write(frames[3]);
    expect(track.taking.map((t) => t.frame.n)).toEqual([1]);
    track.taking[0].done();
    await flush();
    expect(track.taking.map((t) => t.frame.n)).toEqual([1, 4]);
    track.taking[1].done();
    await flush();
    expect(track.taken).toEqual([1, 4]);
    expect(frames.map((f) => f.closed)).toEqual([false, true, true, false]);
    expect(writer.dropped).toBe(2);
    // Free again: the next frame goes out without waiting.
    writer.write(new Frame(5));
    expect(track.taking.at(-1)!.frame.n).toBe(5);
  });

  it('releases a refused frame and goes on with the newest waiting one', async () => {
    const track = slowTrack();
    const writer = new LatestFrameWriter(track.take);
    const first = new Frame(1);
    writer.write(first);
    writer.write(new Frame(2));
    track.taking[0].refuse();
    await flush();
    expect(first.closed).toBe(true);
    expect(track.taking.map((t) => t.frame.n)).toEqual([1, 2]);
  });

  it('a track that throws on write releases the frame and stays usable', async () => {
    let calls = 0;
    const writer = new LatestFrameWriter<Frame>(() => {
      calls += 1;
      if (calls === 1) throw new Error('closed stream');
      return Promise.resolve();
    });
    const first = new Frame(1);
    writer.write(first);
    await flush();
    expect(first.closed).toBe(true);
    const second = new Frame(2);
    writer.write(second);
    await flush();
    expect([calls, second.closed]).toEqual([2, false]);
  });

  it('once closed, releases the waiting frame and every later one unsent', async () => {
    const track = slowTrack();
    const writer = new LatestFrameWriter(track.take);
    const frames = [1, 2, 3].map((n) => new Frame(n));
    writer.write(frames[0]);
    writer.write(frames[1]);
    writer.close();
    writer.write(frames[2]);
    track.taking[0].done();
    await flush();
    expect(track.taking.map((t) => t.frame.n)).toEqual([1]);
    expect(frames.map((f) => f.closed)).toEqual([false, true, true]);
  });
});
