// The add-device dialog: a typed, pasted, pictured or filmed code; this
// device's own code and QR; the account's other devices.
import clsx from 'clsx';
import {
  ArrowLeft,
  Camera,
  CameraOff,
  CircleCheck,
  Clock,
  Download,
  KeyRound,
  Loader2,
  MonitorSmartphone,
  QrCode,
  RefreshCw,
  Send,
  Trash2,
  Upload,
  UserPlus,
} from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import type { DeviceRecord, PairingRecord } from '../../../services/server';
import { formatDeviceCode, inlineText, useI18n } from '../../../shared/i18n';
import { downloadBlob } from '../../../shared/lib/download';
import { Button, CopyButton, Modal, PlatformIcon, SegmentedControl, useConfirm } from '../../../shared/kit';
import { BeautifulQRCode } from './BeautifulQRCode';
import { CAMERA_CONSTRAINTS, decodeQrPicture, decodeVideoFrame, qrSvgToPng } from './qrImages';
import { knownStatuses, type KnownStatus } from './knownDevices';
import './AddDeviceModal.css';

type Tab = 'add' | 'mine' | 'known';

export interface KnownDevicesApi {
  getDevices(): Promise<{ devices?: DeviceRecord[] }>;
  getPairings(deviceId?: string): Promise<{ pairings?: PairingRecord[] }>;
  deleteDevice(deviceId: string): Promise<unknown>;
}

export interface AddDeviceModalProps {
  open: boolean;
  onClose: () => void;
  /** The pair-by-code action; rejects with the text to show. */
  onSubmit: (code: string) => Promise<void>;
  deviceId: string;
  api: KnownDevicesApi;
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function AddDeviceModal({ open, onClose, onSubmit, deviceId, api }: AddDeviceModalProps) {
  const { t } = useI18n();
  const [tab, setTab] = useState<Tab>('add');
  const [code, setCode] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [cameraOn, setCameraOn] = useState(false);
  const [deleteMode, setDeleteMode] = useState(false);

  const stopCamera = () => {
    setCameraOn(false);
    setStream((current) => {
      current?.getTracks().forEach((track) => track.stop());
      return null;
    });
  };

  useEffect(() => {
    if (open) {
      setTab('add');
      setError(null);
      setDeleteMode(false);
    } else stopCamera();
  }, [open]);
  useEffect(() => () => stopCamera(), []);

  const send = async () => {
    const text = code.trim();
    if (!text || sending) return;
    setError(null);
    setSending(true);
    try {
      await onSubmit(text);
      setCode('');
      onClose();
    } catch (err) {
      setError(messageOf(err, t('toastEnterValidCode')));
    } finally {
      setSending(false);
    }
  };

  const startCamera = async () => {
    setError(null);
    setCameraOn(true);
    try {
      const media = await navigator.mediaDevices.getUserMedia(CAMERA_CONSTRAINTS);
      setStream(media);
    } catch (err) {
      console.error('[AddDeviceModal] camera access failed', err);
      setError(t('cameraAccessError'));
      setCameraOn(false);
    }
  };

  const onPicture = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    setError(null);
    try {
      const text = await decodeQrPicture(file);
      if (text) setCode(text);
      else setError(t('qrDecodeError'));
    } catch {
      // not an image: nothing changes
    }
  };

  const switchTab = (next: Tab) => {
    if (next !== 'known') setDeleteMode(false);
    setTab(next);
  };

  const title = tab === 'known' ? t('knownDevicesTitle') : t('addDeviceTitle');
  const subtitle = tab === 'known' ? t('knownDevicesSubtitle') : t('addDeviceSubtitle');

  const footer =
    tab === 'add' ? (
      <div className="nv-add-footer">
        <Button variant="secondary" onClick={() => switchTab('known')}>
          <MonitorSmartphone size={16} />
          {t('knownDevicesBtn')}
        </Button>
        <span className="nv-add-footer-gap" />
        <Button variant="ghost" onClick={onClose}>
          {t('cancelBtn')}
        </Button>
        <Button variant="primary" disabled={!code.trim() || sending} onClick={() => void send()} data-testid="send-pair-request">
          {sending ? <Loader2 size={16} className="nv-spin" /> : <UserPlus size={16} />}
          {t('sendRequestBtn')}
        </Button>
      </div>
    ) : tab === 'known' ? (
      <div className="nv-add-footer">
        <Button variant="secondary" onClick={() => switchTab('add')}>
          <ArrowLeft size={16} className="nv-flip-rtl" />
          {t('backBtn')}
        </Button>
        <span className="nv-add-footer-gap" />
        <Button variant="primary" onClick={onClose}>
          {t('doneBtn')}
        </Button>
      </div>
    ) : (
      <div className="nv-add-footer">
        <span className="nv-add-footer-gap" />
        <Button variant="primary" onClick={onClose}>
          {t('doneBtn')}
        </Button>
      </div>
    );

