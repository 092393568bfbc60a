/**
 * Wraps a loader whose calls may overlap so that only the newest call's reply
 * is applied: an older reply that arrives late is dropped instead of
 * overwriting newer data. Failures of superseded calls are dropped as well.
 */
export function latestReplyOnly<A extends unknown[], T>(
  load: (...args: A) => Promise<T>,
  apply: (value: T) => void,
  onError?: (error: unknown) => void,
): (...args: A) => Promise<void> {
  let newest = 0;
  return async (...args: A) => {
    const ticket = ++newest;
    try {
      const value = await load(...args);
      if (ticket === newest) apply(value);
    } catch (error) {
      if (ticket === newest) onError?.(error);
    }
  };
}
