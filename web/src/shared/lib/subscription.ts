/** Ends a subscription; safe to call more than once. */
export type Disposer = () => void;

/**
 * Returns a disposer at once for a registration that completes later. A
 * disposer called before the registration settles removes the listener as soon
 * as it is in place, so no callback runs after disposal.
 */
export function deferredSubscription(
  register: () => Promise<() => void>,
  onFailure: (error: unknown) => void,
): Disposer {
  let disposed = false;
  let remove: (() => void) | null = null;
  const safeRemove = (fn: () => void) => {
    try {
      fn();
    } catch (error) {
      console.error('[nuvok] removing a listener failed', error);
    }
  };
  let pending: Promise<() => void>;
  try {
    pending = register();
  } catch (error) {
    pending = Promise.reject(error);
  }
  pending.then(
    (unlisten) => {
      if (disposed) safeRemove(unlisten);
      else remove = unlisten;
    },
    (error) => onFailure(error),
  );
  return () => {
    if (disposed) return;
    disposed = true;
    if (remove) {
      const fn = remove;
      remove = null;
      safeRemove(fn);
    }
  };
}
