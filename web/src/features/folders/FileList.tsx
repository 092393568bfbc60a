import { FileText, Loader2, Search, Trash2, Upload } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { isRtlLang, useI18n } from '../../shared/i18n';
import { Button, Portal, useConfirm } from '../../shared/kit';
import { ownRun } from '../../shared/lib/bidi';
import { deleteSelection, fileListAbilities, keepShown, selectionState, uploadPercent } from './core/fileListRules';
import { streamFileViaBridge } from './core/streamDownload';
import type { FileState, SyncMode } from './core/types';
import { openDownloadSink } from './downloadSink';
import { useFolderEnv } from './folderEnv';
import { FileRow, SelectBox, type FileRowActions } from './FileRow';
import { useRowWindow } from './useRowWindow';

export interface FileListProps {
  files: readonly FileState[];
  totalCount: number;
  query: string;
  onQuery: (query: string) => void;
  localPath: string | null;
  mode: SyncMode;
  trashRetentionDays: number | null;
  /** The folder is missing: its rows are paused and nothing is uploaded or deleted. */
  missing?: boolean;
}

/** Every file row is this tall and this far from the next, so only the rows in view need drawing. */
const FILE_ROW_HEIGHT = 52;
const FILE_ROW_GAP = 2;
const FILE_ROW_PITCH = FILE_ROW_HEIGHT + FILE_ROW_GAP;
/** How long after the list appears its first rows play their entry animation. */
const ENTER_MS = 600;

const MENU_WIDTH = 176;

export function EmptyState({ icon, title, sub }: { icon: ReactNode; title: string; sub?: string }) {
  return (
    <div className="nv-files-empty">
      <span className="nv-files-empty-icon">{icon}</span>
      <strong>{title}</strong>
      {sub && <span>{sub}</span>}
    </div>
  );
}

export function FileList({ files, totalCount, query, onQuery, localPath, mode, trashRetentionDays, missing = false }: FileListProps) {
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
    missing,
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
  const rows = useRowWindow<HTMLUListElement>(files.length, FILE_ROW_PITCH);
  const [entering, setEntering] = useState(true);
  useEffect(() => {
    const timer = setTimeout(() => setEntering(false), ENTER_MS);
    return () => clearTimeout(timer);
  }, []);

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
    const ok = await confirm({ message: `${t('fileDeleteConfirm', { name: ownRun(file.name) })}${trashHint}`, iconTheme: 'danger', confirmLabel: t('fileDelete') });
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

  // Rows call through one lasting object that always reaches this draw's handlers.
  const latest = useRef({ selecting, bulk, open, toggle, setMenu, rtl });
  latest.current = { selecting, bulk, open, toggle, setMenu, rtl };
  const [rowActions] = useState<FileRowActions>(() => ({
    click: (file) => {
      const l = latest.current;
      if (l.selecting) {
        if (!l.bulk) l.toggle(file.id);
      } else void l.open(file);
    },
    toggle: (file) => latest.current.toggle(file.id),
    menuAt: (file, e) => {
      if (latest.current.selecting) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current.setMenu({ file, x: e.clientX, y: e.clientY });
    },
    moreAt: (file, e) => {
      e.stopPropagation();
      const r = e.currentTarget.getBoundingClientRect();
      latest.current.setMenu({ file, x: latest.current.rtl ? r.left : r.right - MENU_WIDTH, y: r.bottom + 4 });
    },
  }));

  const showToolbar = can.hasFiles || can.canUpload;

  return (
    <div className="nv-file-list" title={missing ? t('folderMissingRow') : undefined}>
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
                  title={can.uploadHint ? t(can.uploadHint) : undefined}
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
        <ul className="nv-file-rows" ref={rows.ref} style={{ height: files.length * FILE_ROW_PITCH - FILE_ROW_GAP }}>
          {files.slice(rows.first, rows.last).map((file, k) => {
            const i = rows.first + k;
            return (
              <FileRow
                key={file.id}
                file={file}
                paused={missing}
                selecting={selecting}
                selected={selected.has(file.id)}
                busy={!!bulk}
                top={i * FILE_ROW_PITCH}
                enterDelay={entering ? Math.min(i, 12) * 0.015 : null}
                actions={rowActions}
              />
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
