import clsx from 'clsx';
import { ShieldCheck, Signal } from 'lucide-react';
import { formatDeviceCode, useI18n } from '../../shared/i18n';
import type { FrameDevice } from './mainScreenData';
import './Footer.css';

export function Footer(props: { serverConnected: boolean; devices: readonly FrameDevice[]; deviceId: string | null }) {
  const { t } = useI18n();
  const online = props.devices.filter((device) => device.online).length;
  return (
    <footer className="nv-footer">
      <span className="nv-footer-item">
        <span className={clsx('nv-footer-dot', props.serverConnected ? 'nv-footer-dot--on' : 'nv-footer-dot--off')} />
        {props.serverConnected ? t('serverConnected') : t('serverDisconnected')}
      </span>
      <span className="nv-footer-item">
        <ShieldCheck size={12} />
        {t('encrypted')}
      </span>
      <span className="nv-footer-item">
        <Signal size={12} />
        {t('onlineCount', { online, total: props.devices.length })}
      </span>
      {props.deviceId && (
        <span className="nv-footer-code nv-mono" dir="ltr">
          {formatDeviceCode(props.deviceId).slice(0, 15)}…
        </span>
      )}
    </footer>
  );
}
