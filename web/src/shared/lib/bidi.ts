// Data inside a sentence (a path, an address, a code, another program's own
// words) keeps its own reading direction in either language. A text built
// from a dictionary entry marks such a value as an isolated run; the page
// draws each run as its own <bdi> (the kit's BidiText), and a text shown
// elsewhere keeps the marks, which the Unicode rules read the same way.

const LRI = '\u2066';
const FSI = '\u2068';
const PDI = '\u2069';

/** A run laid out left to right whatever surrounds it: paths, addresses, codes, versions. */
export function ltrRun(value: string): string {
  return LRI + value + PDI;
}

/** A run whose direction is its own first strong letter's: a file name, a message in another language. */
export function ownRun(value: string): string {
  return FSI + value + PDI;
}

export interface TextRun {
  text: string;
  /** Absent for the surrounding sentence. */
  dir?: 'ltr' | 'auto';
}

/** The sentence and its marked runs, in order, without the marks; a run left open ends with the text. */
export function textRuns(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let plain = '';
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c !== LRI && c !== FSI) {
      if (c !== PDI) plain += c;
      i++;
      continue;
    }
    const end = text.indexOf(PDI, i + 1);
    const stop = end < 0 ? text.length : end;
    if (plain) runs.push({ text: plain });
    plain = '';
    const inner = text.slice(i + 1, stop).replace(/[\u2066\u2068]/g, '');
    if (inner) runs.push({ text: inner, dir: c === LRI ? 'ltr' : 'auto' });
    i = stop + 1;
  }
  if (plain) runs.push({ text: plain });
  return runs;
}
