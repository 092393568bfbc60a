// Names of the files the sharing screens make.

const EXTENSIONS: Readonly<Record<string, string>> = {
  'image/jpeg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/svg+xml': 'svg',
  'image/bmp': 'bmp',
  'image/avif': 'avif',
};

export function imageExtensionForMime(mime: string): string {
  return EXTENSIONS[mime] ?? 'png';
}

const two = (n: number) => String(n).padStart(2, '0');

/** "nuvok-" and the UTC time as 14 digits, then the extension of the image type. */
export function savedImageName(now: number, mime: string): string {
  const d = new Date(now);
  const stamp =
    String(d.getUTCFullYear()).padStart(4, '0') +
    two(d.getUTCMonth() + 1) +
    two(d.getUTCDate()) +
    two(d.getUTCHours()) +
    two(d.getUTCMinutes()) +
    two(d.getUTCSeconds());
  return `nuvok-${stamp}.${imageExtensionForMime(mime)}`;
}

/** "screenshot-" and the UTC time to the second, ":" and "." written as "-". */
export function screenshotFileName(now: number): string {
  return `screenshot-${new Date(now).toISOString().replace(/[:.]/g, '-').slice(0, 19)}.png`;
}
