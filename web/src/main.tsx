// The theme comes first so that every component's own rules follow it.
import './ui/theme/fonts.css';
import './ui/theme/tokens.css';
import './ui/theme/base.css';
import { MotionConfig } from 'motion/react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { detectHeadlessHost } from './host/headless';
import { bootstrapDeviceKey } from './host/identity';
import { I18nProvider } from './i18n';
import { ConfirmProvider } from './ui/kit';
import { RootView } from './ui/frame/RootView';
import { settleStartupTasks, silenceConsole } from './ui/frame/startPage';

async function startPage(): Promise<void> {
  silenceConsole();
  await settleStartupTasks([() => detectHeadlessHost(), () => bootstrapDeviceKey()]);
  const root = document.getElementById('root');
  if (!root) throw new Error('missing #root');
  createRoot(root).render(
    <StrictMode>
      <MotionConfig reducedMotion="user">
        <I18nProvider>
          <ConfirmProvider>
            <RootView />
          </ConfirmProvider>
        </I18nProvider>
      </MotionConfig>
    </StrictMode>,
  );
}

void startPage();
