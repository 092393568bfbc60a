import type { HostInfo } from './hostApi';

export const DETECTED_KEY = 'nuvok.daemon.detected';
export const INFO_KEY = 'nuvok.daemon.info';
const MARKER = 'meta[name="nuvok-daemon"]';

export interface DetectEnv {
  /** The page's document and session storage; absent outside a browser window. */
  document?: Pick<Document, 'querySelector'>;
  session?: Pick<Storage, 'getItem' | 'setItem'>;
  /** The desktop shell's page-side object is present. */
  isDesktop: boolean;
  fetchInfo(): Promise<Response>;
}

function read(session: DetectEnv['session'], key: string): string | null {
  try {
    return session?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The page is served by the headless host: the marker, or this tab's probe found it. */
export function isHeadlessIn(env: Pick<DetectEnv, 'document' | 'session'>): boolean {
  try {
    if (env.document?.querySelector(MARKER)) return true;
  } catch {
    // no document
  }
  return read(env.session, DETECTED_KEY) === '1';
}

const isInfo = (value: unknown): value is HostInfo =>
  !!value && typeof value === 'object' && typeof (value as HostInfo).deviceId === 'string' && typeof (value as HostInfo).version === 'string';

/** The start-up probe: once per tab session, remembered in session storage. */
export async function detectIn(env: DetectEnv): Promise<boolean> {
  if (!env.document || env.isDesktop) return false;
  const known = read(env.session, DETECTED_KEY);
  if (known === '1') return true;
  if (known === '0') return false;
  const remember = (flag: '0' | '1', info?: string) => {
    try {
      env.session?.setItem(DETECTED_KEY, flag);
      if (info !== undefined) env.session?.setItem(INFO_KEY, info);
    } catch {
      // storage refused: probe again next time
    }
  };
  try {
    const res = await env.fetchInfo();
    if (!res.ok) {
      remember('0');
      return false;
    }
    const text = await res.text();
    const info = JSON.parse(text) as unknown;
    if (!isInfo(info)) {
      remember('0');
      return false;
    }
    remember('1', text);
    return true;
  } catch {
    remember('0');
    return false;
  }
}

/** The host's info record as the probe stored it, or null. */
export function storedHostInfo(session: DetectEnv['session']): HostInfo | null {
  try {
    const info = JSON.parse(read(session, INFO_KEY) ?? 'null') as unknown;
    return isInfo(info) ? info : null;
  } catch {
    return null;
  }
}