  return (
    <Modal open={open} onClose={onClose} title={title} subtitle={subtitle} icon={<UserPlus size={18} />} iconTheme="accent" size="md" footer={footer}>
      {tab !== 'known' && (
        <SegmentedControl
          className="nv-add-tabs"
          value={tab}
          onChange={switchTab}
          options={[
            { value: 'add', label: t('tabAddCode'), icon: <KeyRound size={14} /> },
            { value: 'mine', label: t('tabMyCode'), icon: <QrCode size={14} /> },
          ]}
        />
      )}
      {tab === 'add' && (
        <div className="nv-add-body">
          <label className="nv-add-label" htmlFor="nv-peer-code">
            {t('peerCodeLabel')}
          </label>
          <textarea
            id="nv-peer-code"
            className="nv-add-code nv-mono"
            dir="ltr"
            rows={2}
            spellCheck={false}
            placeholder="XXXXXXX-XXXXXXX-XXXXXXX-…"
            value={code}
            onChange={(e) => setCode(e.target.value)}
          />
          <div className="nv-add-row">
            <label className="nv-btn nv-btn--secondary nv-btn--md nv-add-upload">
              <Upload size={16} />
              {t('uploadQrBtn')}
              <input type="file" accept="image/*" hidden onChange={(e) => void onPicture(e)} data-testid="qr-upload" />
            </label>
            {cameraOn ? (
              <Button variant="danger" onClick={stopCamera}>
                <CameraOff size={16} />
                {t('stopCameraBtn')}
              </Button>
            ) : (
              <Button variant="secondary" onClick={() => void startCamera()}>
                <Camera size={16} />
                {t('scanCameraBtn')}
              </Button>
            )}
          </div>
          {stream && (
            <CameraView
              stream={stream}
              onCode={(text) => {
                setCode(text);
                stopCamera();
              }}
            />
          )}
          {error && <div className="nv-add-error">{error}</div>}
        </div>
      )}
      {tab === 'mine' && <MyCode deviceId={deviceId} />}
      {tab === 'known' && open && <KnownDevices deviceId={deviceId} api={api} onSubmit={onSubmit} deleteMode={deleteMode} setDeleteMode={setDeleteMode} />}
    </Modal>
  );
}

function CameraView({ stream, onCode }: { stream: MediaStream; onCode: (text: string) => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const found = useRef(onCode);
  found.current = onCode;
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    element.srcObject = stream;
    element.play().catch((error: unknown) => console.error('[AddDeviceModal] video play failed', error));
    const canvas = document.createElement('canvas');
    let frame = 0;
    let stopped = false;
    const scan = () => {
      if (stopped) return;
      if (element.readyState >= element.HAVE_ENOUGH_DATA) {
        const text = decodeVideoFrame(element, canvas);
        if (text) {
          stopped = true;
          found.current(text);
          return;
        }
      }
      frame = requestAnimationFrame(scan);
    };
    const start = setTimeout(() => (frame = requestAnimationFrame(scan)), 300);
    return () => {
      stopped = true;
      clearTimeout(start);
      cancelAnimationFrame(frame);
    };
  }, [stream]);
  return (
    <div className="nv-add-camera">
      <video ref={video} muted playsInline autoPlay />
      <span className="nv-add-camera-guide" />
    </div>
  );
}

function MyCode({ deviceId }: { deviceId: string }) {
  const { t } = useI18n();
  const own = formatDeviceCode(deviceId);
  const svgId = 'nv-own-qr';
  const download = async () => {
    try {
      const svg = document.getElementById(svgId) as SVGSVGElement | null;
      if (!svg) throw new Error('no QR drawing');
      downloadBlob(`nuvok-qr-${deviceId.slice(0, 7)}.png`, await qrSvgToPng(svg));
    } catch (error) {
      console.error('[AddDeviceModal] download failed', error);
    }
  };
  return (
    <div className="nv-add-body">
      <div className="nv-mine-panel">
        <div className="nv-mine-qr">
          <BeautifulQRCode text={own} size={120} id={svgId} />
        </div>
        <p className="nv-mine-hint">{t('scanQrDesc')}</p>
        <Button variant="secondary" onClick={() => void download()}>
          <Download size={16} />
          {t('downloadQrBtn')}
        </Button>
      </div>
      <div className="nv-add-label">{t('permanentCodeLabel')}</div>
      <div className="nv-mine-code">
        <span className="nv-mono" dir="ltr" data-testid="own-code">
          {own}
        </span>
        <CopyButton value={own} />
      </div>
    </div>
  );
}

