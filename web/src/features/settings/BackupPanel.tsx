import { Download, KeyRound, Loader2, ShieldAlert, ShieldCheck, Upload } from 'lucide-react';
import { useEffect, useMemo, useRef, useSyncExternalStore, type ChangeEvent } from 'react';
import { formatDeviceCode, useI18n, type TextKey } from '../../shared/i18n';
import { BidiText, Button, fieldInputClass, fieldLabelClass, useConfirm } from '../../shared/kit';
import { BackupFlow, type PanelMessage, type RestoreResult } from './core/backupFlow';

/** What the panel needs of the identity backup; the app passes it. */
export interface BackupActions<Payload = unknown> {
  exportBackup(password: string, deviceName: string): Promise<string>;
  readBackup(fileText: string, password: string): Promise<Payload>;
  applyBackup(payload: Payload): Promise<RestoreResult>;
  reload(): void;
}

function useMessage() {
  const { t } = useI18n();
  return (message: PanelMessage) => <BidiText text={'text' in message ? message.text : t(message.key as TextKey, message.values as never)} />;
}

export function BackupPanel({ actions, deviceName }: { actions: BackupActions; deviceName: string }) {
  const { t } = useI18n();
  const confirm = useConfirm();
  const show = useMessage();
  const fileInput = useRef<HTMLInputElement>(null);
  const nameRef = useRef(deviceName);
  nameRef.current = deviceName;

  const flow = useMemo(
    () =>
      new BackupFlow({
        exportBackup: (password) => actions.exportBackup(password, nameRef.current),
        readBackup: (text, password) => actions.readBackup(text, password),
        applyBackup: (payload) => actions.applyBackup(payload),
        confirmRestore: () => confirm({ message: t('backupRestoreWarn'), iconTheme: 'warning' }),
        reload: () => actions.reload(),
        formatCode: formatDeviceCode,
        setTimeout: (fn, ms) => setTimeout(fn, ms),
      }),
    // The flow lives as long as the panel.
    [],
  );
  const state = useSyncExternalStore(
    (listener) => flow.subscribe(listener),
    () => flow.current,
    () => flow.current,
  );
  const passwordInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (state.phase !== 'idle') passwordInput.current?.focus();
  }, [state.phase]);

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      flow.fileChosen(await file.text());
    } catch {
      flow.fileChosen(null);
    }
  };

  const busyLabel = (
    <>
      <Loader2 aria-hidden size={16} className="nv-spin" />
      {t('backupProcessing')}
    </>
  );

  return (
    <section className="nv-settings-backup" data-testid="backup-panel">
      <div className="nv-settings-backup-head">
        <ShieldCheck aria-hidden size={18} className="nv-settings-backup-icon" />
        <div>
          <h3 className="nv-settings-section-title">{t('backupTitle')}</h3>
          <p className="nv-settings-note">{t('backupDesc')}</p>
        </div>
      </div>
      <div className="nv-settings-alert nv-settings-alert--warning">
        <ShieldAlert aria-hidden size={16} />
        <span>{t('backupWarning')}</span>
      </div>
      {state.error && (
        <div className="nv-settings-alert nv-settings-alert--error" role="alert">
          {show(state.error)}
        </div>
      )}
      {state.success && (
        <div className="nv-settings-alert nv-settings-alert--success" role="status">
          {show(state.success)}
        </div>
      )}
      <input ref={fileInput} type="file" accept="application/json,.json" hidden onChange={chooseFile} data-testid="backup-file" />

      {state.phase === 'idle' && (
        <div className="nv-settings-row-buttons">
          <Button variant="secondary" onClick={() => flow.startExport()}>
            <Download aria-hidden size={16} />
            {t('exportBackupBtn')}
          </Button>
          <Button variant="secondary" onClick={() => fileInput.current?.click()}>
            <Upload aria-hidden size={16} />
            {t('restoreBackupBtn')}
          </Button>
        </div>
      )}

      {state.phase !== 'idle' && (
        <div className="nv-settings-stack">
          {state.phase === 'restore' && (
            <div className="nv-settings-backup-pick">
              <KeyRound aria-hidden size={16} />
              <span>{t('backupPickFile')}</span>
            </div>
          )}
          <label>
            <span className={fieldLabelClass}>{t('backupPasswordLabel')}</span>
            <input ref={passwordInput} className={fieldInputClass} type="password" dir="ltr" placeholder="••••••••"
              name="backupPassword" value={state.password} onChange={(e) => flow.setPassword(e.target.value)} />
            {state.phase === 'export' && <small className="nv-settings-note">{t('backupPasswordHint')}</small>}
          </label>
          <div className="nv-settings-row-buttons">
            <Button variant="ghost" onClick={() => flow.cancel()} disabled={state.busy}>
              {t('backupCancel')}
            </Button>
            {state.phase === 'export' ? (
              <Button variant="primary" disabled={!flow.canExport} onClick={() => void flow.confirmExport()} data-testid="confirm-export">
                {state.busy ? busyLabel : t('backupConfirmExport')}
              </Button>
            ) : (
              <Button variant="primary" disabled={!flow.canRestore} onClick={() => void flow.confirmRestore()} data-testid="confirm-restore">
                {state.busy ? busyLabel : t('backupConfirmRestore')}
              </Button>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
