import { Info } from 'lucide-react';
import { formatRelativeTime, useI18n } from '../../shared/i18n';
import { folderKind, type SharedFolderView } from './core/types';
import { SettingsSection } from './SettingsSection';

/** What the folder's status badge says, and its tone: an active folder that is not syncing says so, not "Active". */
export function folderStatus(folder: SharedFolderView) {
  const kind = folderKind(folder);
  if (kind === 'active' && folder.localMissing) return { key: 'folderStatusMissing', tone: 'missing' } as const;
  if (kind === 'active' && folder.localPathRefused) return { key: 'folderStatusNotSyncing', tone: 'refused' } as const;
  const key = kind === 'active' ? 'folderStatusAccepted' : kind === 'outgoing' ? 'folderStatusPendingOutgoing' : 'folderStatusPendingIncoming';
  return { key, tone: kind } as const;
}

export function FolderInfo({ folder }: { folder: SharedFolderView }) {
  const { t, lang } = useI18n();
  return (
    <SettingsSection icon={<Info size={12} />} title={t('folderSectionInfo')}>
      <dl className="nv-folder-info">
        <dt>{t('folderInfoStatus')}</dt>
        <dd>{t(folderStatus(folder).key)}</dd>
        <dt>{t('folderInfoOwner')}</dt>
        <dd>{folder.amProposer ? t('folderInfoYou') : t('folderInfoPeer')}</dd>
        <dt>{t('folderInfoCreated')}</dt>
        <dd>{formatRelativeTime(folder.createdAt, lang)}</dd>
      </dl>
    </SettingsSection>
  );
}
