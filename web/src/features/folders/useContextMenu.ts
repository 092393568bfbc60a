// The main screen's two hooks for the file manager's send-to entries.
import { useEffect, useMemo, useState } from 'react';
import type { HostBridge } from '../../platform/hostBridge';
import { useI18n } from '../../shared/i18n';
import type { Clock } from '../../shared/lib/clock';
import { CONTEXT_MENU_ENABLED_EVENT, isContextMenuEnabled } from '../../shared/lib/contextMenuSetting';
import type { KeyValueStorage } from '../../shared/lib/storage';
import { ContextMenuDropGatherer, localPathOfFolder } from './core/contextMenuDrops';
import { ContextMenuSync } from './core/contextMenuTargets';
import type { PairedDeviceView } from './core/types';

export function useContextMenuEnabled(storage: KeyValueStorage): boolean {
  const [enabled, setEnabled] = useState(() => isContextMenuEnabled(storage));
  useEffect(() => {
    const read = () => setEnabled(isContextMenuEnabled(storage));
    window.addEventListener(CONTEXT_MENU_ENABLED_EVENT, read);
    return () => window.removeEventListener(CONTEXT_MENU_ENABLED_EVENT, read);
  }, [storage]);
  return enabled;
}

/** Registers the send-to targets with the desktop host whenever they change. */
export function useContextMenuSync(bridge: HostBridge | null, devices: readonly PairedDeviceView[], enabled: boolean, storage: KeyValueStorage): void {
  // Only the desktop host has file-manager entries; the other hosts answer without doing anything.
  const sync = useMemo(() => new ContextMenuSync(bridge?.isDesktop ? bridge : null, storage, (...args) => console.warn(...args)), [bridge, storage]);
  useEffect(() => {
    void sync.update(devices, enabled);
  }, [sync, devices, enabled]);
}

/** Sums sends from the file manager into one notice and tells the engine which folder changed. */
export function useContextMenuDrops(options: {
  bridge: HostBridge | null;
  devices: readonly PairedDeviceView[];
  clock: Clock;
  headless: boolean;
  notifyFolderChanged(path: string): void;
  toast(text: string): void;
}): void {
  const { t } = useI18n();
  const { bridge, clock, headless, toast } = options;
  const latest = useMemo(() => ({ devices: options.devices, notify: options.notifyFolderChanged }), []);
  latest.devices = options.devices;
  latest.notify = options.notifyFolderChanged;
  useEffect(() => {
    if (!bridge?.onContextMenuDrop) return;
    const gatherer = new ContextMenuDropGatherer({
      clock,
      localPathOf: (id) => localPathOfFolder(latest.devices, id),
      notifyFolderChanged: (path) => latest.notify(path),
      isHeadless: () => headless,
      show: (s) =>
        toast(
          s.kind === 'partial'
            ? t('toastContextMenuDropPartial', { count: s.count, failed: s.failed })
            : s.kind === 'failed'
              ? t('toastContextMenuDropFailed', { count: s.count })
              : t('toastContextMenuDrop', { count: s.count }),
        ),
    });
    const stop = bridge.onContextMenuDrop((drop) => gatherer.onDrop(drop));
    return () => {
      stop();
      gatherer.dispose();
    };
  }, [bridge, clock, headless, toast, t, latest]);
}
