// The folders page's tool row pieces and the grid of device cards.
import clsx from 'clsx';
import { LayoutDashboard, LayoutGrid, LayoutList, RotateCw } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useCallback, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { SlidingHighlight } from '../../shared/kit';
import type { KeyValueStorage } from '../../shared/lib/storage';
import type { PairedDevice } from '../../shared/session/sessionState';
import { readViewMode, writeViewMode, type ViewMode } from './core/cardFigures';
import { DeviceCard, type DropState } from './DeviceCard';
import './DeviceList.css';

export function useDeviceViewMode(storage: KeyValueStorage): [ViewMode, (mode: ViewMode) => void] {
  const [mode, setMode] = useState<ViewMode>(() => readViewMode(storage));
  const change = useCallback(
    (next: ViewMode) => {
      setMode(next);
      writeViewMode(storage, next);
    },
    [storage],
  );
  return [mode, change];
}

const MODES = [
  { value: 'comfortable', icon: LayoutGrid, label: 'viewModeComfortable' },
  { value: 'compact', icon: LayoutDashboard, label: 'viewModeCompact' },
  { value: 'list', icon: LayoutList, label: 'viewModeList' },
] as const;

const switchSpring = { type: 'spring', stiffness: 500, damping: 35 } as const;

export function ViewModeSwitch({ value, onChange }: { value: ViewMode; onChange: (mode: ViewMode) => void }) {
  const { t } = useI18n();
  return (
    <div className="nv-view-switch" role="radiogroup" aria-label={t('viewModeAriaLabel')}>
      {MODES.map(({ value: mode, icon: Icon, label }) => (
        <button
          key={mode}
          type="button"
          role="radio"
          aria-checked={value === mode}
          aria-label={t(label)}
          title={t(label)}
          className={clsx('nv-view-switch-btn', value === mode && 'nv-view-switch-btn--on')}
          onClick={() => onChange(mode)}
        >
          {value === mode && <SlidingHighlight layoutId="nv-view-switch-hl" className="nv-view-switch-hl" transition={switchSpring} />}
          <Icon size={14} />
        </button>
      ))}
    </div>
  );
}

export function RefreshAllButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className="nv-refresh-all" title={t('forceSyncBtn')} aria-label={t('forceSyncBtn')} onClick={onClick}>
      <RotateCw size={14} className={clsx(busy && 'nv-spin')} />
    </button>
  );
}

export interface DeviceGridProps {
  devices: readonly PairedDevice[];
  viewMode: ViewMode;
  onOpen?: (device: PairedDevice) => void;
  onSyncNow: (device: PairedDevice) => void;
  onPairAgain: (device: PairedDevice) => void;
  openFolder?: (path: string) => Promise<void>;
  activeFolderOf?: (deviceId: string) => number | null;
  drop?: DropState;
}

const cardMotion = {
  initial: { opacity: 0, y: 12, scale: 0.97 },
  animate: { opacity: 1, y: 0, scale: 1 },
  exit: { opacity: 0, y: -6, scale: 0.96, transition: { duration: 0.15, ease: [0.7, 0, 0.84, 0] as const } },
};

export function DeviceGrid(props: DeviceGridProps) {
  return (
    <div className={clsx('nv-device-grid', `nv-device-grid--${props.viewMode}`)}>
      <AnimatePresence mode="popLayout">
        {props.devices.map((device, index) => (
          <motion.div
            key={`${device.id}:${device.pairingId}`}
            layout
            {...cardMotion}
            transition={{ type: 'spring', stiffness: 380, damping: 28, delay: 0.05 + index * 0.05 }}
          >
            <DeviceCard
              device={device}
              viewMode={props.viewMode}
              activeFolderId={props.activeFolderOf?.(device.id)}
              onOpen={props.onOpen && (() => props.onOpen!(device))}
              onSettings={props.onOpen && (() => props.onOpen!(device))}
              onSyncNow={() => props.onSyncNow(device)}
              onPairAgain={() => props.onPairAgain(device)}
              openFolder={props.openFolder}
              drop={props.drop}
            />
          </motion.div>
        ))}
      </AnimatePresence>
    </div>
  );
}
