import { Info } from 'lucide-react';
import { formatRelativeTime, useI18n } from '../../shared/i18n';
import { folderKind, type SharedFolderView } from './core/types';
import { SettingsSection } from './SettingsSection';

export function statusTextKey(folder: SharedFolderView) {
  const kind = folderKind(folder);
  return kind === 'active' ? 'folderStatusAccepted' : kind === 'outgoing' ? 'folderStatusPendingOutgoing' : 'folderStatusPendingIncoming';
}

export function FolderInfo({ folder }: { folder: SharedFolderView }) {
  const { t, lang } = useI18n();
  return (
    <SettingsSection icon={<Info size={12} />} title={t('folderSectionInfo')}>
      <dl className="nv-folder-info">
        <dt>{t('folderInfoStatus')}</dt>
        <dd>{t(statusTextKey(folder))}</dd>
        <dt>{t('folderInfoOwner')}</dt>
        <dd>{folder.amProposer ? t('folderInfoYou') : t('folderInfoPeer')}</dd>
        <dt>{t('folderInfoCreated')}</dt>
        <dd>{formatRelativeTime(folder.createdAt, lang)}</dd>
      </dl>
    </SettingsSection>
  );
}
