// Reading what a caller sent: a field of the wrong type counts as absent.
export const MAX_NAME = 100;

export const text = (v) => (typeof v === 'string' ? v : '');
export const isWholeOrNull = (v) => v === null || v === undefined || (Number.isInteger(v) && v >= 0);
export const now = () => new Date().toISOString();

/** A table's own entry under a key a caller chose; never one it inherits. */
export const ownEntry = (table, key) => (Object.hasOwn(table, key) ? table[key] : undefined);

/** A record id from a path segment, or undefined when it is not a whole number. */
export const recordId = (id) => (/^\d+$/.test(String(id)) ? Number(id) : undefined);
