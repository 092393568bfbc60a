import clsx from 'clsx';
import { ArrowDown, ArrowUp, Check, Clock, FileText, Loader2, MoreHorizontal, Search, TriangleAlert, Trash2, Upload } from 'lucide-react';
import { motion } from 'motion/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { formatBytes, formatRelativeTime, isRtlLang, useI18n, type TextKey } from '../../shared/i18n';
import { Button, Portal, useConfirm } from '../../shared/kit';
import { countdownState } from './core/formatCountdown';
import { deleteSelection, fileListAbilities, keepShown, selectionState, uploadPercent } from './core/fileListRules';
import { streamFileViaBridge } from './core/streamDownload';
import type { FileState, SyncMode } from './core/types';
import { openDownloadSink } from './downloadSink';
import { useFolderEnv } from './folderEnv';

export interface FileListProps {
  files: readonly FileState[];
  totalCount: number;
  query: string;
  onQuery: (query: string) => void;
  localPath: string | null;
  mode: SyncMode;
  trashRetentionDays: number | null;
}

const STATUS: Record<FileState['status'], { key: TextKey; icon: ReactNode }> = {
  synced: { key: 'statusSynced', icon: <Check size={13} /> },
  uploading: { key: 'statusUploading', icon: <ArrowUp size={13} /> },
  downloading: { key: 'statusDownloading', icon: <ArrowDown size={13} /> },
  pending: { key: 'statusPending', icon: <Clock size={13} /> },
  conflict: { key: 'statusConflict', icon: <TriangleAlert size={13} /> },
};

const MENU_WIDTH = 176;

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

