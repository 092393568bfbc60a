// Page script for browser tests: the remote-control test page with its screens
// (device cards, viewer, prompts, banner, settings tab) drawn for clicking.
import '../../../shared/theme/tokens.css';
import '../../../shared/theme/base.css';
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider, directionOf, useI18n } from '../../../shared/i18n';
import { RemoteControlSettings } from '../RemoteControlSettings';
import { RemoteDeviceGrid } from '../RemoteDeviceGrid';
import { RemoteOverlays } from '../RemoteOverlays';
import type { KnownDevice, RemoteControl } from '../core/remoteControl';
import type { TrustCalls } from '../core/remoteOptionsForm';
import { installRemoteTestPage } from './remoteTestPage';

installRemoteTestPage({ bridge: null, nativeServices: false });
const testPage = (window as unknown as {
  __remote: { remote: RemoteControl; api: TrustCalls; loadIdentity(): { deviceId: string }; devicesChanged(cb: () => void): () => void; devices(): KnownDevice[] };
}).__remote;

function Screens() {
  const { lang } = useI18n();
  const devices = useSyncExternalStore(testPage.devicesChanged, testPage.devices);
  return (
    <div dir={directionOf(lang)} lang={lang} style={{ display: 'grid', gridTemplateColumns: '1fr 380px', gap: 24, padding: 24, minHeight: '100vh', background: 'var(--neutral-50)' }}>
      <section>
        <RemoteDeviceGrid devices={devices} remote={testPage.remote} ownDeviceId={testPage.loadIdentity().deviceId} api={testPage.api} storage={localStorage} />
      </section>
      <aside style={{ background: '#fff', border: '1px solid var(--neutral-200)', borderRadius: 12, padding: 16 }}>
        <RemoteControlSettings storage={localStorage} />
      </aside>
      <RemoteOverlays remote={testPage.remote} bridge={null} devices={devices} />
    </div>
  );
}

const root = document.createElement('div');
document.body.appendChild(root);
createRoot(root).render(
  <I18nProvider>
    <Screens />
  </I18nProvider>,
);
