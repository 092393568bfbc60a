import type { CoordinationStore } from './app.mjs';
export function createStore(): CoordinationStore;
export function resetStore(store: CoordinationStore): Promise<void>;
export class StoreError extends Error {}
export class StoreConflict extends Error {}
