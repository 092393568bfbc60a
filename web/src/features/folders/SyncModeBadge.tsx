import { ArrowDown, ArrowLeftRight, ArrowUp } from 'lucide-react';
import { useI18n } from '../../shared/i18n';
import type { SyncMode } from './core/types';

/** The badge of a folder's sync mode. */
export function SyncModeBadge({ mode }: { mode: SyncMode }) {
  const { t } = useI18n();
  const [Icon, text] =
    mode === 'send_only' ? [ArrowUp, t('modeSendOnly')] : mode === 'receive_only' ? [ArrowDown, t('modeReceiveOnly')] : [ArrowLeftRight, t('modeTwoWay')];
  return (
    <span className={`nv-mode-badge nv-mode-badge--${mode}`}>
      <Icon size={11} />
      {text}
    </span>
  );
}
