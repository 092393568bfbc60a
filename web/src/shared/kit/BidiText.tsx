import type { ReactNode } from 'react';
import { textRuns } from '../lib/bidi';

/**
 * A run isolated from the sentence around it: left to right (a path, an
 * address, code), keeping the family of the view it sits in, or in the
 * direction of its own first strong letter.
 */
export function Isolate({ dir, children }: { dir: 'ltr' | 'auto'; children: ReactNode }) {
  return dir === 'ltr' ? <span className="nv-ltr">{children}</span> : <bdi>{children}</bdi>;
}

/** A text whose marked runs (shared/lib/bidi) are drawn isolated, each in its own direction. */
export function BidiText({ text }: { text: string }) {
  return (
    <>
      {textRuns(text).map((run, i) =>
        run.dir === undefined ? (
          run.text
        ) : (
          <Isolate key={i} dir={run.dir}>
            {run.text}
          </Isolate>
        ),
      )}
    </>
  );
}
