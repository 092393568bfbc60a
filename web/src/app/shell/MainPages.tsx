import { Monitor } from 'lucide-react';
import { SharePage as ShareHistoryPage, type ShareDevice } from '../../features/sharing';
import { useI18n } from '../../shared/i18n';
import { SegmentedControl } from '../../shared/kit';
import { EmptyDeviceList } from './EmptyStates';
import { filterDevices, type FrameDevice, type StatusFilter } from './mainScreenData';
import './MainPages.css';

export interface PageProps {
  devices: readonly FrameDevice[];
  statusFilter: StatusFilter;
  onStatusFilter: (filter: StatusFilter) => void;
  onAddDevice: () => void;
  /** The paired devices as sharing shows them (names, platforms, presence); none until the session lists them. */
  shareDevices?: readonly ShareDevice[];
}

/** The paired devices, filtered by status; the device cards render into the grid. */
export function FoldersPage({ devices, statusFilter, onStatusFilter, onAddDevice }: PageProps) {
  const { t } = useI18n();
  const shown = filterDevices(devices, statusFilter);
  return (
    <section className="nv-page">
      <div className="nv-page-toolbar">
        <SegmentedControl
          className="nv-status-filter"
          value={statusFilter}
          onChange={onStatusFilter}
          options={[
            { value: 'all', label: t('all') },
            { value: 'online', label: t('online') },
            { value: 'offline', label: t('offline') },
          ]}
        />
      </div>
      {shown.length === 0 ? <EmptyDeviceList hasDevices={devices.length > 0} onAddDevice={onAddDevice} /> : <div className="nv-device-grid" />}
    </section>
  );
}

/** The share history, with the composer one click away. */
export function SharePage({ shareDevices = [] }: PageProps) {
  return <ShareHistoryPage devices={shareDevices} />;
}

/** One card per paired device to connect to; without devices, the way to add one. */
export function RemotePage({ devices, onAddDevice }: PageProps) {
  const { t } = useI18n();
  return (
    <section className="nv-page">
      <div className="nv-page-heading">
        <Monitor size={16} />
        <h2>{t('remoteControlTitle')}</h2>
      </div>
      {devices.length === 0 ? <EmptyDeviceList hasDevices={false} onAddDevice={onAddDevice} /> : <div className="nv-device-grid" />}
    </section>
  );
}
