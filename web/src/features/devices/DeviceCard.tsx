// One paired device as a card: comfortable, compact or list form, or the
// unpaired form whatever the view mode.
import clsx from 'clsx';
import {
  ArrowDown,
  ArrowUp,
  Check,
  ChevronLeft,
  ChevronRight,
  Clock,
  Download,
  File,
  Folder,
  Inbox,
  RefreshCw,
  Settings2,
  TriangleAlert,
} from 'lucide-react';
import { motion } from 'motion/react';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { formatDeviceCode, formatRelativeTime, useI18n } from '../../shared/i18n';
import { DROP_FOLDER_ATTRIBUTE } from '../../shared/dropTargets';
import { DevicePlatformIcon, OnlineDot, useStill } from '../../shared/kit';
import type { PairedDevice, SharedFolder } from '../../shared/session/sessionState';
import { cardFigures, type CardFigures, type ViewMode } from './core/cardFigures';
import './DeviceCard.css';

export const SYNC_SPIN_MS = 1200;

export interface DropState {
  /** Files are being dragged over the window. */
  dragging: boolean;
  /** The folder under the pointer, if any. */
  overFolderId: number | null;
}

export interface DeviceCardProps {
  device: PairedDevice;
  viewMode?: ViewMode;
  activeFolderId?: number | null;
  /** Opens the device's folder screen; absent until that screen is mounted. */
  onOpen?: () => void;
  onSettings?: () => void;
  onSyncNow?: () => void;
  onPairAgain?: () => void;
  /** Opens a folder in the system's file manager, when the host can. */
  openFolder?: (path: string) => Promise<void>;
  drop?: DropState;
}

const stop = (fn?: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  fn?.();
};

function codeOf(device: PairedDevice, length: number): string {
  return `${formatDeviceCode(device.id).slice(0, length)}…`;
}

function lastSyncText(device: PairedDevice, lang: string): string {
  if (!device.lastSync) return lang === 'ar' ? 'أبداً' : 'Never';
  return formatRelativeTime(device.lastSync, lang);
}

function LastSyncText({ device }: { device: PairedDevice }) {
  const { lang } = useI18n();
  return <>{lastSyncText(device, lang)}</>;
}

function SyncFigureIcon({ figures }: { figures: CardFigures }) {
  if (figures.state === 'conflict') return <TriangleAlert size={14} className="nv-card-fig-icon--conflict" />;
  if (figures.state === 'syncing') return <RefreshCw size={14} className="nv-card-fig-icon--syncing nv-spin-slow" />;
  return <Check size={14} className="nv-card-fig-icon--synced" />;
}

/** `all`: every caption, always; `wide`: folders and files only, and only on wide windows. */
function Figures({ figures, captions }: { figures: CardFigures; captions: 'all' | 'wide' }) {
  const { t } = useI18n();
  const figureText = figures.state === 'conflict' ? String(figures.figure) : `${figures.figure}%`;
  const caption = { conflict: t('conflict'), syncing: t('syncing'), synced: t('synchronized') }[figures.state];
  const capClass = clsx('nv-card-fig-cap', captions === 'wide' && 'nv-card-fig-cap--wide');
  return (
    <div className={clsx('nv-card-figs', captions === 'all' ? 'nv-card-figs--panel' : 'nv-card-figs--inline')}>
      <div className="nv-card-fig">
        <Folder size={14} />
        <span className="nv-card-fig-num">{figures.accepted.length}</span>
        <span className={capClass}>{t('statFolders')}</span>
      </div>
      <div className="nv-card-fig">
        <File size={14} />
        <span className="nv-card-fig-num">{figures.fileCount}</span>
        <span className={capClass}>{t('statFiles')}</span>
      </div>
      <div className={clsx('nv-card-fig', `nv-card-fig--${figures.state}`)}>
        <SyncFigureIcon figures={figures} />
        <span className="nv-card-fig-num" dir="ltr">
          {figureText}
        </span>
        {captions === 'all' && <span className={capClass}>{caption}</span>}
      </div>
    </div>
  );
}

const BOB = { duration: 1.4, repeat: Infinity };
const BOB_DOWN = { y: [0, 2, 0] };
const BOB_UP = { y: [0, -2, 0] };
const STILL_ARROW = { y: 0 };
const BAR_SPRING = { type: 'spring', stiffness: 120, damping: 20 } as const;
const INSTANT = { duration: 0 };

