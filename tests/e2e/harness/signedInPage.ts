// A program's page pointed at a coordination server with an account's token, a
// device name and English, reloaded onto its main screen.
import { sleep } from './processes.mjs';
import { identityFromSecret } from '../../../web/src/services/identity/identity';

interface PageLike {
  evaluate(expression: string): Promise<unknown>;
  waitFor(expression: string, timeoutMs?: number): Promise<unknown>;
}

/** Answers the device id of the program behind the page. */
export async function signedInPage(page: PageLike, serverUrl: string, token: string, name: string): Promise<string> {
  const q = JSON.stringify;
  await page.evaluate(`(() => {
    localStorage.setItem('nuvok.serverUrl', ${q(serverUrl)});
    localStorage.setItem('nuvok.token', ${q(token)});
    localStorage.setItem('nuvok.deviceName', ${q(name)});
    localStorage.setItem('nuvok.lang', 'en');
    location.reload();
    return true;
  })()`);
  await sleep(500);
  await page.waitFor(`document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')`, 30_000);
  const secret = (await page.waitFor(`localStorage.getItem('nuvok.identity.sk')`)) as string;
  return identityFromSecret(secret).deviceId;
}
