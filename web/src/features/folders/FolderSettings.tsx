import { Settings2 } from 'lucide-react';
import { useEffect, useId, useMemo, useState, useSyncExternalStore } from 'react';
import { useI18n } from '../../shared/i18n';
import { KEPT_VERSION_DAYS } from '../../shared/lib/keptVersions';
import { Button, SegmentedControl, fieldInputClass, fieldLabelClass } from '../../shared/kit';
import type { AutoDeleteChoice, TrashChoice } from './core/retentionChoices';
import { FolderSettingsForm } from './core/settingsForm';
import type { FolderSettingsRecord, SharedFolderView, SyncMode } from './core/types';
import { PATH_PLACEHOLDER } from './pathPlaceholder';
import { useFolderEnv } from './folderEnv';
import { SettingsSection } from './SettingsSection';

export interface FolderSettingsProps {
  folder: SharedFolderView;
  onSave: (settings: FolderSettingsRecord) => Promise<void>;
  onSavedChange: (saved: boolean) => void;
}

const logFailure = (error: unknown) => console.warn('[nuvok] saving folder settings failed', error);

export function FolderSettings({ folder, onSave, onSavedChange }: FolderSettingsProps) {
  const { t } = useI18n();
  const { bridge, clock } = useFolderEnv();
  const ids = { path: useId(), auto: useId(), trash: useId() };
  const saveRef = useMemo(() => ({ current: onSave }), []);
  saveRef.current = onSave;
  const form = useMemo(() => new FolderSettingsForm({ clock, save: (record) => saveRef.current(record) }), [clock, saveRef]);
  useSyncExternalStore(form.subscribe, form.snapshot, form.snapshot);
  useEffect(() => () => form.dispose(), [form]);

  const local = folder.myLocal;
  useEffect(() => {
    form.load(local);
  }, [form, folder.id, local?.mode, local?.localPath, local?.autoDeleteSeconds, local?.trashRetentionDays]);

  useEffect(() => onSavedChange(form.savedVisible), [form.savedVisible, onSavedChange]);

  // Whether the chosen folder holds the program's own folders, which are never synced.
  const [holdsOwnData, setHoldsOwnData] = useState(false);
  useEffect(() => {
    let current = true;
    setHoldsOwnData(false);
    const path = local?.localPath;
    if (path && bridge?.ownDataPaths) {
      bridge.ownDataPaths(path).then(
        (own) => current && setHoldsOwnData(own.length > 0),
        () => {},
      );
    }
    return () => {
      current = false;
    };
  }, [bridge, local?.localPath]);

  const s = form.state;
  // A folder whose location was not chosen here is saved even with the path it already names: choosing it is what binds it.
  const browse = async () => {
    const picked = await bridge?.pickFolder().catch(() => null);
    if (picked) form.pickedPath(picked, folder.localPathRefused === true).catch(logFailure);
  };

  const autoOptions: { value: AutoDeleteChoice; label: string }[] = [
    { value: 'never', label: t('never') },
    { value: 'day', label: t('day') },
    { value: 'week', label: t('week') },
    { value: 'month', label: t('month') },
    { value: 'sixMonths', label: t('sixMonths') },
    { value: 'year', label: t('year') },
  ];
  const trashOptions: { value: TrashChoice; label: string }[] = [
    { value: 'off', label: t('trashOff') },
    { value: 'days7', label: t('trashDays7') },
    { value: 'days30', label: t('trashDays30') },
    { value: 'days90', label: t('trashDays90') },
    { value: 'forever', label: t('trashForever') },
  ];

  return (
    <SettingsSection icon={<Settings2 size={12} />} title={t('folderSectionSettings')}>
      {folder.localPathRefused && (
        <div className="nv-setting-row nv-location-refused" role="alert">
          <p className="nv-setting-desc">{t('folderLocationNotChosen')}</p>
          <Button variant="primary" size="sm" onClick={browse} disabled={!bridge}>
            {t('chooseLocationBtn')}
          </Button>
        </div>
      )}
      <div className="nv-setting-row">
        <span className={fieldLabelClass}>{t('syncModeLabel')}</span>
        <SegmentedControl<SyncMode>
          value={s.mode}
          onChange={(mode) => form.setMode(mode).catch(logFailure)}
          options={[
            { value: 'send_receive', label: t('modeTwoWay') },
            { value: 'send_only', label: t('modeSendOnly') },
            { value: 'receive_only', label: t('modeReceiveOnly') },
          ]}
        />
      </div>
      <div className="nv-setting-row">
        <label className={fieldLabelClass} htmlFor={ids.path}>
          {t('localFolderLabel')}
        </label>
        <div className="nv-path-field">
          <input
            id={ids.path}
            dir="ltr"
            className={`${fieldInputClass} nv-mono`}
            placeholder={PATH_PLACEHOLDER}
            value={s.localPath}
            onChange={(e) => form.typePath(e.target.value)}
            onBlur={() => form.leavePath().catch(logFailure)}
          />
          <Button variant="secondary" size="sm" onClick={browse}>
            {t('browseBtn')}
          </Button>
        </div>
        {holdsOwnData && (
          <p className="nv-setting-desc" data-note="own-data">
            {t('folderOwnDataNote')}
          </p>
        )}
      </div>
      <div className="nv-setting-row">
        <span className={fieldLabelClass}>{t('autoDeleteLabel')}</span>
        <SegmentedControl<AutoDeleteChoice | 'custom'> value={s.autoChoice} onChange={(c) => form.chooseAutoDelete(c).catch(logFailure)} options={autoOptions} />
        <div className="nv-custom-days">
          <label htmlFor={ids.auto}>{t('customDaysLabel')}</label>
          <input
            id={ids.auto}
            type="number"
            step={0.1}
            min={0}
            inputMode="decimal"
            className={fieldInputClass}
            placeholder={t('customDaysPlaceholder')}
            disabled={s.autoChoice === 'never'}
            value={s.autoText}
            onChange={(e) => form.typeAutoDays(e.target.value)}
            onBlur={() => form.leaveAutoDays().catch(logFailure)}
          />
          <span>{t('daysUnit')}</span>
        </div>
        <p className="nv-setting-desc">{t('autoDeleteDesc')}</p>
      </div>
      <div className="nv-setting-row">
        <span className={fieldLabelClass}>{t('trashLabel')}</span>
        <SegmentedControl<TrashChoice> value={s.trashChoice} onChange={(c) => form.chooseTrash(c).catch(logFailure)} options={trashOptions} />
        <div className="nv-custom-days">
          <label htmlFor={ids.trash}>{t('customDaysLabel')}</label>
          <input
            id={ids.trash}
            type="number"
            step={1}
            min={1}
            inputMode="numeric"
            className={fieldInputClass}
            placeholder={t('customDaysPlaceholder')}
            disabled={s.trashChoice === 'off' || s.trashChoice === 'forever'}
            value={s.trashText}
            onChange={(e) => form.typeTrashDays(e.target.value)}
            onBlur={() => form.leaveTrashDays().catch(logFailure)}
          />
          <span>{t('daysUnit')}</span>
        </div>
        <p className="nv-setting-desc">{s.trashChoice === 'off' ? t('trashOffDesc', { days: KEPT_VERSION_DAYS }) : t('trashDesc')}</p>
      </div>
    </SettingsSection>
  );
}
