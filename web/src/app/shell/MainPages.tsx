import { Monitor } from 'lucide-react';
import { DeviceGrid, RefreshAllButton, ViewModeSwitch, type ViewMode } from '../../features/devices';
import { RemoteDeviceGrid } from '../../features/remote';
import { SharePage as ShareHistoryPage } from '../../features/sharing';
import { loadIdentity } from '../../services/identity';
import { pageStorage } from '../../shared/lib/storage';
import { usePage } from '../pageContext';
import { useI18n } from '../../shared/i18n';
import { useDropTargetState } from '../../shared/dropTargets';
import { useActiveFolderOf } from '../folders';
import { SegmentedControl } from '../../shared/kit';
import type { PairedDevice } from '../../shared/session/sessionState';
import { EmptyDeviceList } from './EmptyStates';
import { filterDevices, type StatusFilter } from './mainScreenData';
import './MainPages.css';

export interface PageProps {
  devices: readonly PairedDevice[];
  statusFilter: StatusFilter;
  onStatusFilter: (filter: StatusFilter) => void;
  onAddDevice: () => void;
  viewMode: ViewMode;
  onViewMode: (mode: ViewMode) => void;
  refreshing: boolean;
  onRefreshAll: () => void;
  onSyncNow: (device: PairedDevice) => void;
  onPairAgain: (device: PairedDevice) => void;
  /** Opens a device's dialog; absent until that dialog is mounted. */
  onOpenDevice?: (device: PairedDevice) => void;
  openFolder?: (path: string) => Promise<void>;
}

/** The paired devices, filtered by status, as cards. */
export function FoldersPage(props: PageProps) {
  const { t } = useI18n();
  const shown = filterDevices(props.devices, props.statusFilter);
  const dropState = useDropTargetState();
  const activeFolderOf = useActiveFolderOf();
  return (
    <section className="nv-page">
      <div className="nv-page-toolbar">
        <SegmentedControl
          className="nv-status-filter"
          value={props.statusFilter}
          onChange={props.onStatusFilter}
          options={[
            { value: 'all', label: t('all') },
            { value: 'online', label: t('online') },
            { value: 'offline', label: t('offline') },
          ]}
        />
        <ViewModeSwitch value={props.viewMode} onChange={props.onViewMode} />
        <RefreshAllButton busy={props.refreshing} onClick={props.onRefreshAll} />
      </div>
      {shown.length === 0 ? (
        <EmptyDeviceList hasDevices={props.devices.length > 0} onAddDevice={props.onAddDevice} />
      ) : (
        <DeviceGrid
          devices={shown}
          viewMode={props.viewMode}
          onOpen={props.onOpenDevice}
          onSyncNow={props.onSyncNow}
          onPairAgain={props.onPairAgain}
          openFolder={props.openFolder}
          activeFolderOf={activeFolderOf}
          drop={{ dragging: dropState.isDragging, overFolderId: dropState.activeFolderId }}
        />
      )}
    </section>
  );
}

/** The share history, with the composer one click away; shares go to accepted peers. */
export function SharePage({ devices }: PageProps) {
  return <ShareHistoryPage devices={devices.filter((device) => device.status === 'accepted')} />;
}

/** The accepted peers as remote control lists them, by the name this device knows them by. */
export function remoteDevices(devices: readonly PairedDevice[]) {
  return devices.filter((device) => device.status === 'accepted').map((device) => ({ id: device.id, name: device.name || device.id, online: device.online }));
}

function ownDeviceId(): string | null {
  try {
    return loadIdentity().deviceId;
  } catch {
    return null;
  }
}

/** One card per paired device to connect to; without devices, the way to add one. */
export function RemotePage({ devices, onAddDevice }: PageProps) {
  const { t } = useI18n();
  const page = usePage();
  return (
    <section className="nv-page">
      <div className="nv-page-heading">
        <Monitor size={16} />
        <h2>{t('remoteControlTitle')}</h2>
      </div>
      {devices.length === 0 ? (
        <EmptyDeviceList hasDevices={false} onAddDevice={onAddDevice} />
      ) : (
        <RemoteDeviceGrid devices={remoteDevices(devices)} remote={page.remote} ownDeviceId={ownDeviceId()} api={page.api} storage={pageStorage()} />
      )}
    </section>
  );
}
