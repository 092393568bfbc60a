// The viewer's video element and the session's stream. A closed viewer's element
// that still holds its stream keeps the engine's player, with its decoder and its
// decoded pictures, until the page happens to collect the element: tens of
// megabytes a session. The element lets go of the stream as soon as it leaves.

export interface StreamTarget {
  srcObject: unknown;
}

/** Puts the stream (or nothing) on the element; the returned function takes it off again while it is still there. */
export function attachStream(target: StreamTarget, stream: unknown): () => void {
  target.srcObject = stream ?? null;
  return () => {
    if (stream && target.srcObject === stream) target.srcObject = null;
  };
}
