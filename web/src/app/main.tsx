// The theme comes first so that every component's own rules follow it.
import '../shared/theme/fonts.css';
import '../shared/theme/tokens.css';
import '../shared/theme/base.css';
import { MotionConfig } from 'motion/react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nProvider } from '../shared/i18n';
import { ConfirmProvider } from '../shared/kit';
import { beforeFirstScreen, composePage } from './composition';
import { PageProvider } from './pageContext';
import { RootView } from './shell/RootView';
import { settleStartupTasks, silenceConsole } from './shell/startPage';

async function startPage(): Promise<void> {
  silenceConsole();
  const page = composePage();
  await settleStartupTasks(beforeFirstScreen(page));
  const root = document.getElementById('root');
  if (!root) throw new Error('missing #root');
  createRoot(root).render(
    <StrictMode>
      <MotionConfig reducedMotion="user">
        <I18nProvider>
          <ConfirmProvider>
            <PageProvider page={page}>
              <RootView />
            </PageProvider>
          </ConfirmProvider>
        </I18nProvider>
      </MotionConfig>
    </StrictMode>,
  );
}

void startPage();
