// What the views read: the view state and the listeners told of each change.
import type { RemoteViewState } from './types';

export class ViewStore {
  private listeners = new Set<() => void>();
  private view: RemoteViewState = {
    viewerOpen: false,
    status: 'disconnected',
    viewerDeviceName: '',
    remoteStream: null,
    inputChannel: null,
    peerConnection: null,
    viewerOptions: { autoFullscreen: false, enableAudio: true },
    clipboardEnabled: true,
    quality: 'medium',
    pinPrompt: null,
    approval: null,
    banner: null,
  };

  get state(): RemoteViewState {
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  update(patch: Partial<RemoteViewState>): void {
    this.view = { ...this.view, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}
