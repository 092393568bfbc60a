import { RootView as HeadlessGate } from '../../platform/headless';
import { MainApp } from './MainApp';

/** The main screen, behind the headless host's sign-in gate when the page is served by one. */
export function RootView() {
  return (
    <HeadlessGate>
      <MainApp />
    </HeadlessGate>
  );
}