function Transfer({ figures, thin, withPercent }: { figures: CardFigures; thin?: boolean; withPercent?: boolean }) {
  // Under a dialog the arrow rests and the bar takes its width at once.
  const still = useStill();
  const transfer = figures.transfer;
  if (!transfer) return null;
  const down = transfer.status === 'downloading';
  const progress = transfer.progress ?? 0;
  return (
    <div className="nv-card-transfer">
      <div className="nv-card-transfer-line">
        <motion.span animate={still ? STILL_ARROW : down ? BOB_DOWN : BOB_UP} transition={still ? INSTANT : BOB} className="nv-card-transfer-arrow">
          {down ? <ArrowDown size={12} /> : <ArrowUp size={12} />}
        </motion.span>
        <span className="nv-card-transfer-name">{transfer.name}</span>
        {figures.moreTransfers > 0 && (
          <span className="nv-card-transfer-more" dir="ltr">
            +{figures.moreTransfers}
          </span>
        )}
        {withPercent && <span dir="ltr">{progress}%</span>}
      </div>
      <div className={clsx('nv-card-bar', thin && 'nv-card-bar--thin')}>
        <motion.div className="nv-card-bar-fill nv-shimmer" animate={{ width: `${progress}%` }} transition={still ? INSTANT : BAR_SPRING} />
      </div>
    </div>
  );
}

function DropOverlay({ folder, full }: { folder: SharedFolder; full: boolean }) {
  const { t } = useI18n();
  return (
    <div className="nv-card-drop-overlay">
      <span className="nv-card-drop-icon">
        <Download size={18} />
      </span>
      <strong>{t('dropHereLabel')}</strong>
      <span className="nv-card-drop-chip">
        <Folder size={12} />
        {folder.label}
      </span>
      {full && <span className="nv-card-drop-sub">{t('dropHereSub')}</span>}
    </div>
  );
}

function DropFolderPicker({ folders, overFolderId }: { folders: SharedFolder[]; overFolderId: number | null }) {
  const { t } = useI18n();
  return (
    <div className="nv-drop-picker">
      <div className="nv-drop-picker-title">
        <Download size={12} />
        {t('dropPickerTitle')}
      </div>
      {folders.map((folder) => (
        // A folder that is missing takes no drops, and says why.
        <div
          key={folder.id}
          {...(folder.localMissing ? { title: t('folderMissingRow') } : { [DROP_FOLDER_ATTRIBUTE]: folder.id })}
          className={clsx('nv-drop-picker-row', overFolderId === folder.id && 'nv-drop-picker-row--over', folder.localMissing && 'nv-drop-picker-row--off')}
        >
          <Folder size={14} />
          <span className="nv-drop-picker-label">{folder.label}</span>
          <span className="nv-drop-picker-count">{folder.localMissing ? t('folderMissingRow') : t('filesFoundCount', { count: folder.files.length })}</span>
        </div>
      ))}
      <div className="nv-drop-picker-hint">{t('dropPickerHint')}</div>
    </div>
  );
}

function useSpin(): [boolean, (fn?: () => void) => void] {
  const [spinning, setSpinning] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const busy = useRef(false);
  useEffect(() => () => clearTimeout(timer.current), []);
  const run = (fn?: () => void) => {
    if (busy.current) return;
    busy.current = true;
    setSpinning(true);
    fn?.();
    timer.current = setTimeout(() => {
      busy.current = false;
      setSpinning(false);
    }, SYNC_SPIN_MS);
  };
  return [spinning, run];
}

