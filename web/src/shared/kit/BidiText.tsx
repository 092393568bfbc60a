import { textRuns } from '../lib/bidi';

/** A text whose marked runs (shared/lib/bidi) are drawn isolated, each in its own direction. */
export function BidiText({ text }: { text: string }) {
  return (
    <>
      {textRuns(text).map((run, i) =>
        run.dir === undefined ? run.text : run.dir === 'ltr' ? <bdi key={i} dir="ltr">{run.text}</bdi> : <bdi key={i}>{run.text}</bdi>,
      )}
    </>
  );
}
