import { useEffect, useState, type ReactNode } from 'react';
import { Loader2 } from 'lucide-react';
import { Button } from '../../shared/kit/Button';
import './DaemonGate.css';
import { DaemonLoginForm, DaemonSetupForm } from './DaemonForms';
import { loadGateState, type GateState } from './gateFlow';
import type { HeadlessHost } from '../../platform/headless/headlessHost';
import type { HostApi } from '../../platform/headless/hostApi';
import { INFO_PATH } from '../../platform/headless/hostApi';
import { GATE_TEXTS } from './texts';

export interface DaemonGateProps {
  onAuthenticated(): void;
  api: HostApi;
  /** Reconnects the change socket after a sign-in. */
  reconnect: () => void;
  reload?: () => void;
}

/** Before the main screen on the headless host: set up the control-panel password once, or sign in. */
export function DaemonGate({ onAuthenticated, api, reconnect, reload }: DaemonGateProps) {
  const [state, setState] = useState<GateState>({ phase: 'probing' });

  useEffect(() => {
    let live = true;
    void loadGateState(api).then((next) => live && setState(next));
    return () => {
      live = false;
    };
  }, [api]);

  const passed = (token: string) => {
    api.setToken(token);
    reconnect();
    onAuthenticated();
  };

  if (state.phase === 'probing') {
    return (
      <div className="daemon-gate" data-testid="daemon-probing">
        <Loader2 aria-hidden className="nv-spin" /> {GATE_TEXTS.connecting}
      </div>
    );
  }
  if (state.phase === 'unreachable') {
    return (
      <div className="daemon-gate" data-testid="daemon-unreachable">
        <div className="daemon-gate__card">
          <h1>{GATE_TEXTS.unreachableTitle}</h1>
          <p>
            {GATE_TEXTS.unreachableBefore}
            <code>{INFO_PATH}</code>
            {GATE_TEXTS.unreachableAfter}
          </p>
          <pre>{state.error}</pre>
          <Button variant="secondary" onClick={() => (reload ?? (() => window.location.reload()))()}>
            {GATE_TEXTS.retry}
          </Button>
        </div>
      </div>
    );
  }
  const Form = state.phase === 'login' ? DaemonLoginForm : DaemonSetupForm;
  return (
    <div className="daemon-gate">
      <Form info={state.info} api={api} onSuccess={passed} />
    </div>
  );
}

export interface RootViewProps {
  /** This page's headless-host client. */
  host: HeadlessHost;
  /** The main screen. */
  children: ReactNode;
}

/** Shows the gate while the page runs against the headless host without a host session. */
export function RootView({ host, children }: RootViewProps) {
  const [headless] = useState(() => host.isHeadless());
  const [authenticated, setAuthenticated] = useState(() => !headless || Boolean(host.api.getToken()));

  useEffect(() => {
    if (!headless) return undefined;
    return host.api.onUnauthorized(() => setAuthenticated(false));
  }, [headless, host]);

  if (headless && !authenticated) {
    return <DaemonGate api={host.api} reconnect={() => host.socket.reconnect()} onAuthenticated={() => setAuthenticated(true)} />;
  }
  return <>{children}</>;
}
