import { useState } from 'react';
import { formatDeviceCode, useI18n } from '../../shared/i18n';
import { CopyButton, fieldInputClass, fieldLabelClass, Ltr } from '../../shared/kit';
import { BackupPanel, type BackupActions } from './BackupPanel';

export interface DeviceSettingsProps {
  deviceId: string;
  deviceName: string;
  onDeviceName(name: string): void;
  backup: BackupActions;
}

export function DeviceSettings({ deviceId, deviceName, onDeviceName, backup }: DeviceSettingsProps) {
  const { t } = useI18n();
  const [name, setName] = useState(deviceName);
  const code = formatDeviceCode(deviceId);
  return (
    <div className="nv-settings-stack">
      <label>
        <span className={fieldLabelClass}>{t('deviceNameLabel')}</span>
        <input
          className={fieldInputClass}
          name="deviceName"
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            onDeviceName(e.target.value);
          }}
        />
      </label>
      <div>
        <span className={fieldLabelClass}>{t('permanentCodeLabel')}</span>
        <div className="nv-settings-code">
          <Ltr mono className="nv-settings-code-text" data-testid="device-code">
            {code}
          </Ltr>
          <CopyButton value={code} />
        </div>
        <p className="nv-settings-note">{t('permanentCodeDesc')}</p>
      </div>
      <BackupPanel actions={backup} deviceName={name} />
    </div>
  );
}
