// Per-peer options: what this device allows the peer, and how it connects to the peer.
import { Clipboard, Eye, Maximize, Monitor, MonitorCheck, ShieldCheck, Volume2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button, Modal, Switch } from '../../shared/kit';
import { systemClock } from '../../shared/lib/clock';
import type { KeyValueStorage } from '../../shared/lib/storage';
import type { Quality } from './core/quality';
import { createOptionsForm, type TrustCalls } from './core/remoteOptionsForm';
import './RemoteSettings.css';

export interface RemoteOptionsDialogProps {
  open: boolean;
  onClose: () => void;
  hostDeviceId: string;
  controllerDeviceId: string;
  deviceName: string;
  api: TrustCalls;
  storage: KeyValueStorage;
  onSaved?: () => void;
}

function Row({ icon, label, desc, children }: { icon: ReactNode; label: string; desc: string; children: ReactNode }) {
  return (
    <div className="nv-remote-row">
      <span className="nv-remote-row-icon">{icon}</span>
      <div className="nv-remote-row-text">
        <div className="nv-remote-row-label">{label}</div>
        <div className="nv-remote-row-desc">{desc}</div>
      </div>
      {children}
    </div>
  );
}

export function RemoteOptionsDialog({ open, onClose, hostDeviceId, controllerDeviceId, deviceName, api, storage, onSaved }: RemoteOptionsDialogProps) {
  const { t } = useI18n();
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;
  // One form for each opening of the dialog for one peer (a new api or storage object does not start another).
  const form = useMemo(
    () => createOptionsForm({ api, storage, clock: systemClock, hostDeviceId, controllerDeviceId, onSaved: () => onSavedRef.current?.() }),
    [open, hostDeviceId, controllerDeviceId],
  );
  const { loading, saving, saved, trust, options } = useSyncExternalStore(form.subscribe, () => form.state);

  useEffect(() => {
    if (!open) return;
    form.start();
    return () => form.close();
  }, [open, form]);

  const qualities: Array<[Quality, string]> = [
    ['low', 'SD'],
    ['medium', 'HD'],
    ['high', 'FHD'],
  ];

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="md"
      icon={<Monitor size={18} />}
      iconTheme="accent"
      title={t('remoteOptionsTitle')}
      subtitle={deviceName}
      footer={
        loading ? undefined : (
          <>
            <Button variant="secondary" onClick={onClose}>
              {t('cancelBtn')}
            </Button>
            <Button variant="primary" disabled={saving} onClick={() => void form.save()} data-testid="remote-options-save">
              {saved ? t('savedSuccess') : t('saveBtn')}
            </Button>
          </>
        )
      }
    >
      {loading ? (
        <p className="nv-remote-loading">{t('knownDevicesLoading')}</p>
      ) : (
        <div className="nv-remote-options" data-testid="remote-options">
          <h3 className="nv-remote-section">{t('remoteOptionsHostSide')}</h3>
          <Row icon={<ShieldCheck size={16} />} label={t('remoteAllowUnattended')} desc={t('remoteAllowUnattendedDesc')}>
            <Switch label={t('remoteAllowUnattended')} testId="remote-allow-unattended" on={trust.allowUnattended} onChange={(v) => form.setTrust('allowUnattended', v)} />
          </Row>
          <Row icon={<Eye size={16} />} label={t('remoteViewOnly')} desc={t('remoteViewOnlyDesc')}>
            <Switch label={t('remoteViewOnly')} testId="remote-view-only" on={trust.viewOnly} onChange={(v) => form.setTrust('viewOnly', v)} />
          </Row>
          <Row icon={<MonitorCheck size={16} />} label={t('remoteAutoEntireScreen')} desc={t('remoteAutoEntireScreenDesc')}>
            <Switch label={t('remoteAutoEntireScreen')} on={trust.autoEntireScreen} onChange={(v) => form.setTrust('autoEntireScreen', v)} />
          </Row>
          <h3 className="nv-remote-section">{t('remoteOptionsControllerSide')}</h3>
          <Row icon={<Monitor size={16} />} label={t('remoteDefaultQuality')} desc={t('remoteDefaultQualityDesc')}>
            <div className="nv-remote-quality-pick">
              {qualities.map(([value, label]) => (
                <button key={value} type="button" className={options.defaultQuality === value ? 'is-on' : undefined} onClick={() => form.setOption('defaultQuality', value)}>
                  {label}
                </button>
              ))}
            </div>
          </Row>
          <Row icon={<Volume2 size={16} />} label={t('remoteEnableAudio')} desc={t('remoteEnableAudioDesc')}>
            <Switch label={t('remoteEnableAudio')} on={options.enableAudio} onChange={(v) => form.setOption('enableAudio', v)} />
          </Row>
          <Row icon={<Clipboard size={16} />} label={t('remoteEnableClipboard')} desc={t('remoteEnableClipboardDesc')}>
            <Switch label={t('remoteEnableClipboard')} on={options.enableClipboard} onChange={(v) => form.setOption('enableClipboard', v)} />
          </Row>
          <Row icon={<Maximize size={16} />} label={t('remoteAutoFullscreen')} desc={t('remoteAutoFullscreenDesc')}>
            <Switch label={t('remoteAutoFullscreen')} on={options.autoFullscreen} onChange={(v) => form.setOption('autoFullscreen', v)} />
          </Row>
        </div>
      )}
    </Modal>
  );
}
