// Page script for browser tests: the gate in front of a stand-in main screen,
// with the headless bridge reachable from the test.
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../../../shared/i18n/I18nProvider';
import type { FolderChange } from '../../../platform/hostBridge';
import { RootView } from '../DaemonGate';
import { createHeadlessHost } from '../../../platform/headless/headlessHost';

const host = createHeadlessHost();
const bridge = host.bridge();
const changes: FolderChange[] = [];
bridge.onFolderChange((change) => changes.push(change));
(window as unknown as { __gate: unknown }).__gate = { bridge, changes };

createRoot(document.getElementById('root')!).render(
  <I18nProvider>
    <RootView host={host}>
      <main data-testid="main-screen">main</main>
    </RootView>
  </I18nProvider>,
);
