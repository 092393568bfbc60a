// The settings, About and update dialogs of the main screen, with what they
// need from the composed page: the session's account, name and actions, the
// identity backup, the update check and the server's product information.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import {
  SettingsDialog,
  takeLoginParam,
  type BackupActions,
  type SessionActions,
  type SignedInAccount,
} from '../../features/settings';
import { AboutDialog, cachedAboutInfo, installUpdate, loadAboutInfo, UpdateDialog, UpdateFlow, updatePlatform } from '../../features/updates';
import {
  applyIdentityBackup,
  exportIdentityBackup,
  readIdentityBackup,
  type BackupPayload,
} from '../../services/identity';
import { fetchAbout, fetchAboutRevision, fetchReleaseCheck, serverBaseUrl } from '../../services/server';
import { appVersion } from '../../shared/lib/appVersion';
import { screenshotHotkeyAtStart } from '../../shared/lib/desktopPrefs';
import { downloadText } from '../../shared/lib/download';
import { consoleLogger } from '../../shared/lib/logger';
import { pageStorage } from '../../shared/lib/storage';
import { usePage } from '../pageContext';

export interface SettingsAndUpdatesProps {
  /** Which frame dialog is open. */
  dialog: string | null;
  onClose(): void;
  /** Opens the settings dialog (the sign-in address asks for it). */
  onOpenSettings(): void;
  deviceId: string | null;
  /** The session's account as it holds it now; null when signed out. */
  account: SignedInAccount | null;
  /** The session's device name (the default one when none is stored). */
  deviceName: string;
  /** Sign-in, sign-out and rename, all through the session. */
  session: SessionActions;
  /** The remote-control settings, shown in their tab. */
  remoteSettings?: ReactNode;
}

export function SettingsAndUpdates(props: SettingsAndUpdatesProps) {
  const page = usePage();
  const storage = useMemo(() => pageStorage(), []);
  const isHeadless = page.headless.isHeadless();

  const backup = useMemo<BackupActions<BackupPayload>>(
    () => ({
      exportBackup: (password, deviceName) =>
        exportIdentityBackup(password, deviceName, {
          ...page.identity,
          subtle: crypto.subtle,
          now: () => new Date(),
          download: (name, text) => downloadText(name, text),
          api: page.api,
        }),
      readBackup: (text, password) => readIdentityBackup(text, password),
      applyBackup: (payload) => applyIdentityBackup(payload, page.identity),
      reload: () => window.location.reload(),
    }),
    [page],
  );

  const updates = useMemo(
    () =>
      new UpdateFlow({
        platform: updatePlatform({ isHeadless, isDesktop: Boolean(page.bridge?.isDesktop), userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent }),
        version: appVersion(),
        isHeadless,
        serverBase: () => serverBaseUrl(),
        fetchCheck: (platform, version) => fetchReleaseCheck(platform, version),
        install: (release, onProgress) => installUpdate(release, { bridge: page.bridge, serverBase: serverBaseUrl() }, onProgress),
        setTimeout: (fn, ms) => setTimeout(fn, ms),
        clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      }),
    [page, isHeadless],
  );
  useEffect(() => {
    updates.start();
    return () => updates.stop();
  }, [updates]);

  const [about, setAbout] = useState(() => cachedAboutInfo(storage));
  useEffect(() => {
    let live = true;
    void loadAboutInfo({ storage, fetchRevision: () => fetchAboutRevision(), fetchAbout: () => fetchAbout() }).then((info) => {
      if (live && info) setAbout(info);
    });
    return () => {
      live = false;
    };
  }, [storage]);

  const { onOpenSettings } = props;
  useEffect(() => {
    const { open, cleaned } = takeLoginParam(window.location.href);
    if (!open) return;
    window.history.replaceState(window.history.state, '', cleaned);
    onOpenSettings();
  }, [onOpenSettings]);

  // With the key absent (first start, or cleared since the last one) the default is stored again.
  useEffect(() => {
    const bridge = page.bridge;
    if (!bridge?.registerScreenshotHotkey) return;
    const hotkey = screenshotHotkeyAtStart(storage);
    if (hotkey) bridge.registerScreenshotHotkey(hotkey).catch((error) => consoleLogger.warn('[nuvok] Failed to register initial screenshot hotkey', error));
  }, [page, storage]);

  return (
    <>
      <SettingsDialog
        open={props.dialog === 'settings'}
        onClose={props.onClose}
        account={props.account}
        session={props.session}
        // The session has kept the account and said so; the dialog only closes.
        onSignedIn={props.onClose}
        deviceId={props.deviceId ?? ''}
        deviceName={props.deviceName}
        backup={backup as BackupActions}
        bridge={page.bridge}
        storage={storage}
        remoteSettings={props.remoteSettings}
      />
      <AboutDialog open={props.dialog === 'about'} onClose={props.onClose} info={about} version={appVersion()} />
      <UpdateDialog flow={updates} isHeadless={isHeadless} serverBase={() => serverBaseUrl()} />
    </>
  );
}
