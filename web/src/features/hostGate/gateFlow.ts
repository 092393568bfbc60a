// What the gate's forms do, apart from drawing them.
import type { TextKey } from '../../shared/i18n/en';
import type { HostApi, HostInfo } from '../../platform/headless/hostApi';

export const MIN_HOST_PASSWORD = 8;

/** A result: the token, or the text to show (a dictionary key or the host's own text). */
export type FormResult = { token: string } | { errorKey: TextKey } | { errorText: string };

export function validateSetup(password: string, confirm: string): TextKey | null {
  if (password.length < MIN_HOST_PASSWORD) return 'daemonSetupErrShort';
  if (password !== confirm) return 'daemonSetupErrMismatch';
  return null;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export async function submitSetup(api: HostApi, password: string, confirm: string, displayName: string): Promise<FormResult> {
  const invalid = validateSetup(password, confirm);
  if (invalid) return { errorKey: invalid };
  const body: Record<string, string> = { password, authMode: 'standalone' };
  const name = displayName.trim();
  if (name) body.displayName = name;
  try {
    const { ok, status, reply } = await api.postOpen('/api/local/setup', body);
    if (ok && typeof reply.token === 'string' && reply.token) return { token: reply.token };
    return { errorText: typeof reply.error === 'string' && reply.error ? reply.error : `HTTP ${status}` };
  } catch (error) {
    return { errorText: message(error) };
  }
}

export async function submitLogin(api: HostApi, password: string): Promise<FormResult> {
  try {
    const { ok, status, reply } = await api.postOpen('/api/local/auth/login', { password });
    if (ok && typeof reply.token === 'string' && reply.token) return { token: reply.token };
    if (typeof reply.error === 'string' && reply.error) return { errorText: reply.error };
    if (status === 401) return { errorKey: 'daemonLoginErrInvalid' };
    return { errorText: `HTTP ${status}` };
  } catch (error) {
    return { errorText: message(error) };
  }
}

/** "host:port · vX" for the sign-in box; a host bound to every interface shows the page's host name. */
export function hostAddressLine(info: HostInfo, pageHostname: string): string {
  const host = info.bindAddress === '0.0.0.0' ? pageHostname : (info.bindAddress ?? '');
  return `${host}:${info.port ?? ''} · v${info.version}`;
}

export type GateState =
  | { phase: 'probing' }
  | { phase: 'unreachable'; error: string }
  | { phase: 'setup' | 'login'; info: HostInfo };

export async function loadGateState(api: HostApi): Promise<GateState> {
  try {
    const info = await api.info();
    return { phase: info.initialized === true ? 'login' : 'setup', info };
  } catch (error) {
    return { phase: 'unreachable', error: message(error) };
  }
}
