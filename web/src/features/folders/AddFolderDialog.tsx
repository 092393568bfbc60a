import { FolderPlus } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { Button, Modal, fieldInputClass, fieldLabelClass } from '../../shared/kit';
import { submitProposal } from './core/dialogForms';
import { useFolderEnv } from './folderEnv';
import { PATH_PLACEHOLDER } from './pathPlaceholder';

export interface AddFolderDialogProps {
  open: boolean;
  onClose: () => void;
  peerName: string;
  defaultLocalPath?: string | null;
  onSubmit: (value: { label: string; localPath: string }) => Promise<void>;
}

export function AddFolderDialog({ open, onClose, peerName, defaultLocalPath, onSubmit }: AddFolderDialogProps) {
  const { t } = useI18n();
  const { bridge, mobileFolders } = useFolderEnv();
  const mobile = bridge?.platform === 'mobile' ? mobileFolders : undefined;
  const [label, setLabel] = useState('');
  const [path, setPath] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const labelRef = useRef<HTMLInputElement>(null);
  const ids = { label: useId(), path: useId() };

  useEffect(() => {
    if (!open) return;
    setLabel('');
    setPath('');
    setError(null);
    const focus = setTimeout(() => labelRef.current?.focus(), 50);
    return () => clearTimeout(focus);
  }, [open]);

  // The default path may arrive after the dialog opened: it fills an untouched field only.
  useEffect(() => {
    if (open && defaultLocalPath) setPath((current) => current || defaultLocalPath);
  }, [open, defaultLocalPath]);

  const browse = async () => {
    const picked = await bridge?.pickFolder().catch(() => null);
    if (picked) setPath(picked);
  };
  const submit = async () => {
    if (!label.trim()) {
      setError(t('folderLabelInputLabel'));
      return;
    }
    setError(null);
    setBusy(true);
    const failure = await submitProposal({ label, path, mobile }, onSubmit, t, setPath);
    setBusy(false);
    if (failure) setError(failure);
    else onClose();
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      icon={<FolderPlus size={18} />}
      iconTheme="folder"
      title={t('addFolderTitle')}
      subtitle={`${peerName} — ${t('addFolderSubtitle')}`}
      className="nv-add-folder-dialog"
      footer={
        <div className="nv-dialog-actions">
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            {t('cancelBtn')}
          </Button>
          <Button variant="primary" disabled={busy} onClick={submit}>
            {mobile ? t('mobileCreateLockerBtn') : t('folderProposeBtn')}
          </Button>
        </div>
      }
    >
      <form
        className="nv-add-folder-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label className={fieldLabelClass} htmlFor={ids.label}>
          {mobile ? t('mobileLockerLabel') : t('folderLabelInputLabel')}
        </label>
        <input
          id={ids.label}
          ref={labelRef}
          className={fieldInputClass}
          placeholder={mobile ? t('mobileLockerLabelPlaceholder') : t('folderLabelPlaceholder')}
          value={label}
          onChange={(e) => setLabel(e.target.value)}
        />
        {mobile ? (
          <p className="nv-setting-desc">{t('mobileLockerHint')}</p>
        ) : (
          <>
            <label className={fieldLabelClass} htmlFor={ids.path}>
              {t('folderLocalPathLabel')}
            </label>
            <div className="nv-path-field">
              <input id={ids.path} dir="ltr" className={`${fieldInputClass} nv-mono`} placeholder={PATH_PLACEHOLDER} value={path} onChange={(e) => setPath(e.target.value)} />
              <Button variant="secondary" size="sm" onClick={browse}>
                {t('browseBtn')}
              </Button>
            </div>
          </>
        )}
        {error && <p className="nv-form-error" role="alert">{error}</p>}
      </form>
    </Modal>
  );
}
