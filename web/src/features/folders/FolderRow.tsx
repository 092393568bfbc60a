import clsx from 'clsx';
import { Folder } from 'lucide-react';
import { motion } from 'motion/react';
import { useI18n } from '../../shared/i18n';
import { dropTargetProps, useDropTarget } from '../../shared/dropTargets';
import { rowBadge, syncedCount } from './core/folderRows';
import { folderKind, type SharedFolderView } from './core/types';

export function FolderRow({ folder, selected, onSelect, highlightId }: { folder: SharedFolderView; selected: boolean; onSelect: () => void; highlightId: string }) {
  const { t } = useI18n();
  const kind = folderKind(folder);
  // An active folder that is not syncing says why: its folder is missing, or its location was not chosen here.
  const sub = kind !== 'active' ? kind : folder.localMissing ? 'missing' : folder.localPathRefused ? 'refused' : kind;
  const dropId = kind === 'active' ? folder.id : null;
  const { isActive } = useDropTarget(dropId);
  const badge = rowBadge(folder.files);
  return (
    <button
      type="button"
      className={clsx('nv-folder-row', selected && 'nv-folder-row--selected', isActive && 'nv-folder-row--drop')}
      onClick={onSelect}
      aria-pressed={selected}
      data-folder-row={folder.id}
      {...dropTargetProps(dropId)}
    >
      {selected && <motion.span layoutId={highlightId} className="nv-folder-row-highlight" transition={{ type: 'spring', stiffness: 500, damping: 38 }} />}
      <span className="nv-folder-row-line">
        <Folder size={14} className="nv-folder-row-icon" />
        <span className="nv-folder-row-label">{folder.label}</span>
        {badge && (
          <span className={`nv-folder-row-badge nv-folder-row-badge--${badge.kind}`}>
            {badge.kind === 'conflict' ? '!' : '⇅'}
            {badge.count}
          </span>
        )}
      </span>
      <span className={`nv-folder-row-sub nv-folder-row-sub--${sub}`}>
        {sub === 'missing'
          ? t('folderMissingRow')
          : sub === 'refused'
          ? t('folderRowNotSyncing')
          : kind === 'active'
          ? t('filesCount', { synced: syncedCount(folder.files), total: folder.files.length })
          : kind === 'outgoing'
            ? t('folderPendingBadge')
            : t('folderIncomingPendingBadge')}
      </span>
    </button>
  );
}
