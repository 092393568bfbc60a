export {
  isHeadlessHost,
  detectHeadlessHost,
  getHostToken,
  setHostToken,
  onHostUnauthorized,
  fetchHostFolderFiles,
  forceHostSync,
  reconnectHostSocket,
  buildDaemonBridge,
  hostApi,
} from './headlessHost';
export { storedHostInfo } from './detect';
export { DaemonGate, RootView } from '../../features/hostGate/DaemonGate';
export { DaemonSetupForm, DaemonLoginForm } from '../../features/hostGate/DaemonForms';
export type { HostInfo } from './hostApi';
export { beforeFirstScreen } from './beforeFirstScreen';
