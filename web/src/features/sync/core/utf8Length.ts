/**
 * Bytes of a text in UTF-8 (as TextEncoder would make them, a lone surrogate
 * counting three), without encoding it. Past `cap` the answer is only
 * known to exceed it.
 */
export function utf8Length(text: string, cap = Infinity): number {
  // Every UTF-16 unit takes one to three bytes.
  if (text.length > cap) return text.length;
  let n = text.length;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 2; // a pair: four bytes for two units
      i++;
    } else n += 2;
    if (n > cap) return n;
  }
  return n;
}