export function DeviceCard(props: DeviceCardProps) {
  const { device, viewMode = 'comfortable' } = props;
  const { t, isRtl, lang } = useI18n();
  const figures = cardFigures(device, props.activeFolderId);
  const [spinning, spin] = useSpin();

  if (device.status === 'unpaired') {
    return (
      <motion.article layout className="nv-card nv-card--unpaired" whileHover={{ y: -2 }} data-device-id={device.id}>
        <div className="nv-card-head">
          <span className="nv-card-platform nv-card-platform--white">
            <DevicePlatformIcon platform={device.platform} size={16} />
          </span>
          <div className="nv-card-title">
            <span className="nv-card-name">{device.name}</span>
            <span className="nv-card-code nv-mono" dir="ltr">
              {codeOf(device, 15)}
            </span>
          </div>
          <span className="nv-card-badge nv-card-badge--unpaired">
            <OnlineDot online={false} />
            {t('unpairedStatus')}
          </span>
        </div>
        <p className="nv-card-unpaired-desc">{t('unpairedDesc')}</p>
        <div className="nv-card-foot">
          {props.onSettings ? (
            <button type="button" className="nv-card-icon-btn" title={t('cardSettings')} aria-label={t('cardSettings')} onClick={stop(props.onSettings)}>
              <Settings2 size={14} />
            </button>
          ) : (
            <span />
          )}
          <button type="button" className="nv-card-dark-btn" onClick={stop(props.onPairAgain)}>
            {t('sendPairRequestBtn')}
          </button>
        </div>
      </motion.article>
    );
  }

  // A folder that is missing is not opened (nor made again) in the file manager.
  const targetMissing = Boolean(figures.openTarget?.localMissing && props.openFolder);
  const openFiles = () => {
    const path = figures.openTarget?.myLocal?.localPath;
    if (targetMissing) return;
    if (path && props.openFolder) {
      props.openFolder(path).catch((error: unknown) => console.error('[nuvok] open folder failed', error));
    } else props.onOpen?.();
  };
  const canOpenFiles = Boolean((figures.openTarget?.myLocal?.localPath && props.openFolder) || props.onOpen);

  const dragging = props.drop?.dragging ?? false;
  const dropFolder = figures.dropFolder;
  const isOver = Boolean(dragging && dropFolder && props.drop?.overFolderId === dropFolder.id);
  const picker = dragging && figures.accepted.length >= 2;
  const Chevron = isRtl ? ChevronLeft : ChevronRight;
  const online = device.online;

  const badge = (
    <span className={clsx('nv-card-badge', online ? 'nv-card-badge--online' : 'nv-card-badge--offline')}>
      <OnlineDot online={online} />
      {online ? t('online') : t('offline')}
    </span>
  );
  const buttons = (compact: boolean) => (
    <div className="nv-card-buttons">
      {props.onSyncNow && (
        <button type="button" className="nv-card-icon-btn" title={t('forceSyncBtn')} aria-label={t('forceSyncBtn')} onClick={stop(() => spin(props.onSyncNow))}>
          <RefreshCw size={14} className={clsx(spinning && 'nv-spin')} />
        </button>
      )}
      {props.onSettings && (
        <button type="button" className="nv-card-icon-btn" title={t('cardSettings')} aria-label={t('cardSettings')} onClick={stop(props.onSettings)}>
          <Settings2 size={14} />
        </button>
      )}
      {canOpenFiles && (
        <button type="button" className="nv-card-files-btn" title={targetMissing ? t('folderMissingRow') : t('openFolderBtn')} disabled={targetMissing} onClick={stop(openFiles)}>
          {!compact && t('filesBtn')}
          <Chevron size={14} />
        </button>
      )}
    </div>
  );
  // Worded badges under the header, or bare counters beside the name in the list row.
  const requests = (counters: boolean) =>
    figures.incoming + figures.outgoing > 0 ? (
      <span className={clsx('nv-card-requests', counters && 'nv-card-requests--counters')}>
        {figures.incoming > 0 && (
          <span className="nv-card-req nv-card-req--in" title={counters ? t('folderIncomingPendingBadge') : undefined}>
            <Inbox size={counters ? 10 : 12} />
            {counters ? figures.incoming : `${t('folderIncomingPendingBadge')} (${figures.incoming})`}
          </span>
        )}
        {figures.outgoing > 0 && (
          <span className="nv-card-req nv-card-req--out" title={counters ? t('folderPendingBadge') : undefined}>
            {counters && <ArrowUp size={10} />}
            {counters ? figures.outgoing : `${t('folderPendingBadge')} (${figures.outgoing})`}
          </span>
        )}
      </span>
    ) : null;

  const dropProps = dropFolder && !picker ? { 'data-drop-folder-id': dropFolder.id } : {};
  const className = clsx(
    'nv-card',
    `nv-card--${viewMode}`,
    dragging && dropFolder && !picker && 'nv-card--drop-ready',
    isOver && 'nv-card--drop-over',
  );
  const lift = viewMode === 'comfortable' ? -3 : viewMode === 'compact' ? -2 : -1;

  return (
    <motion.article
      layout
      className={className}
      onClick={props.onOpen}
      style={props.onOpen ? undefined : { cursor: 'default' }}
      whileHover={{ y: lift }}
      transition={{ type: 'spring', stiffness: 340, damping: 26 }}
      data-device-id={device.id}
      {...dropProps}
    >
      <div className="nv-card-head">
        <span className={clsx('nv-card-platform', online && 'nv-card-platform--online')}>
          <DevicePlatformIcon platform={device.platform} size={viewMode === 'list' ? 14 : 16} />
        </span>
        <div className="nv-card-title">
          <span className="nv-card-name">
            {device.name}
            {viewMode === 'list' && badge}
            {viewMode === 'list' && requests(true)}
          </span>
          <span className="nv-card-code nv-mono" dir="ltr">
            {codeOf(device, viewMode === 'compact' ? 12 : 15)}
          </span>
        </div>
        {viewMode !== 'list' && badge}
        {viewMode === 'list' && !picker && <Figures figures={figures} captions="wide" />}
        {viewMode === 'list' && (
          <span className="nv-card-last nv-card-last--list">
            <Clock size={12} />
            <LastSyncText device={device} />
          </span>
        )}
        {viewMode === 'list' && buttons(true)}
      </div>
      {picker ? (
        <DropFolderPicker folders={figures.accepted} overFolderId={props.drop?.overFolderId ?? null} />
      ) : viewMode === 'list' ? (
        <Transfer figures={figures} thin withPercent />
      ) : (
        <>
          {requests(false)}
          <Figures figures={figures} captions={viewMode === 'comfortable' ? 'all' : 'wide'} />
          <Transfer figures={figures} thin={viewMode === 'compact'} />
          <div className="nv-card-foot">
            <span className="nv-card-last">
              <Clock size={12} />
              {viewMode === 'comfortable' ? t('lastSync', { time: lastSyncText(device, lang) }) : <LastSyncText device={device} />}
            </span>
            {buttons(viewMode === 'compact')}
          </div>
        </>
      )}
      {isOver && dropFolder && <DropOverlay folder={dropFolder} full={viewMode === 'comfortable'} />}
    </motion.article>
  );
}
