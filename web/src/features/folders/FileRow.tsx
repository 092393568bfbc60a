import clsx from 'clsx';
import { ArrowDown, ArrowUp, Check, Clock, MoreHorizontal, TriangleAlert } from 'lucide-react';
import { memo, useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { formatBytes, formatRelativeTime, useI18n, type TextKey } from '../../shared/i18n';
import type { FileState } from './core/types';
import { countdownState } from './core/formatCountdown';
import { useFolderEnv } from './folderEnv';

const STATUS: Record<FileState['status'], { key: TextKey; icon: ReactNode }> = {
  synced: { key: 'statusSynced', icon: <Check size={13} /> },
  uploading: { key: 'statusUploading', icon: <ArrowUp size={13} /> },
  downloading: { key: 'statusDownloading', icon: <ArrowDown size={13} /> },
  pending: { key: 'statusPending', icon: <Clock size={13} /> },
  conflict: { key: 'statusConflict', icon: <TriangleAlert size={13} /> },
};

export function SelectBox({ checked, indeterminate, onToggle, disabled, ariaLabel }: { checked: boolean; indeterminate?: boolean; onToggle: () => void; disabled?: boolean; ariaLabel: string }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={indeterminate ? 'mixed' : checked}
      aria-label={ariaLabel}
      disabled={disabled}
      className={clsx('nv-select-box', (checked || indeterminate) && 'nv-select-box--on')}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {indeterminate ? <span className="nv-select-box-dash" /> : checked ? <Check size={11} strokeWidth={3} /> : null}
    </button>
  );
}

export function DeleteCountdown({ expiresAt }: { expiresAt: string }) {
  const { t } = useI18n();
  const { clock } = useFolderEnv();
  const [now, setNow] = useState(() => clock.now());
  useEffect(() => {
    const timer = clock.setInterval(() => setNow(clock.now()), 1_000);
    return () => clock.clearInterval(timer);
  }, [clock]);
  const state = countdownState(expiresAt, now);
  if (!state) return null;
  return (
    <span className="nv-countdown">
      <Clock size={11} />
      {state.kind === 'soon' ? t('deleteCountdownSoon') : t('deleteCountdownLabel', { time: state.text })}
    </span>
  );
}

/** What a row does when used; one object for the whole list, so rows redraw only when their file changes. */
export interface FileRowActions {
  click(file: FileState): void;
  toggle(file: FileState): void;
  menuAt(file: FileState, event: MouseEvent): void;
  moreAt(file: FileState, event: MouseEvent<HTMLButtonElement>): void;
}

export interface FileRowProps {
  file: FileState;
  /** The folder is missing: the row keeps its last known state, greyed, and says sync is paused. */
  paused: boolean;
  selecting: boolean;
  selected: boolean;
  busy: boolean;
  /** Pixels from the list's top. */
  top: number;
  /** Seconds its entry animation waits while the list first appears; null once it has appeared. */
  enterDelay: number | null;
  actions: FileRowActions;
}

export const FileRow = memo(function FileRow({ file, paused, selecting, selected, busy, top, enterDelay, actions }: FileRowProps) {
  const { t, lang } = useI18n();
  const status = STATUS[file.status] ?? STATUS.pending;
  const moving = !paused && (file.status === 'uploading' || file.status === 'downloading') && typeof file.progress === 'number';
  return (
    <li
      className={clsx('nv-file-row', selected && 'nv-file-row--selected', enterDelay !== null && 'nv-file-row--enter', paused && 'nv-file-row--paused')}
      style={enterDelay !== null ? { top, animationDelay: `${enterDelay}s` } : { top }}
      data-file-id={file.id}
      onClick={() => actions.click(file)}
      onContextMenu={(e) => actions.menuAt(file, e)}
    >
      {selecting && <SelectBox checked={selected} disabled={busy} ariaLabel={file.name} onToggle={() => actions.toggle(file)} />}
      <span className={`nv-file-status nv-file-status--${file.status}`}>{status.icon}</span>
      <span className="nv-file-main">
        <span className="nv-file-name">
          <bdi>{file.name}</bdi>
        </span>
        <span className="nv-file-meta">
          <span dir="ltr">{formatBytes(file.size)}</span>
          {moving ? (
            <span className="nv-file-progress">
              <span className="nv-file-progress-bar">
                <span style={{ width: `${file.progress}%` }} />
              </span>
              {Math.round(file.progress!)}%
            </span>
          ) : (
            <>
              <span>{t(paused ? 'statusPaused' : status.key)}</span>
              <span>{formatRelativeTime(file.updatedAt, lang)}</span>
              {!paused && file.status === 'synced' && file.expiresAt && <DeleteCountdown expiresAt={file.expiresAt} />}
            </>
          )}
        </span>
      </span>
      {!selecting && (
        <button type="button" className="nv-file-more" aria-label="…" onClick={(e) => actions.moreAt(file, e)}>
          <MoreHorizontal size={15} />
        </button>
      )}
    </li>
  );
});
