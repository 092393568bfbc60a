// Per-peer options: what this device allows the peer, and how it connects to the peer.
import { Clipboard, Eye, Maximize, Monitor, MonitorCheck, ShieldCheck, Volume2 } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button, Modal, Switch } from '../../shared/kit';
import type { KeyValueStorage } from '../../shared/lib/storage';
import type { Quality } from './core/quality';
import { defaultTrust, loadOptionsForm, saveOptionsForm, type TrustCalls, type TrustFields } from './core/remoteOptionsForm';
import { defaultRemoteOptions, type RemoteOptions } from './core/settingsStore';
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
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [trust, setTrust] = useState<TrustFields>(defaultTrust);
  const [options, setOptions] = useState<RemoteOptions>(defaultRemoteOptions);
  const openRef = useRef(open);
  openRef.current = open;

  useEffect(() => {
    if (!open) return;
    let live = true;
    setLoading(true);
    setSaved(false);
    void loadOptionsForm(api, storage, hostDeviceId, controllerDeviceId).then(({ trust: loadedTrust, options: loadedOptions }) => {
      if (!live) return;
      setTrust(loadedTrust);
      setOptions(loadedOptions);
      setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [open, api, storage, hostDeviceId, controllerDeviceId]);

  const save = async () => {
    setSaving(true);
    const ok = await saveOptionsForm(api, storage, hostDeviceId, controllerDeviceId, trust, options);
    setSaving(false);
    if (!ok || !openRef.current) return;
    setSaved(true);
    setTimeout(() => setSaved(false), 1_500);
    onSaved?.();
  };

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
            <Button variant="primary" disabled={saving} onClick={() => void save()} data-testid="remote-options-save">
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
            <Switch label={t('remoteAllowUnattended')} testId="remote-allow-unattended" on={trust.allowUnattended} onChange={(v) => setTrust({ ...trust, allowUnattended: v })} />
          </Row>
          <Row icon={<Eye size={16} />} label={t('remoteViewOnly')} desc={t('remoteViewOnlyDesc')}>
            <Switch label={t('remoteViewOnly')} testId="remote-view-only" on={trust.viewOnly} onChange={(v) => setTrust({ ...trust, viewOnly: v })} />
          </Row>
          <Row icon={<MonitorCheck size={16} />} label={t('remoteAutoEntireScreen')} desc={t('remoteAutoEntireScreenDesc')}>
            <Switch label={t('remoteAutoEntireScreen')} on={trust.autoEntireScreen} onChange={(v) => setTrust({ ...trust, autoEntireScreen: v })} />
          </Row>
          <h3 className="nv-remote-section">{t('remoteOptionsControllerSide')}</h3>
          <Row icon={<Monitor size={16} />} label={t('remoteDefaultQuality')} desc={t('remoteDefaultQualityDesc')}>
            <div className="nv-remote-quality-pick">
              {qualities.map(([value, label]) => (
                <button key={value} type="button" className={options.defaultQuality === value ? 'is-on' : undefined} onClick={() => setOptions({ ...options, defaultQuality: value })}>
                  {label}
                </button>
              ))}
            </div>
          </Row>
          <Row icon={<Volume2 size={16} />} label={t('remoteEnableAudio')} desc={t('remoteEnableAudioDesc')}>
            <Switch label={t('remoteEnableAudio')} on={options.enableAudio} onChange={(v) => setOptions({ ...options, enableAudio: v })} />
          </Row>
          <Row icon={<Clipboard size={16} />} label={t('remoteEnableClipboard')} desc={t('remoteEnableClipboardDesc')}>
            <Switch label={t('remoteEnableClipboard')} on={options.enableClipboard} onChange={(v) => setOptions({ ...options, enableClipboard: v })} />
          </Row>
          <Row icon={<Maximize size={16} />} label={t('remoteAutoFullscreen')} desc={t('remoteAutoFullscreenDesc')}>
            <Switch label={t('remoteAutoFullscreen')} on={options.autoFullscreen} onChange={(v) => setOptions({ ...options, autoFullscreen: v })} />
          </Row>
        </div>
      )}
    </Modal>
  );
}
