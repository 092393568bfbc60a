import { MainApp } from './MainApp';

/** Chooses what the page shows; served by the headless host, its gate comes first. */
export function RootView() {
  return <MainApp />;
}
