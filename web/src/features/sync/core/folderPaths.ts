/** Backslashes become "/" and trailing separators go; letter case stays. */
export function normalizeFolderPath(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}
