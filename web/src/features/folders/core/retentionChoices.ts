// Conversions between the stored retention values and the settings choices.

export type AutoDeleteChoice = 'never' | 'day' | 'week' | 'month' | 'sixMonths' | 'year' | 'custom';
export type TrashChoice = 'off' | 'forever' | 'days7' | 'days30' | 'days90' | 'custom';

export const AUTO_DELETE_PRESETS: Record<Exclude<AutoDeleteChoice, 'never' | 'custom'>, number> = {
  day: 86_400,
  week: 604_800,
  month: 2_592_000,
  sixMonths: 15_552_000,
  year: 31_536_000,
};

export const TRASH_PRESETS: Record<'days7' | 'days30' | 'days90', number> = { days7: 7, days30: 30, days90: 90 };

export function autoDeleteChoiceOf(seconds: number | null | undefined): AutoDeleteChoice {
  if (seconds == null) return 'never';
  for (const [k, v] of Object.entries(AUTO_DELETE_PRESETS)) if (v === seconds) return k as AutoDeleteChoice;
  return 'custom';
}

export function autoDeleteDaysText(seconds: number | null | undefined): string {
  if (seconds == null || !(seconds > 0)) return '';
  const days = seconds / 86_400;
  return Number.isInteger(days) ? String(days) : String(Number(days.toFixed(4)));
}

export function daysTextToSeconds(text: string): number | null {
  const days = Number(text);
  if (text.trim() === '' || !Number.isFinite(days) || days <= 0) return null;
  const s = Math.round(days * 86_400);
  return s === 0 ? null : s;
}

export function trashChoiceOf(days: number | null | undefined): TrashChoice {
  if (days == null) return 'off';
  if (days === 0) return 'forever';
  for (const [k, v] of Object.entries(TRASH_PRESETS)) if (v === days) return k as TrashChoice;
  return 'custom';
}

export function trashDaysFromChoice(choice: TrashChoice, customText: string): number | null {
  switch (choice) {
    case 'off':
      return null;
    case 'forever':
      return 0;
    case 'custom': {
      const n = Number(customText);
      if (customText.trim() === '' || !Number.isFinite(n) || n <= 0) return null;
      return Math.max(1, Math.round(n));
    }
    default:
      return TRASH_PRESETS[choice];
  }
}

export function trashDaysText(days: number | null | undefined): string {
  return days != null && days > 0 ? String(days) : '';
}
