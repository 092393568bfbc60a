// Turning one key press into the screenshot hotkey's text.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type HotkeyOutcome = { kind: 'keep' } | { kind: 'clear' } | { kind: 'set'; hotkey: string };

const LONE_MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

/** Escape clears, a lone modifier keeps recording, anything else is the hotkey: "Ctrl", "Shift", "Alt", "Super", then the key. */
export function hotkeyFromPress(press: KeyPress): HotkeyOutcome {
  if (press.key === 'Escape') return { kind: 'clear' };
  if (LONE_MODIFIERS.has(press.key)) return { kind: 'keep' };
  const parts: string[] = [];
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.shiftKey) parts.push('Shift');
  if (press.altKey) parts.push('Alt');
  if (press.metaKey) parts.push('Super');
  if (press.key === ' ') parts.push('Space');
  else if ([...press.key].length === 1) parts.push(press.key.toUpperCase());
  else parts.push(press.key);
  return { kind: 'set', hotkey: parts.join('+') };
}
