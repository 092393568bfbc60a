import { Folder, Plus, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useId, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button, Modal } from '../../shared/kit';
import { chooseSelectedFolder, countByKind } from './core/folderRows';
import type { FolderSettingsRecord, PairedDeviceView, SharedFolderView } from './core/types';
import { FolderDetails } from './FolderDetails';
import { useFolderEnv } from './folderEnv';
import { FolderRow } from './FolderRow';
import './folders.css';

export interface DeviceFolderListProps {
  device: PairedDeviceView | null;
  onClose: () => void;
  onAddFolder: () => void;
  onAcceptFolder: (folder: SharedFolderView, localPath: string) => Promise<void>;
  onDeclineFolder: (folder: SharedFolderView) => void;
  onRemoveFolder: (folder: SharedFolderView) => void;
  onSaveFolder: (folder: SharedFolderView, settings: FolderSettingsRecord) => Promise<void>;
  onRemoveDevice: () => void;
}

/** One paired device's shared folders: the list on one side, the chosen folder on the other. */
export function DeviceFolderList(props: DeviceFolderListProps) {
  const { device } = props;
  const { t } = useI18n();
  const { activeFolders } = useFolderEnv();
  const [selected, setSelected] = useState<number | null>(null);
  const highlightId = useId();
  const folders = device?.folders ?? [];
  const folderIds = folders.map((f) => f.id).join(',');

  useEffect(() => {
    if (!device) {
      setSelected(null);
      return;
    }
    setSelected((current) => {
      const next = chooseSelectedFolder(device.folders, current, activeFolders.getActiveFolder(device.id));
      if (next !== null) activeFolders.setActiveFolder(device.id, next);
      return next;
    });
    // The choice is made again when the device or its folders change.
  }, [device?.id, folderIds, activeFolders]);

  const deviceId = device?.id;
  const choose = useCallback(
    (id: number) => {
      setSelected(id);
      if (deviceId) activeFolders.setActiveFolder(deviceId, id);
    },
    [deviceId, activeFolders],
  );
  const counts = countByKind(folders);
  const folder = folders.find((f) => f.id === selected) ?? null;
  const subtitle = device
    ? `${t('foldersCountLabel', { count: counts.active })}${counts.incoming > 0 ? ` · ${t('folderIncomingPendingBadge')} (${counts.incoming})` : ''}`
    : '';

  return (
    <Modal
      open={device !== null}
      onClose={props.onClose}
      title={device?.name}
      subtitle={subtitle}
      icon={<Folder size={18} />}
      iconTheme="folder"
      size="xl"
      flush
      className="nv-device-folders"
      footer={
        <div className="nv-device-folders-footer">
          <Button variant="danger" size="sm" onClick={props.onRemoveDevice}>
            <Trash2 size={14} /> {t('removeDeviceTitle')}
          </Button>
          <span className={`nv-online-state ${device?.online ? 'nv-online-state--on' : ''}`}>
            <span className="nv-online-state-dot" />
            {device?.online ? t('online') : t('offline')}
          </span>
        </div>
      }
    >
      <div className="nv-device-folders-body">
        <div className="nv-folder-list-column">
          <h3 className="nv-folder-list-title">{t('folderListTitle')}</h3>
          <div className="nv-folder-list">
            {folders.length === 0 ? (
              <p className="nv-folder-list-empty">{t('noFoldersYet')}</p>
            ) : (
              folders.map((f) => <FolderRow key={f.id} folder={f} selected={f.id === selected} onSelect={choose} highlightId={highlightId} />)
            )}
          </div>
          <Button variant="secondary" size="sm" className="nv-add-folder-btn" onClick={props.onAddFolder}>
            <Plus size={14} /> {t('addFolderBtn')}
          </Button>
        </div>
        <div className="nv-folder-details-column">
          {folder && device ? (
            <FolderDetails
              key={`${device.id}:${folder.id}`}
              folder={folder}
              deviceName={device.name}
              onSave={(settings) => props.onSaveFolder(folder, settings)}
              onAccept={(path) => props.onAcceptFolder(folder, path)}
              onDecline={() => props.onDeclineFolder(folder)}
              onRemove={() => props.onRemoveFolder(folder)}
            />
          ) : (
            <p className="nv-folder-none">{t('noFolderSelected')}</p>
          )}
        </div>
      </div>
    </Modal>
  );
}
