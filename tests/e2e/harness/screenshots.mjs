// Screenshots a run saves of the screens it drove, one PNG per screen and
// language, for a person to look at afterwards (tests/e2e/screenshots/).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const screenshotDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../screenshots');

/** Saves base64 PNG data (a CDP session's or a page's screenshot) as `<name>.png`; answers the path. */
export function saveScreenshot(name, pngBase64OrBuffer) {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name.replace(/[^\w.-]+/g, '-')}.png`);
  const bytes = typeof pngBase64OrBuffer === 'string' ? Buffer.from(pngBase64OrBuffer, 'base64') : pngBase64OrBuffer;
  fs.writeFileSync(file, bytes);
  return file;
}
