// The headless host's sign-in gate in front of the main screen.
export { DaemonGate, RootView as HeadlessGate, type DaemonGateProps } from './DaemonGate';
