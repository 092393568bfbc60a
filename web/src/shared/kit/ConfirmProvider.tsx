import { CircleHelp, TriangleAlert } from 'lucide-react';
import { createContext, useCallback, useContext, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { useI18n } from '../i18n';
import { BidiText } from './BidiText';
import { Button } from './Button';
import { ConfirmController, type ConfirmOptions } from './confirmController';
import { Modal } from './Modal';
import './ConfirmDialog.css';

type ConfirmFn = (options: ConfirmOptions) => Promise<boolean>;

const ConfirmContext = createContext<ConfirmFn | null>(null);

/** Offers `useConfirm` to everything inside; the dialog is drawn above the whole page. */
export function ConfirmProvider({ children, controller }: { children?: ReactNode; controller?: ConfirmController }) {
  const confirm = useMemo(() => controller ?? new ConfirmController(), [controller]);
  const ask = useCallback<ConfirmFn>((options) => confirm.ask(options), [confirm]);
  return (
    <ConfirmContext.Provider value={ask}>
      {children}
      <ConfirmDialog controller={confirm} />
    </ConfirmContext.Provider>
  );
}

export function useConfirm(): ConfirmFn {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error('useConfirm must be used within a ConfirmProvider');
  return confirm;
}

function ConfirmDialog({ controller }: { controller: ConfirmController }) {
  const { t } = useI18n();
  const request = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.current(),
    () => null,
  );
  const options = request?.options;
  const theme = options?.iconTheme ?? 'warning';
  const alarming = theme === 'danger' || theme === 'warning';
  const cancel = () => controller.answer(false);

  return (
    <Modal
      open={request?.open ?? false}
      onClose={cancel}
      size="sm"
      iconTheme={theme}
      icon={alarming ? <TriangleAlert size={18} /> : <CircleHelp size={18} />}
      title={options?.title ?? t('confirmTitle')}
      footer={
        <div className="nv-confirm-actions">
          <Button variant="ghost" size="sm" onClick={cancel}>
            {options?.cancelLabel ?? t('cancelBtn')}
          </Button>
          <Button
            variant={theme === 'danger' ? 'danger' : 'primary'}
            size="sm"
            onClick={() => controller.answer(true)}
          >
            {options?.confirmLabel ?? t('confirmBtn')}
          </Button>
        </div>
      }
    >
      <p className="nv-confirm-message">{options?.message !== undefined && <BidiText text={options.message} />}</p>
    </Modal>
  );
}
