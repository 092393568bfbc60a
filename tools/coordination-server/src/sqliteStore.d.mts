import type { CoordinationStore } from './app.mjs';
export const DATABASE_FILE: string;
export function openSqliteStore(dir: string, config: Record<string, unknown>): Promise<CoordinationStore & { file: string }>;
export function backupDatabase(dir: string, destination: string): Promise<void>;
