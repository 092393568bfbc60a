import { describe, expect, it } from 'vitest';
import { attachStream } from './videoSource';

describe('the viewer video element and the session stream', () => {
  it('lets go of the stream when the viewer closes, and never of a newer one', () => {
    const video = { srcObject: null as unknown };
    const first = { id: 'first' };
    const second = { id: 'second' };

    const detachFirst = attachStream(video, first);
    expect(video.srcObject).toBe(first);
    detachFirst();
    expect(video.srcObject).toBeNull();

    const detachAgain = attachStream(video, first);
    attachStream(video, second);
    detachAgain();
    expect(video.srcObject).toBe(second);

    const detachNothing = attachStream(video, null);
    expect(video.srcObject).toBeNull();
    detachNothing();
    expect(video.srcObject).toBeNull();
  });
});
