// What the web bridges take from the page, injected so tests can pass fakes.

export interface BridgeTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface BridgeLog {
  debug(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export const pageTimers: BridgeTimers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

/** Console texts of one bridge: "[nuvok] browser bridge: ..." or "[nuvok] mobile bridge: ...". */
export interface BridgeTexts {
  prefix: string;
}

export const bridgeText = (texts: BridgeTexts, what: string): string => `${texts.prefix}: ${what}`;
