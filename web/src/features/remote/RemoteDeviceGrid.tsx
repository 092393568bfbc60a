// The remote page's cards: one per paired device, with Options and Connect.
import clsx from 'clsx';
import { Monitor } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button } from '../../shared/kit';
import type { KeyValueStorage } from '../../shared/lib/storage';
import type { KnownDevice, RemoteControl } from './core/remoteControl';
import type { TrustCalls } from './core/remoteOptionsForm';
import { RemoteOptionsDialog } from './RemoteOptionsDialog';
import './RemoteDeviceGrid.css';

export interface RemoteDeviceGridProps {
  devices: readonly KnownDevice[];
  remote: RemoteControl;
  ownDeviceId: string | null;
  api: TrustCalls;
  storage: KeyValueStorage;
}

export function RemoteDeviceGrid({ devices, remote, ownDeviceId, api, storage }: RemoteDeviceGridProps) {
  const { t } = useI18n();
  const [optionsFor, setOptionsFor] = useState<KnownDevice | null>(null);
  return (
    <>
      <div className="nv-remote-grid" data-testid="remote-grid">
        {devices.map((device) => (
          <div key={device.id} className="nv-remote-card" data-testid="remote-card" data-device-id={device.id}>
            <div className="nv-remote-card-head">
              <span className="nv-remote-card-icon">
                <Monitor size={18} />
              </span>
              <div className="nv-remote-card-text">
                <div className="nv-remote-card-name" title={device.name}>
                  {device.name}
                </div>
                <div className="nv-remote-card-status">
                  <span className={clsx('nv-remote-card-dot', device.online && 'is-online')} />
                  {device.online ? t('online') : t('offline')}
                </div>
              </div>
            </div>
            <div className="nv-remote-card-actions">
              <Button variant="secondary" size="sm" title={t('remoteOptionsTitle')} onClick={() => setOptionsFor(device)} data-testid="remote-options-btn">
                {t('optionsBtn')}
              </Button>
              <Button variant="primary" size="sm" disabled={!device.online} onClick={() => void remote.startRemoteControl(device.id)} data-testid="remote-connect">
                {t('connectBtn')}
              </Button>
            </div>
          </div>
        ))}
      </div>
      {optionsFor && ownDeviceId && (
        <RemoteOptionsDialog
          open
          onClose={() => setOptionsFor(null)}
          hostDeviceId={ownDeviceId}
          controllerDeviceId={optionsFor.id}
          deviceName={optionsFor.name}
          api={api}
          storage={storage}
        />
      )}
    </>
  );
}
