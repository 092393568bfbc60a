// What saving the index of a folder of 100,000 files costs the page's one
// thread after one committed download: before the index records, every save
// serialised the whole index for web storage (which past some 20,000 files
// refused it); now a save hands the one changed entry to the records.
import { bench, describe } from 'vitest';
import { FakeClock } from '../../../shared/testing/fakeClock';
import { RecordingLogger } from '../../../shared/testing/recordingLogger';
import { IndexStore } from './indexStore';
import { MemoryIndexRecords } from './testing/memoryIndexRecords';
import { MemoryKv } from './testing/memoryKv';
import { isoAt } from './time';

const FILES = 100_000;
const F = '/sync/folder';

const clock = new FakeClock();
// No state-file writes: they are spaced apart on their own and are not what is measured here.
const store = new IndexStore({ fs: {}, kv: new MemoryKv(), records: new MemoryIndexRecords(), logger: new RecordingLogger(), clock });
const index = store.load(F);
for (let i = 0; i < FILES; i++) {
  const at = isoAt(clock.now() - i * 1000);
  index.set(`many/d${String(i % 100).padStart(2, '0')}/f${String(i).padStart(6, '0')}.bin`, {
    name: `f${i}.bin`,
    size: 4096,
    hash: (i.toString(16) + 'a'.repeat(64)).slice(0, 64),
    updatedAt: at,
    seenAt: at,
    seen: [],
    retentionResolved: true,
    expiresAt: null,
  });
}
await store.flush();
let n = 0;
const download = () => ({ id: `new/f${n}.bin`, name: `f${n}.bin`, size: 4096, hash: (n++).toString(16).padStart(64, '0'), updatedAt: isoAt(clock.now()), deleted: false });

describe(`a save after one committed download, index of ${FILES} entries`, () => {
  bench('the whole index as JSON, as each web-storage save did', () => {
    index.set(`old/f${n++}.bin`, index.get('many/d00/f000000.bin')!);
    JSON.stringify(Object.fromEntries(index));
  });
  bench('what changed, to the index records', async () => {
    store.recordDownloadedFile(F, download());
    await store.flush(F);
  });
});
