// How many of a folder's file rows stand in each state, counted once per list.
// The screens of a syncing folder draw again every second or so, each from the
// folder's rows: counting ten thousand rows in each of them at every draw took
// a good share of the page's time, while the list itself changes far less often.

export interface FileTally {
  synced: number;
  conflicts: number;
  /** Rows uploading or downloading, and the first of them. */
  moving: number;
  firstMoving: number;
}

const tallies = new WeakMap<readonly { status: string }[], FileTally>();

/** The counts of a list of rows; a list is never changed once handed out, so each is counted once. */
export function tallyFiles(files: readonly { status: string }[]): FileTally {
  let tally = tallies.get(files);
  if (tally) return tally;
  tally = { synced: 0, conflicts: 0, moving: 0, firstMoving: -1 };
  for (let i = 0; i < files.length; i++) {
    const status = files[i].status;
    if (status === 'synced') tally.synced++;
    else if (status === 'conflict') tally.conflicts++;
    else if (status === 'uploading' || status === 'downloading') {
      if (tally.moving++ === 0) tally.firstMoving = i;
    }
  }
  tallies.set(files, tally);
  return tally;
}
