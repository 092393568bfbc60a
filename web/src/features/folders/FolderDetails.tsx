import { Check, Files, Folder, FolderOpen, Settings2, Trash2 } from 'lucide-react';
import { useEffect, useId, useMemo, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { dropTargetProps, useDropTarget } from '../../shared/dropTargets';
import { BidiText, Button, fieldInputClass, fieldLabelClass, SyncModeBadge } from '../../shared/kit';
import { ltrRun } from '../../shared/lib/bidi';
import { submitAccept } from './core/dialogForms';
import { shownFiles } from './core/folderRows';
import { folderKind, localPathOf, modeOf, type FolderSettingsRecord, type SharedFolderView } from './core/types';
import { FileList } from './FileList';
import { useFolderEnv } from './folderEnv';
import { FolderInfo, folderStatus } from './FolderInfo';
import { FolderSettings } from './FolderSettings';
import { FolderTab } from './FolderTab';

import { PATH_PLACEHOLDER } from './pathPlaceholder';

export interface FolderDetailsProps {
  folder: SharedFolderView;
  deviceName: string;
  onSave: (settings: FolderSettingsRecord) => Promise<void>;
  onAccept: (localPath: string) => Promise<void>;
  onDecline: () => void;
  onRemove: () => void;
}

export function FolderDetails({ folder, deviceName, onSave, onAccept, onDecline, onRemove }: FolderDetailsProps) {
  const { t } = useI18n();
  const { bridge } = useFolderEnv();
  const kind = folderKind(folder);
  const localPath = localPathOf(folder);
  // A folder that is missing takes no drops: what landed there would be hidden once it is back.
  const dropId = kind === 'active' && !folder.localMissing ? folder.id : null;
  const { isActive } = useDropTarget(dropId);
  const [tab, setTab] = useState<'files' | 'settings'>('files');
  const [query, setQuery] = useState('');
  const [saved, setSaved] = useState(false);
  const tabsId = useId();
  const shown = useMemo(() => shownFiles(folder.files, query), [folder.files, query]);

  useEffect(() => {
    setTab('files');
    setQuery('');
  }, [folder.id]);

  const { key: statusKey, tone } = folderStatus(folder);
  const status = <span className={`nv-folder-status nv-folder-status--${tone}`}>{t(statusKey)}</span>;

  return (
    <div className={`nv-folder-details${isActive ? ' nv-folder-details--drop' : ''}`} {...dropTargetProps(dropId)}>
      {isActive && (
        <div className="nv-drop-overlay">
          <FolderOpen size={28} />
          <strong>{t('dropHereLabel')}</strong>
          <span>{t('dropHereSub')}</span>
        </div>
      )}
      <header className="nv-folder-details-header">
        <Folder size={18} className="nv-folder-details-icon" />
        <h3 className="nv-folder-details-title">{folder.label}</h3>
        {status}
        {kind === 'active' && <SyncModeBadge mode={modeOf(folder)} />}
        {kind === 'active' && (
          <Button
            variant="secondary"
            size="sm"
            className="nv-open-folder-btn"
            title={t('openFolderBtn')}
            disabled={!localPath || !bridge || folder.localMissing}
            onClick={() => {
              if (localPath && bridge) bridge.openFolder(localPath).catch((error) => console.error('[nuvok] openFolder failed', error));
            }}
          >
            <FolderOpen size={14} /> {t('openFolderBtn')}
          </Button>
        )}
      </header>

      {kind === 'active' && folder.localMissing && (
        <p className="nv-folder-missing" role="alert" data-folder-missing={folder.id}>
          <BidiText text={t('folderMissingNotice', { path: ltrRun(localPath ?? '') })} />
        </p>
      )}
      {kind === 'active' && (
        <>
          <div className="nv-folder-tabs" role="tablist">
            <FolderTab active={tab === 'files'} icon={<Files size={14} />} label={t('tabFiles')} count={folder.files.length} onClick={() => setTab('files')} layoutGroup={tabsId} />
            <FolderTab active={tab === 'settings'} icon={<Settings2 size={14} />} label={t('tabSettings')} onClick={() => setTab('settings')} layoutGroup={tabsId} />
            {saved && (
              <span className="nv-saved-mark">
                <Check size={12} /> {t('folderSavedIndicator')}
              </span>
            )}
          </div>
          <div className="nv-folder-tab-body">
            {tab === 'files' ? (
              <FileList
                files={shown}
                totalCount={folder.files.length}
                query={query}
                onQuery={setQuery}
                localPath={localPath}
                mode={modeOf(folder)}
                trashRetentionDays={folder.myLocal?.trashRetentionDays ?? null}
                missing={folder.localMissing === true}
              />
            ) : (
              <div className="nv-folder-settings-stack">
                <FolderSettings folder={folder} onSave={onSave} onSavedChange={setSaved} />
                <FolderInfo folder={folder} />
                <div className="nv-danger-box">
                  <div>
                    <strong>{t('folderRemoveBtn')}</strong>
                    <p>{t('folderRemoveConfirm')}</p>
                  </div>
                  <Button variant="danger" size="sm" onClick={onRemove}>
                    <Trash2 size={14} /> {t('removeBtn')}
                  </Button>
                </div>
              </div>
            )}
          </div>
        </>
      )}

      {kind === 'outgoing' && (
        <div className="nv-folder-settings-stack">
          <div className="nv-request-box nv-request-box--outgoing">
            <strong>{t('folderStatusPendingOutgoing')}</strong>
            <p>{t('addFolderSubtitle')}</p>
            <Button variant="danger" size="sm" onClick={onRemove}>
              {t('cancelRequestBtn')}
            </Button>
          </div>
          <FolderInfo folder={folder} />
        </div>
      )}

      {kind === 'incoming' && <AcceptForm folder={folder} deviceName={deviceName} onAccept={onAccept} onDecline={onDecline} />}
    </div>
  );
}

function AcceptForm({ folder, deviceName, onAccept, onDecline }: { folder: SharedFolderView; deviceName: string; onAccept: (p: string) => Promise<void>; onDecline: () => void }) {
  const { t } = useI18n();
  const { bridge } = useFolderEnv();
  const [path, setPath] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const fieldId = useId();

  useEffect(() => {
    setPath('');
    setError(null);
  }, [folder.id]);

  const browse = async () => {
    const picked = await bridge?.pickFolder().catch(() => null);
    if (picked) setPath(picked);
  };
  const accept = async () => {
    if (!path.trim()) {
      setError(t('selectLocalPathFirst'));
      return;
    }
    setBusy(true);
    setError(null);
    const failure = await submitAccept(path, onAccept, t);
    setBusy(false);
    setError(failure);
  };

  return (
    <div className="nv-folder-settings-stack">
      <div className="nv-request-box nv-request-box--incoming">
        <strong>{t('folderStatusPendingIncoming')}</strong>
        <p>{t('acceptRequestPrompt', { name: deviceName })}</p>
        <label className={fieldLabelClass} htmlFor={fieldId}>
          {t('folderLocalPathLabel')}
        </label>
        <div className="nv-path-field">
          <input id={fieldId} dir="ltr" className={`${fieldInputClass} nv-mono`} placeholder={PATH_PLACEHOLDER} value={path} onChange={(e) => setPath(e.target.value)} />
          <Button variant="secondary" size="sm" onClick={browse}>
            {t('browseBtn')}
          </Button>
        </div>
        {error && <p className="nv-form-error" role="alert">{error}</p>}
        <div className="nv-request-actions">
          <Button variant="secondary" size="sm" disabled={busy} onClick={onDecline}>
            {t('folderDeclineBtn')}
          </Button>
          <Button variant="primary" size="sm" disabled={busy} onClick={accept}>
            {t('folderAcceptBtn')}
          </Button>
        </div>
      </div>
      <FolderInfo folder={folder} />
    </div>
  );
}
