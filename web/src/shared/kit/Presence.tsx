import { AnimatePresence } from 'motion/react';
import { useSyncExternalStore, type ReactNode } from 'react';

const subscribeVisibility = (changed: () => void) => {
  document.addEventListener('visibilitychange', changed);
  return () => document.removeEventListener('visibilitychange', changed);
};

/** Whether the page is hidden now (its window hidden or minimized); the component draws again when that changes. */
export function usePageHidden(): boolean {
  return useSyncExternalStore(subscribeVisibility, () => document.hidden, () => false);
}

/**
 * `AnimatePresence` for what comes and goes with `present`, except that what
 * leaves while the page is hidden goes at once: a hidden page runs no animation
 * frames, so its exit would stand still and come back, still live, when the
 * window is shown again.
 */
export function Presence({ present, children }: { present: boolean; children: ReactNode }) {
  const hidden = usePageHidden();
  // A new key starts a fresh presence, without what was leaving.
  return <AnimatePresence key={hidden && !present ? 'gone' : 'live'}>{children}</AnimatePresence>;
}
