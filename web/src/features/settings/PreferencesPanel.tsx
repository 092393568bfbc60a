import clsx from 'clsx';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useI18n, type Lang } from '../../shared/i18n';
import { SegmentedControl, Switch } from '../../shared/kit';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { hotkeyFromPress } from './core/hotkey';
import { Preferences, shownPreferences, type PreferencesBridge } from './core/preferences';

function PreferenceRow({ label, description, children }: { label: string; description: string; children: ReactNode }) {
  return (
    <div className="nv-settings-pref">
      <div className="nv-settings-pref-text">
        <div className="nv-settings-pref-label">{label}</div>
        <div className="nv-settings-note">{description}</div>
      </div>
      <div className="nv-settings-pref-control">{children}</div>
    </div>
  );
}

/** Takes the next key press anywhere in the window, before every other handler. */
function useHotkeyRecording(recording: boolean, onPress: (event: KeyboardEvent) => void) {
  useEffect(() => {
    if (!recording) return;
    const listener = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      onPress(event);
    };
    window.addEventListener('keydown', listener, true);
    return () => window.removeEventListener('keydown', listener, true);
  }, [recording, onPress]);
}

export function PreferencesPanel({ bridge, storage }: { bridge: PreferencesBridge | null; storage: KeyValueStorage }) {
  const { t, lang, setLang } = useI18n();
  const prefs = useMemo(
    () =>
      new Preferences({
        bridge,
        storage,
        announce: (name) => window.dispatchEvent(new Event(name)),
        log: (...args) => console.error(...args),
      }),
    [bridge, storage],
  );
  const shown = shownPreferences(bridge);
  const [values, setValues] = useState(() => prefs.read());
  const [runOnStartup, setRunOnStartup] = useState<boolean | null>(null);
  const [recording, setRecording] = useState(false);

  useEffect(() => {
    let live = true;
    void prefs.open().then((state) => {
      if (live) setRunOnStartup(state);
    });
    return () => {
      live = false;
    };
  }, [prefs]);

  const onPress = useMemo(
    () => (event: KeyboardEvent) => {
      const hotkey = prefs.applyHotkey(hotkeyFromPress(event));
      if (hotkey === null) return;
      setValues((v) => ({ ...v, screenshotHotkey: hotkey }));
      setRecording(false);
    },
    [prefs],
  );
  useHotkeyRecording(recording, onPress);

  const toggleStartup = async () => {
    if (runOnStartup === null || !bridge?.setRunOnStartup) return;
    setRunOnStartup(await prefs.setRunOnStartup(!runOnStartup));
  };

  return (
    <div className="nv-settings-stack">
      <PreferenceRow label={t('languageLabel')} description={t('languageDesc')}>
        <SegmentedControl<Lang>
          className="nv-settings-lang"
          options={[
            { value: 'ar', label: 'العربية' },
            { value: 'en', label: 'English' },
          ]}
          value={lang}
          onChange={setLang}
        />
      </PreferenceRow>
      {shown.runOnStartup && (
        <PreferenceRow label={t('runOnStartupLabel')} description={t('runOnStartupDesc')}>
          <Switch label={t('runOnStartupLabel')} on={runOnStartup === true} disabled={runOnStartup === null} onChange={() => void toggleStartup()} />
        </PreferenceRow>
      )}
      {shown.popupOnActivity && (
        <PreferenceRow label={t('popupOnActivityLabel')} description={t('popupOnActivityDesc')}>
          <Switch
            label={t('popupOnActivityLabel')}
            on={values.popupOnActivity}
            onChange={(on) => {
              prefs.setPopupOnActivity(on);
              setValues((v) => ({ ...v, popupOnActivity: on }));
            }}
          />
        </PreferenceRow>
      )}
      {shown.taskbarBadge && (
        <PreferenceRow label={t('taskbarBadgeLabel')} description={t('taskbarBadgeDesc')}>
          <Switch
            label={t('taskbarBadgeLabel')}
            on={values.taskbarBadge}
            onChange={(on) => {
              prefs.setTaskbarBadge(on);
              setValues((v) => ({ ...v, taskbarBadge: on }));
            }}
          />
        </PreferenceRow>
      )}
      {shown.contextMenu && (
        <PreferenceRow label={t('ctxMenuLabel')} description={t('ctxMenuHint')}>
          <Switch
            label={t('ctxMenuLabel')}
            on={values.contextMenu}
            onChange={(on) => {
              prefs.setContextMenu(on);
              setValues((v) => ({ ...v, contextMenu: on }));
            }}
          />
        </PreferenceRow>
      )}
      {shown.screenshotHotkey && (
        <PreferenceRow label={t('screenshotHotkeyLabel')} description={t('screenshotHotkeyDesc')}>
          <button
            type="button"
            data-testid="hotkey-button"
            className={clsx('nv-settings-hotkey', !values.screenshotHotkey && !recording && 'nv-settings-hotkey--empty')}
            disabled={recording}
            onClick={() => setRecording(true)}
          >
            {recording ? t('screenshotHotkeyRecording') : values.screenshotHotkey ? <span dir="ltr">{values.screenshotHotkey}</span> : t('screenshotHotkeySet')}
          </button>
        </PreferenceRow>
      )}
    </div>
  );
}
