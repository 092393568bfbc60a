import { AnimatePresence, motion } from 'motion/react';
import { useSyncExternalStore } from 'react';
import { BidiText, Portal } from '../../shared/kit';
import { motionSprings } from '../../shared/kit/motion';
import type { ToastLine } from './toast';
import './ToastView.css';

/** The toast line at the bottom centre of the window. */
export function ToastView({ line }: { line: ToastLine }) {
  const toast = useSyncExternalStore(
    (changed) => line.subscribe(changed),
    () => line.current(),
    () => null,
  );
  return (
    <Portal>
      <div className="nv-toast-anchor" aria-live="polite">
        <AnimatePresence>
          {toast && (
            <motion.div
              key={toast.serial}
              className="nv-toast"
              role="status"
              initial={{ opacity: 0, y: 16, scale: 0.96 }}
              animate={{ opacity: 1, y: 0, scale: 1, transition: motionSprings.pop }}
              exit={{ opacity: 0, y: 8, scale: 0.98, transition: { duration: 0.15 } }}
            >
              <BidiText text={toast.message} />
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </Portal>
  );
}
