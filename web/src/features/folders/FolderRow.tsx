import clsx from 'clsx';
import { Folder } from 'lucide-react';
import { memo } from 'react';
import { SlidingHighlight } from '../../shared/kit';
import { useI18n } from '../../shared/i18n';
import { dropTargetProps, useDropTarget } from '../../shared/dropTargets';
import { rowBadge, syncedCount } from './core/folderRows';
import { folderKind, type SharedFolderView } from './core/types';

interface FolderRowProps {
  folder: SharedFolderView;
  selected: boolean;
  onSelect: (folderId: number) => void;
  highlightId: string;
}

const highlightSpring = { type: 'spring', stiffness: 500, damping: 38 } as const;

/** What the row shows of its folder's files. */
const figures = (folder: SharedFolderView) => ({ badge: rowBadge(folder.files), synced: syncedCount(folder.files), total: folder.files.length });
const sameFigures = (a: ReturnType<typeof figures>, b: ReturnType<typeof figures>) =>
  a.synced === b.synced && a.total === b.total && a.badge?.kind === b.badge?.kind && a.badge?.count === b.badge?.count;

// The selected row's highlight is a shared layout element that measures the layout each
// time it draws: the row draws again only when what it shows changes, not at every progress.
export const FolderRow = memo(function FolderRow({ folder, selected, onSelect, highlightId }: FolderRowProps) {
  const { t } = useI18n();
  const kind = folderKind(folder);
  // An active folder that is not syncing says why: its folder is missing, or its location was not chosen here.
  const sub = kind !== 'active' ? kind : folder.localMissing ? 'missing' : folder.localPathRefused ? 'refused' : kind;
  // A folder that is missing takes no drops, and says why.
  const dropId = kind === 'active' && !folder.localMissing ? folder.id : null;
  const { isActive } = useDropTarget(dropId);
  const { badge, synced, total } = figures(folder);
  return (
    <button
      type="button"
      className={clsx('nv-folder-row', selected && 'nv-folder-row--selected', isActive && 'nv-folder-row--drop')}
      onClick={() => onSelect(folder.id)}
      aria-pressed={selected}
      data-folder-row={folder.id}
      title={sub === 'missing' ? t('folderMissingRow') : undefined}
      {...dropTargetProps(dropId)}
    >
      {selected && <SlidingHighlight layoutId={highlightId} className="nv-folder-row-highlight" transition={highlightSpring} />}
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
          ? t('filesCount', { synced, total })
          : kind === 'outgoing'
            ? t('folderPendingBadge')
            : t('folderIncomingPendingBadge')}
      </span>
    </button>
  );
}, sameRow);

/** Whether a row would draw the same for both: the row draws again only when this is false. */
export function sameRow(a: FolderRowProps, b: FolderRowProps): boolean {
  if (a.selected !== b.selected || a.highlightId !== b.highlightId || a.onSelect !== b.onSelect) return false;
  const [f, g] = [a.folder, b.folder];
  if (f === g) return true;
  if (f.id !== g.id || f.label !== g.label || folderKind(f) !== folderKind(g)) return false;
  if (Boolean(f.localMissing) !== Boolean(g.localMissing) || Boolean(f.localPathRefused) !== Boolean(g.localPathRefused)) return false;
  return f.files === g.files || sameFigures(figures(f), figures(g));
}