export function EmptyState({ icon, title, sub }: { icon: ReactNode; title: string; sub?: string }) {
  return (
    <div className="nv-files-empty">
      <span className="nv-files-empty-icon">{icon}</span>
      <strong>{title}</strong>
      {sub && <span>{sub}</span>}
    </div>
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

export function FileList({ files, totalCount, query, onQuery, localPath, mode, trashRetentionDays }: FileListProps) {
  const { t, lang } = useI18n();
  const env = useFolderEnv();
  const { bridge } = env;
  const confirm = useConfirm();
  const rtl = isRtlLang(lang);
  const can = fileListAbilities({
    totalCount,
    localPath,
    mode,
    hasBridge: !!bridge,
    bridgeDeletes: typeof bridge?.deleteFile === 'function',
    isPrivateFolder: env.isPrivateFolder,
  });
  const [uploading, setUploading] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ file: FileState; x: number; y: number } | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [bulk, setBulk] = useState<{ done: number; total: number } | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => setSelected((s) => keepShown(s, files)), [files]);

  const selection = selectionState(selected, files);
  const trashHint = trashRetentionDays !== null ? `\n${t('trashDeleteHint')}` : '';

  const upload = async (chosen: File[]) => {
    if (!localPath || chosen.length === 0) return;
    setUploading(true);
    setPercent(0);
    setUploadError(null);
    try {
      const result = await env.copyFiles(localPath, chosen, (p) => setPercent(uploadPercent(p)));
      if (result.uploaded > 0) await env.folderChanged(localPath);
      if (result.failed > 0) setUploadError(t('uploadPartialFailed', { count: result.failed }));
    } catch (error) {
      console.error('[nuvok] upload failed', error);
      setUploadError(t('uploadPartialFailed', { count: chosen.length }));
    } finally {
      setUploading(false);
      setPercent(null);
      if (input.current) input.current.value = '';
    }
  };

  const open = async (file: FileState) => {
    if (!localPath) return;
    if (bridge?.isDesktop && bridge.openFile) {
      try {
        await bridge.openFile({ folderPath: localPath, relativePath: file.id });
      } catch (error) {
        console.error('[nuvok] open file failed', error);
        env.alert(t('fileOpenFailed'));
      }
      return;
    }
    try {
      if (env.isPrivateFolder(localPath) && env.downloadPrivateFile) {
        await env.downloadPrivateFile(localPath, file.id, file.name);
        return;
      }
      if (!bridge?.readFileChunk) return;
      const sink = await openDownloadSink(file.name);
      if (sink) await streamFileViaBridge((r) => bridge.readFileChunk(r), localPath, file.id, file.size, sink);
    } catch (error) {
      console.error('Failed to download file via bridge:', error);
    }
  };

  const showInFolder = async (file: FileState) => {
    if (!localPath || !bridge?.showInFolder) return;
    try {
      await bridge.showInFolder({ folderPath: localPath, relativePath: file.id });
    } catch (error) {
      console.error('[nuvok] show in folder failed', error);
      env.alert(t('fileShowFailed'));
    }
  };

  const deleteOne = async (file: FileState) => {
    if (!localPath || !can.canDelete) return;
    const ok = await confirm({ message: `${t('fileDeleteConfirm', { name: file.name })}${trashHint}`, iconTheme: 'danger', confirmLabel: t('fileDelete') });
    if (!ok) return;
    try {
      await env.deleteFile(localPath, file.id, trashRetentionDays);
      await env.folderChanged(localPath);
    } catch (error) {
      console.error('[nuvok] delete failed', error);
      env.alert(t('fileDeleteFailed'));
    }
  };

  const deleteSelected = async () => {
    if (!localPath || !can.canDelete || selected.size === 0 || bulk) return;
    const ids = [...selected];
    const message = can.receiveOnly ? t('deleteSelectedConfirmReceiveOnly', { count: ids.length }) : t('deleteSelectedConfirm', { count: ids.length });
    const ok = await confirm({ title: t('deleteSelectedTitle'), message: `${message}${trashHint}`, confirmLabel: t('fileDelete'), iconTheme: 'danger' });
    if (!ok) return;
    setDeleteError(null);
    const failed = await deleteSelection(ids, {
      deleteOne: (id) => env.deleteFile(localPath, id, trashRetentionDays),
      afterChange: () => env.folderChanged(localPath),
      progress: (done, total) => setBulk({ done, total }),
      warn: (...args) => console.error(...args),
    });
    setBulk(null);
    setSelecting(false);
    setSelected(new Set());
    if (failed > 0) setDeleteError(t('deleteSelectedFailed', { count: failed }));
  };

  const toggle = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const showToolbar = can.hasFiles || can.canUpload;

  return (
    <div className="nv-file-list">
      {showToolbar && (
        <div className="nv-files-toolbar">
          {selecting ? (
            <>
              <SelectBox
                checked={selection === 'all'}
                indeterminate={selection === 'some'}
                disabled={files.length === 0 || !!bulk}
                ariaLabel={t('selectAllLabel')}
                onToggle={() => setSelected(selection === 'all' ? new Set() : new Set(files.map((f) => f.id)))}
              />
              <span className="nv-files-select-all">{t('selectAllLabel')}</span>
              <span className="nv-files-count">{t('selectedCountLabel', { count: selected.size })}</span>
              <span className="nv-files-toolbar-gap" />
              <Button variant="danger" size="sm" disabled={selected.size === 0 || !!bulk} onClick={deleteSelected} data-action="delete-selected">
                {bulk ? (
                  <>
                    <Loader2 size={14} className="nv-spin" /> {bulk.done}/{bulk.total}
                  </>
                ) : (
                  <>
                    <Trash2 size={14} /> {t('fileDelete')}
                  </>
                )}
              </Button>
              <Button
                variant="ghost"
                size="sm"
                disabled={!!bulk}
                onClick={() => {
                  setSelecting(false);
                  setSelected(new Set());
                  setDeleteError(null);
                }}
              >
                {t('cancelBtn')}
              </Button>
            </>
          ) : (
            <>
              {can.hasFiles && (
                <>
                  <label className="nv-files-search">
                    <Search size={14} />
                    <input value={query} placeholder={t('searchFilesPlaceholder')} onChange={(e) => onQuery(e.target.value)} />
                  </label>
                  <span className="nv-files-count">{t('filesFoundCount', { count: files.length })}</span>
                  {can.canDelete && (
                    <Button
                      variant="secondary"
                      size="sm"
                      onClick={() => {
                        setSelecting(true);
                        setDeleteError(null);
                      }}
                    >
                      {t('selectFilesBtn')}
                    </Button>
                  )}
                </>
              )}
              <span className="nv-files-toolbar-gap" />
              {can.canUpload && (
                <Button
                  variant="primary"
                  size="sm"
                  disabled={uploading || can.uploadDisabled}
                  title={can.receiveOnly ? t('uploadReceiveOnlyHint') : undefined}
                  onClick={() => input.current?.click()}
                  data-action="upload"
                >
                  {uploading ? (
                    <>
                      <Loader2 size={14} className="nv-spin" /> {percent === null ? t('uploadingLabel') : `${percent}%`}
                    </>
                  ) : (
                    <>
                      <Upload size={14} /> {t('uploadFilesBtn')}
                    </>
                  )}
                </Button>
              )}
              {can.hasFileInput && (
                <input ref={input} type="file" multiple hidden onChange={(e) => void upload(Array.from(e.target.files ?? []))} data-role="upload-input" />
              )}
            </>
          )}
        </div>
      )}
      {uploadError && <p className="nv-form-error">{uploadError}</p>}
      {deleteError && <p className="nv-form-error">{deleteError}</p>}

      {totalCount === 0 ? (
        can.privateFolder ? (
          <EmptyState icon={<FileText size={20} />} title={t('mobileNoFilesYet')} sub={t('mobileNoFilesHint')} />
        ) : (
          <EmptyState icon={<FileText size={20} />} title={t('filesEmptyTitle')} sub={t('filesEmptySub')} />
        )
      ) : files.length === 0 ? (
        <EmptyState icon={<Search size={20} />} title={t('filesEmptySearch')} />
      ) : (
        <ul className="nv-file-rows">
          {files.map((file, i) => {
            const status = STATUS[file.status] ?? STATUS.pending;
            const moving = (file.status === 'uploading' || file.status === 'downloading') && typeof file.progress === 'number';
            const isSelected = selected.has(file.id);
            return (
              <motion.li
                key={file.id}
                initial={{ opacity: 0, y: 4 }}
                animate={{ opacity: 1, y: 0, transition: { delay: Math.min(i, 12) * 0.015 } }}
                className={clsx('nv-file-row', isSelected && 'nv-file-row--selected')}
                data-file-id={file.id}
                onClick={() => {
                  if (selecting) {
                    if (!bulk) toggle(file.id);
                  } else void open(file);
                }}
                onContextMenu={(e) => {
                  if (selecting) return;
                  e.preventDefault();
                  e.stopPropagation();
                  setMenu({ file, x: e.clientX, y: e.clientY });
                }}
              >
                {selecting && <SelectBox checked={isSelected} disabled={!!bulk} ariaLabel={file.name} onToggle={() => toggle(file.id)} />}
                <span className={`nv-file-status nv-file-status--${file.status}`}>{status.icon}</span>
                <span className="nv-file-main">
                  <span className="nv-file-name">{file.name}</span>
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
                        <span>{t(status.key)}</span>
                        <span>{formatRelativeTime(file.updatedAt, lang)}</span>
                        {file.status === 'synced' && file.expiresAt && <DeleteCountdown expiresAt={file.expiresAt} />}
                      </>
                    )}
                  </span>
                </span>
                {!selecting && (
                  <button
                    type="button"
                    className="nv-file-more"
                    aria-label="…"
                    onClick={(e) => {
                      e.stopPropagation();
                      const r = e.currentTarget.getBoundingClientRect();
                      setMenu({ file, x: rtl ? r.left : r.right - MENU_WIDTH, y: r.bottom + 4 });
                    }}
                  >
                    <MoreHorizontal size={15} />
                  </button>
                )}
              </motion.li>
            );
          })}
        </ul>
      )}

      {menu && (
        <Portal>
          <div
            className="nv-file-menu-layer"
            onClick={() => setMenu(null)}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu(null);
            }}
          >
            <div
              className="nv-file-menu"
              dir={rtl ? 'rtl' : 'ltr'}
              style={rtl ? { top: menu.y, right: window.innerWidth - menu.x, width: MENU_WIDTH } : { top: menu.y, left: menu.x, width: MENU_WIDTH }}
              onClick={(e) => e.stopPropagation()}
            >
              <button type="button" onClick={() => (setMenu(null), void open(menu.file))}>
                {t('fileOpen')}
              </button>
              {bridge?.isDesktop && bridge.showInFolder && (
                <button type="button" onClick={() => (setMenu(null), void showInFolder(menu.file))}>
                  {t('fileShowInFolder')}
                </button>
              )}
              <button type="button" className="nv-file-menu-danger" onClick={() => (setMenu(null), void deleteOne(menu.file))}>
                {t('fileDelete')}
              </button>
            </div>
          </div>
        </Portal>
      )}
    </div>
  );
}
