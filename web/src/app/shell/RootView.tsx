import { HeadlessGate } from '../../features/hostGate';
import { usePage } from '../pageContext';
import { MainApp } from './MainApp';

/** The main screen, behind the headless host's sign-in gate when the page is served by one. */
export function RootView() {
  const { headless } = usePage();
  return (
    <HeadlessGate host={headless}>
      <MainApp />
    </HeadlessGate>
  );
}
