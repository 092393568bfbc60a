// The home folder as a sync folder, chosen through the screens: the program's
// own settings (with the device key), the page's storage, the webview's
// profile and the caches all live inside it, and none of them reaches the
// peer. At rest nothing is listed anew, nothing is transferred and no download
// is abandoned; the CPU both programs use meanwhile is printed.
import { describe, expect, it } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { pairedDesktops } from './harness/pairedDesktops';
import { sleep, until } from './harness/processes.mjs';
import { userFiles, userTexts } from './harness/folderFiles';
import { press } from './harness/press';
import { acceptFolder, openDeviceFolders, proposeFolder } from './harness/screens';
import { saveScreenshot } from './harness/screenshots.mjs';
import { treeCpu } from '../../bench/sync/processFigures';

const REST_MS = 60_000;
/** Where the program keeps its own files below a test home (the XDG folders and Qt's own place for the webview). */
const OWN_FOLDERS = ['.config/app.nuvok.desktop', '.local/share/app.nuvok.desktop', '.cache/app.nuvok.desktop', '.local/share/Nu-Vok', 'run/app.nuvok.desktop'];

/** Every user file below `folder` with its size and modification time, by relative path. */
const filesWithTimes = (folder: string) =>
  userFiles(folder, (file) => {
    const st = fs.statSync(file);
    return `${st.size} ${st.mtimeMs}`;
  });

const countOf = (texts: string[], part: string) => texts.filter((t) => t.includes(part)).length;

describe.skipIf(process.env.NUVOK_IN_NETNS !== '1')('the home folder as a sync folder', () => {
  const programs = pairedDesktops();

  it('sends the user’s files and none of the program’s own, and stays quiet at rest', async () => {
    const [a, b] = await programs.start('home', ['Alpha', 'Beta']);
    fs.writeFileSync(path.join(a.device.home, 'notes.txt'), 'my notes');
    fs.mkdirSync(path.join(a.device.home, 'Documents'), { recursive: true });
    fs.writeFileSync(path.join(a.device.home, 'Documents', 'report.txt'), 'the report');
    // The program has written its own files by now: the device key among them.
    expect(fs.existsSync(path.join(a.device.home, '.config/app.nuvok.desktop/device.key'))).toBe(true);

    // Alpha shares its whole home; Beta keeps it in a folder of its own.
    const inBeta = path.join(b.device.home, 'FromAlpha');
    await proposeFolder(a.page, b.id, 'Home', a.device.home);
    await acceptFolder(b.page, a.id, 'Home', inBeta);
    await until(
      () => fs.existsSync(path.join(inBeta, 'Documents', 'report.txt')) && fs.existsSync(path.join(inBeta, 'notes.txt')),
      120_000,
      'the user’s files at Beta',
    );
    // Long enough for anything else Alpha announced to arrive.
    await sleep(20_000);
    const arrived = Object.keys(userTexts(inBeta));
    expect(arrived.filter((rel) => OWN_FOLDERS.some((own) => rel === own || rel.startsWith(`${own}/`)))).toEqual([]);
    expect(arrived.filter((rel) => path.basename(rel) === 'device.key')).toEqual([]);
    expect(arrived).toEqual(expect.arrayContaining(['Documents/report.txt', 'notes.txt']));

    // At rest: the webview keeps writing its profile inside Alpha's home.
    const stderrBefore = a.app.stderr.length;
    const before = filesWithTimes(inBeta);
    const cpuBefore = [treeCpu(a.app.proc.pid!), treeCpu(b.app.proc.pid!)];
    await sleep(REST_MS);
    const cpu = [treeCpu(a.app.proc.pid!) - cpuBefore[0], treeCpu(b.app.proc.pid!) - cpuBefore[1]];
    console.log(`at rest with the home folder shared: Alpha ${((cpu[0] * 60_000) / REST_MS).toFixed(2)} CPU s a minute, Beta ${((cpu[1] * 60_000) / REST_MS).toFixed(2)}`);
    const hashedAtRest = a.app.stderr
      .slice(stderrBefore)
      .split('\n')
      .filter((l) => l.startsWith('[nuvok] get_files: hashed'));
    expect(hashedAtRest).toEqual([]);
    expect(filesWithTimes(inBeta)).toEqual(before);
    const problems = [...a.page.problems, ...b.page.problems] as string[];
    expect(countOf(problems, 'abandoning download')).toBe(0);
    expect(countOf(problems, 'download stalled')).toBe(0);

    // Alpha's folder settings say that the program's own folders inside it are not synced, in both languages.
    const note = async (lang: 'en' | 'ar') => {
      await a.page.evaluate(`localStorage.setItem('nuvok.lang', '${lang}'); location.reload(); true`);
      await sleep(500);
      await a.page.waitFor("document.readyState === 'complete' && !!document.querySelector('.nv-main-screen')", 30_000);
      await openDeviceFolders(a.page, b.id);
      await press(a.page, "document.querySelectorAll('.nv-folder-tabs [role=tab]')[1]", 'the Settings tab');
      await a.page.waitFor("!!document.querySelector('[data-note=own-data]')", 15_000);
      saveScreenshot(`home-folder-settings-${lang}-Alpha`, await a.page.screenshot());
      return a.page.evaluate("document.querySelector('[data-note=own-data]').textContent");
    };
    expect(await note('en')).toBe("Nu-Vok's own settings, storage and caches inside this folder are never synced.");
    expect(await note('ar')).toContain('Nu-Vok');
    for (const side of programs.desktops) expect((side.page.problems as string[]).filter((p) => p.startsWith('exception'))).toEqual([]);
  }, 420_000);
});
