import clsx from 'clsx';
import { Monitor, MonitorSmartphone, Server, Settings, User } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useI18n, type TextKey } from '../../shared/i18n';
import { Modal } from '../../shared/kit';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { AccountPanel, AuthForm } from './AccountTab';
import type { BackupActions } from './BackupPanel';
import { ConnectionSettings } from './ConnectionTab';
import type { PreferencesBridge } from './core/preferences';
import type { SessionActions, SignedInAccount } from './core/session';
import { DeviceSettings } from './DeviceTab';
import { PreferencesPanel } from './PreferencesPanel';
import './Settings.css';

export type SettingsTab = 'account' | 'connection' | 'device' | 'preferences' | 'remote';

const TABS: ReadonlyArray<{ id: SettingsTab; label: TextKey; icon: typeof User }> = [
  { id: 'account', label: 'tabAccount', icon: User },
  { id: 'connection', label: 'tabConnection', icon: Server },
  { id: 'device', label: 'tabDevice', icon: MonitorSmartphone },
  { id: 'preferences', label: 'tabPreferences', icon: Settings },
  { id: 'remote', label: 'tabRemoteControl', icon: Monitor },
];

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
  /** The signed-in account as the session holds it, or null. */
  account: SignedInAccount | null;
  session: SessionActions;
  /** After a sign-in or registration through the form. */
  onSignedIn(account: SignedInAccount): void;
  deviceId: string;
  /** The session's device name. */
  deviceName: string;
  backup: BackupActions;
  bridge: PreferencesBridge | null;
  storage: KeyValueStorage;
  /** The remote-control settings, mounted in their tab. */
  remoteSettings?: ReactNode;
  /** The tab the dialog opens on; Account by default. */
  initialTab?: SettingsTab;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const { t } = useI18n();
  const { open, onClose, initialTab = 'account' } = props;
  const [tab, setTab] = useState<SettingsTab>(initialTab);
  // The name as typed since the dialog opened (null before): the field keeps
  // it, even when emptied, while the session falls back to the default name.
  const [typedName, setTypedName] = useState<string | null>(null);
  useEffect(() => {
    if (!open) return;
    setTab(initialTab);
    setTypedName(null);
  }, [open, initialTab]);
  const deviceName = typedName ?? props.deviceName;
  const renameDevice = (name: string) => {
    setTypedName(name);
    props.session.renameDevice(name);
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="lg"
      icon={<Settings size={20} />}
      iconTheme="neutral"
      title={t('settingsTitle')}
      subtitle={t('settingsSubtitle')}
      flush
      className="nv-settings-dialog"
    >
      <div className="nv-settings-layout" data-testid="settings-dialog">
        <div className="nv-settings-tabs" role="tablist">
          {TABS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              data-tab={id}
              className={clsx('nv-settings-tab', tab === id && 'nv-settings-tab--chosen')}
              onClick={() => setTab(id)}
            >
              <Icon aria-hidden size={16} />
              <span>{t(label)}</span>
            </button>
          ))}
        </div>
        <div className="nv-settings-panel" role="tabpanel" data-panel={tab}>
          <SettingsPanel {...props} tab={tab} deviceName={deviceName} onDeviceName={renameDevice} />
        </div>
      </div>
    </Modal>
  );
}

function SettingsPanel(props: SettingsDialogProps & { tab: SettingsTab; onDeviceName(name: string): void }) {
  switch (props.tab) {
    case 'account':
      return props.account ? (
        <AccountPanel account={props.account} onSignOut={() => props.session.signOut()} />
      ) : (
        <AuthForm session={props.session} onSignedIn={props.onSignedIn} />
      );
    case 'connection':
      return <ConnectionSettings storage={props.storage} />;
    case 'device':
      return (
        <DeviceSettings
          deviceId={props.deviceId}
          deviceName={props.deviceName}
          onDeviceName={props.onDeviceName}
          backup={props.backup}
        />
      );
    case 'preferences':
      return <PreferencesPanel bridge={props.bridge} storage={props.storage} />;
    case 'remote':
      return <>{props.remoteSettings ?? null}</>;
  }
}
