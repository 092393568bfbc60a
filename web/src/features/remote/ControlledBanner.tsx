// The pill shown while this device is being controlled.
import { Monitor } from 'lucide-react';
import { motion } from 'motion/react';
import { useI18n } from '../../shared/i18n';
import { Presence } from '../../shared/kit';
import type { RemoteControl } from './core/remoteControl';
import { useRemoteState } from './useRemoteState';
import './ControlledBanner.css';

export function ControlledBanner({ remote }: { remote: RemoteControl }) {
  const { t } = useI18n();
  const { banner } = useRemoteState(remote);
  return (
    <Presence present={banner !== null}>
      {banner !== null && (
        <motion.div
          className="nv-controlled-banner"
          data-testid="controlled-banner"
          initial={{ y: -50, opacity: 0, x: '-50%' }}
          animate={{ y: 0, opacity: 1, x: '-50%' }}
          exit={{ y: -50, opacity: 0, x: '-50%' }}
        >
          <span className="nv-controlled-dot" />
          <Monitor size={14} />
          <span className="nv-controlled-text">{t('remoteControlBanner', { name: banner })}</span>
          <span className="nv-controlled-sep" />
          <button type="button" className="nv-controlled-disconnect" onClick={() => remote.endRemoteControl(true)}>
            {t('disconnectBtn')}
          </button>
        </motion.div>
      )}
    </Presence>
  );
}