function KnownDevices(props: {
  deviceId: string;
  api: KnownDevicesApi;
  onSubmit: (code: string) => Promise<void>;
  deleteMode: boolean;
  setDeleteMode: (on: boolean) => void;
}) {
  const { t, lang } = useI18n();
  const confirm = useConfirm();
  const [devices, setDevices] = useState<DeviceRecord[]>([]);
  const [statuses, setStatuses] = useState<Map<string, KnownStatus>>(new Map());
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sendingTo, setSendingTo] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      const [list, pairings] = await Promise.all([props.api.getDevices(), props.api.getPairings(props.deviceId)]);
      setDevices((list.devices ?? []).filter((d) => d.id !== props.deviceId));
      setStatuses(knownStatuses(pairings.pairings ?? []));
    } catch (err) {
      setError(messageOf(err, t('knownDevicesError')));
    } finally {
      setLoading(false);
    }
  };
  useEffect(() => {
    void load();
    // Loaded each time the tab is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const send = async (device: DeviceRecord) => {
    if (sendingTo) return;
    setError(null);
    setSendingTo(device.id);
    try {
      await props.onSubmit(device.id);
      setStatuses((prev) => new Map(prev).set(device.id, 'pending'));
    } catch (err) {
      setError(messageOf(err, t('knownDevicesError')));
    } finally {
      setSendingTo(null);
    }
  };

  const remove = async (device: DeviceRecord) => {
    if (deleting) return;
    const message = inlineText(
      lang,
      `Delete device "${device.name}"? All its pairings will be removed and this cannot be undone.`,
      `هل تريد حذف الجهاز "${device.name}"؟ سيتم حذف كل الإقرانات المرتبطة به ولا يمكن التراجع.`,
    );
    if (!(await confirm({ message, iconTheme: 'danger' }))) return;
    setDeleting(device.id);
    try {
      await props.api.deleteDevice(device.id);
      setDevices((prev) => prev.filter((d) => d.id !== device.id));
      setStatuses((prev) => {
        const next = new Map(prev);
        next.delete(device.id);
        return next;
      });
    } catch (err) {
      setError(messageOf(err, inlineText(lang, 'Failed to delete device', 'تعذّر حذف الجهاز')));
    } finally {
      setDeleting(null);
    }
  };

  return (
    <div className="nv-add-body">
      <div className="nv-known-top">
        {props.deleteMode && <span className="nv-known-hint">{inlineText(lang, 'Tap an icon to delete a device', 'اضغط الأيقونة لحذف جهاز')}</span>}
        <span className="nv-add-footer-gap" />
        <Button variant="ghost" size="sm" disabled={loading} onClick={() => void load()} title={t('knownDevicesRefresh')}>
          <RefreshCw size={14} className={clsx(loading && 'nv-spin')} />
          {t('knownDevicesRefresh')}
        </Button>
        {devices.length > 0 && (
          <Button
            variant={props.deleteMode ? 'danger' : 'ghost'}
            size="sm"
            title={inlineText(lang, 'Delete device', 'حذف جهاز')}
            aria-label={inlineText(lang, 'Delete device', 'حذف جهاز')}
            onClick={() => props.setDeleteMode(!props.deleteMode)}
          >
            <Trash2 size={14} />
          </Button>
        )}
      </div>
      {error && <div className="nv-add-error">{error}</div>}
      {loading && devices.length === 0 ? (
        <div className="nv-known-empty">
          <Loader2 size={18} className="nv-spin" />
          {t('knownDevicesLoading')}
        </div>
      ) : devices.length === 0 ? (
        <div className="nv-known-empty nv-known-empty--dashed">
          <MonitorSmartphone size={20} />
          {t('knownDevicesEmpty')}
        </div>
      ) : (
        <ul className="nv-known-list">
          {devices.map((device) => {
            const status = statuses.get(device.id);
            return (
              <li key={device.id} className="nv-known-row" data-known-device={device.id}>
                <span className="nv-known-icon">
                  <PlatformIcon platform={device.platform} />
                </span>
                <span className="nv-known-text">
                  <span className="nv-known-name">{device.name}</span>
                  <span className="nv-known-code nv-mono" dir="ltr">
                    {formatDeviceCode(device.id).split('-').slice(0, 2).join('-')}…
                  </span>
                </span>
                {props.deleteMode ? (
                  <Button
                    variant="danger"
                    size="sm"
                    disabled={deleting === device.id}
                    title={inlineText(lang, 'Delete device', 'حذف الجهاز')}
                    onClick={() => void remove(device)}
                  >
                    {deleting === device.id ? <Loader2 size={14} className="nv-spin" /> : <Trash2 size={14} />}
                  </Button>
                ) : status === 'paired' ? (
                  <span className="nv-known-badge nv-known-badge--paired">
                    <CircleCheck size={12} />
                    {t('knownStatusPaired')}
                  </span>
                ) : status === 'pending' ? (
                  <span className="nv-known-badge nv-known-badge--pending">
                    <Clock size={12} />
                    {t('knownStatusPending')}
                  </span>
                ) : (
                  <Button variant="primary" size="sm" disabled={sendingTo === device.id} onClick={() => void send(device)}>
                    {sendingTo === device.id ? <Loader2 size={14} className="nv-spin" /> : <Send size={14} className="nv-flip-rtl" />}
                    {t('knownSendBtn')}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
