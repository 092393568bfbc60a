import clsx from 'clsx';
import { X } from 'lucide-react';
import { motion } from 'motion/react';
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { ringAround, type Box } from './blurRing';
import { backdropBlurMotion, backdropDimMotion, dialogMotion } from './motion';
import { Portal } from './Portal';
import { Presence } from './Presence';
import { holdDialogOpen, StillContext } from './stillness';
import './Modal.css';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl';
export type ModalIconTheme = 'neutral' | 'folder' | 'accent' | 'info' | 'success' | 'danger' | 'warning';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  subtitle?: ReactNode;
  icon?: ReactNode;
  iconTheme?: ModalIconTheme;
  children?: ReactNode;
  footer?: ReactNode;
  size?: ModalSize;
  /** Drops the content's inner spacing. */
  flush?: boolean;
  className?: string;
  /** False: no close button, and neither Escape nor the backdrop closes it. */
  dismissible?: boolean;
  /** Extra class of the layer, for a dialog that sits above the ordinary ones. */
  layerClassName?: string;
}

/** A dialog over the page: Escape, the close button and a click on the backdrop close it. */
export function Modal({
  open,
  onClose,
  title,
  subtitle,
  icon,
  iconTheme = 'neutral',
  children,
  footer,
  size = 'md',
  flush = false,
  className,
  dismissible = true,
  layerClassName,
}: ModalProps) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open || !dismissible) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, onClose, dismissible]);

  // The screen beneath holds its animations still while this dialog is open.
  useEffect(() => (open ? holdDialogOpen() : undefined), [open]);

  const hasHeader = title != null || icon != null;

  return (
    <Portal>
      {/* A dialog opened from a screen held still is itself on top: it animates. */}
      <StillContext.Provider value={false}>
      <Presence present={open}>
        {open && (
          <div className={clsx('nv-modal-layer', layerClassName)} key="modal">
            <motion.div
              className="nv-modal-backdrop"
              variants={backdropDimMotion}
              initial="initial"
              animate="animate"
              exit="exit"
              onClick={dismissible ? onClose : undefined}
            />
            <BlurRing dialog={dialogRef} />
            <motion.div
              ref={dialogRef}
              role="dialog"
              aria-modal="true"
              aria-labelledby={title != null ? titleId : undefined}
              className={clsx('nv-modal', `nv-modal--${size}`, className)}
              variants={dialogMotion}
              initial="initial"
              animate="animate"
              exit="exit"
            >
              {hasHeader && (
                <div className="nv-modal-header">
                  {icon != null && <div className={clsx('nv-modal-icon', `nv-modal-icon--${iconTheme}`)}>{icon}</div>}
                  <div className="nv-modal-heading">
                    {title != null && (
                      <h2 id={titleId} className="nv-modal-title">
                        {title}
                      </h2>
                    )}
                    {subtitle != null && <p className="nv-modal-subtitle">{subtitle}</p>}
                  </div>
                  {dismissible && (
                    <button type="button" className="nv-modal-close" aria-label="Close" onClick={onClose}>
                      <X size={16} strokeWidth={2} />
                    </button>
                  )}
                </div>
              )}
              <div className={clsx('nv-modal-body', flush && 'nv-modal-body--flush')}>{children}</div>
              {footer != null && <div className="nv-modal-footer">{footer}</div>}
            </motion.div>
          </div>
        )}
      </Presence>
      </StillContext.Provider>
    </Portal>
  );
}

/** How far the blur reaches under the dialog: its rounded corners. */
const CORNER_PX = 16;

/** The backdrop's blur, around the dialog (see blurRing.ts); the whole window until the dialog is measured. */
function BlurRing({ dialog }: { dialog: RefObject<HTMLDivElement | null> }) {
  const [parts, setParts] = useState<Box[] | null>(null);
  useLayoutEffect(() => {
    const el = dialog.current;
    const layer = el?.parentElement;
    if (!el || !layer) return;
    // Layout boxes, not drawn ones: the dialog's entrance scales it.
    const measure = () =>
      setParts(ringAround(layer.clientWidth, layer.clientHeight, { left: el.offsetLeft, top: el.offsetTop, width: el.offsetWidth, height: el.offsetHeight }, CORNER_PX));
    measure();
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    resized?.observe(el);
    resized?.observe(layer);
    return () => resized?.disconnect();
  }, [dialog]);
  return (
    <>
      {(parts ?? [null]).map((box, i) => (
        <motion.div
          key={parts ? i : 'whole'}
          className="nv-modal-blur"
          style={box ? { left: box.left, top: box.top, width: box.width, height: box.height } : { inset: 0 }}
          variants={backdropBlurMotion}
          initial="initial"
          animate="animate"
          exit="exit"
        />
      ))}
    </>
  );
}
