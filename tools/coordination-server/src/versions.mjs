// Dotted release versions ("1.0.3", "v1.2", "2.0.0-beta.1"): numeric parts
// compare as numbers, a missing part counts as 0, and a pre-release sorts
// before the release itself.

function parse(version) {
  const text = String(version ?? '').trim().replace(/^v/i, '');
  const [core, ...pre] = text.split('-');
  const parts = core.split('.').map((p) => (/^\d+$/.test(p) ? Number(p) : NaN));
  return { parts, pre: pre.join('-') };
}

function comparePre(a, b) {
  if (a === b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  const as = a.split('.');
  const bs = b.split('.');
  for (let i = 0; i < Math.max(as.length, bs.length); i++) {
    if (as[i] === undefined) return -1;
    if (bs[i] === undefined) return 1;
    const an = /^\d+$/.test(as[i]) ? Number(as[i]) : null;
    const bn = /^\d+$/.test(bs[i]) ? Number(bs[i]) : null;
    if (an !== null && bn !== null) {
      if (an !== bn) return an < bn ? -1 : 1;
    } else if (an !== null) return -1;
    else if (bn !== null) return 1;
    else if (as[i] !== bs[i]) return as[i] < bs[i] ? -1 : 1;
  }
  return 0;
}

/** -1, 0 or 1; null when either is not a version. */
export function compareVersions(a, b) {
  const x = parse(a);
  const y = parse(b);
  if (x.parts.some(Number.isNaN) || y.parts.some(Number.isNaN)) return null;
  for (let i = 0; i < Math.max(x.parts.length, y.parts.length); i++) {
    const d = (x.parts[i] ?? 0) - (y.parts[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return comparePre(x.pre, y.pre);
}
