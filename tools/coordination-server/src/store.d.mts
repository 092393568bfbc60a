import type { CoordinationStore } from './app.mjs';
export function createStore(): CoordinationStore;
export function resetStore(store: CoordinationStore): void;
