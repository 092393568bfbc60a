// The object the desktop shell injects into the page before any script runs.
export interface NativeHost {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void>;
  frameUrl(after: number | bigint | string): string;
  /** The WebSocket that moves file chunks as raw bytes; empty or absent when there is none. */
  chunkSocketUrl?(): string;
}

declare global {
  interface Window {
    __NUVOK_HOST__?: NativeHost;
  }
}

export function nativeHost(): NativeHost | undefined {
  return typeof window !== 'undefined' ? window.__NUVOK_HOST__ : undefined;
}
