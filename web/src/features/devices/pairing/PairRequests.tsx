// Incoming pairing requests: the floating stack of notices and the panel behind the bell.
import clsx from 'clsx';
import { BellOff, BellRing, Check, X } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { formatDeviceCode, formatRelativeTime, useI18n } from '../../../shared/i18n';
import { Button, DevicePlatformIcon } from '../../../shared/kit';
import type { PairRequest } from '../../../shared/session/sessionState';
import './PairRequests.css';

export const STACK_LIMIT = 3;

interface RequestActions {
  onApprove: (request: PairRequest) => void;
  onDeny: (request: PairRequest) => void;
}

function RequestBody({ request, onApprove, onDeny }: { request: PairRequest } & RequestActions) {
  const { t, lang } = useI18n();
  return (
    <>
      <div className="nv-req-who">
        <span className="nv-req-icon">
          <DevicePlatformIcon platform={request.platform} />
        </span>
        <span className="nv-req-text">
          <span className="nv-req-name">{request.fromName}</span>
          <span className="nv-req-age">{request.createdAt ? formatRelativeTime(request.createdAt, lang) : ''}</span>
        </span>
      </div>
      <div className="nv-req-code nv-mono" dir="ltr">
        {formatDeviceCode(request.fromId).slice(0, 26)}…
      </div>
      <div className="nv-req-buttons">
        <Button variant="primary" size="sm" onClick={() => onApprove(request)}>
          <Check size={14} />
          {t('approveBtn')}
        </Button>
        <Button variant="secondary" size="sm" onClick={() => onDeny(request)}>
          <X size={14} />
          {t('denyBtn')}
        </Button>
      </div>
    </>
  );
}

/** The first three requests not hidden, floating above the page; the first sits lowest. */
export function PairRequestStack({ requests, onApprove, onDeny, onDismiss }: { requests: readonly PairRequest[]; onDismiss: (request: PairRequest) => void } & RequestActions) {
  const { t } = useI18n();
  const shown = requests.slice(0, STACK_LIMIT);
  return (
    <div className="nv-req-stack" aria-live="polite">
      <AnimatePresence>
        {shown.map((request) => (
          <motion.div
            key={request.id}
            layout
            className="nv-req-card"
            data-request-id={request.id}
            initial={{ opacity: 0, y: 30, scale: 0.9 }}
            animate={{ opacity: 1, y: 0, scale: 1, transition: { type: 'spring', stiffness: 420, damping: 32, mass: 0.7 } }}
            exit={{ opacity: 0, y: 20, scale: 0.94, transition: { duration: 0.18 } }}
          >
            <div className="nv-req-head">
              <BellRing size={12} />
              <span>{t('syncRequest')}</span>
              <button type="button" className="nv-req-close" aria-label="Dismiss" onClick={() => onDismiss(request)}>
                <X size={14} />
              </button>
            </div>
            <RequestBody request={request} onApprove={onApprove} onDeny={onDeny} />
          </motion.div>
        ))}
      </AnimatePresence>
    </div>
  );
}

/** Every pending request, behind the bell: beside the sidebar, or as a sheet under the narrow header. */
export function SidePanel({
  open,
  requests,
  onApprove,
  onDeny,
  onClose,
  placement = 'sidebar',
}: { open: boolean; requests: readonly PairRequest[]; onClose: () => void; placement?: 'sidebar' | 'sheet' } & RequestActions) {
  const { t, isRtl } = useI18n();
  // The sidebar panel slides out from the sidebar, which is on the right in right-to-left views.
  const from = placement === 'sheet' ? { y: -8 } : { x: isRtl ? 10 : -10 };
  const close = (fn: (r: PairRequest) => void) => (request: PairRequest) => {
    fn(request);
    onClose();
  };
  return (
    <AnimatePresence>
      {open && (
        <>
          {placement === 'sheet' && <div className="nv-panel-layer" onClick={onClose} key="layer" />}
          <motion.div
            key="panel"
            className={clsx('nv-req-panel', `nv-req-panel--${placement}`)}
            initial={{ opacity: 0, scale: 0.98, ...from }}
            animate={{ opacity: 1, scale: 1, x: 0, y: 0, transition: { type: 'spring', stiffness: 420, damping: 32 } }}
            exit={{ opacity: 0, scale: 0.98, transition: { duration: 0.15 } }}
            role="dialog"
            aria-label={t('notifications')}
          >
            <div className="nv-req-panel-head">
              <BellRing size={14} />
              <span>{t('notifications')}</span>
              {requests.length > 0 && <span className="nv-count-pill">{requests.length}</span>}
            </div>
            {requests.length === 0 ? (
              <div className="nv-req-panel-empty">
                <span className="nv-req-panel-empty-icon">
                  <BellOff size={18} />
                </span>
                {t('noNewRequests')}
              </div>
            ) : (
              <ul className="nv-req-panel-list">
                {requests.map((request, index) => (
                  <motion.li
                    key={request.id}
                    className="nv-req-item"
                    data-request-id={request.id}
                    initial={{ opacity: 0, y: 6 }}
                    animate={{ opacity: 1, y: 0, transition: { duration: 0.22, delay: index * 0.04 } }}
                  >
                    <span className="nv-req-caption">{t('syncRequest')}</span>
                    <RequestBody request={request} onApprove={close(onApprove)} onDeny={close(onDeny)} />
                  </motion.li>
                ))}
              </ul>
            )}
          </motion.div>
        </>
      )}
    </AnimatePresence>
  );
}
