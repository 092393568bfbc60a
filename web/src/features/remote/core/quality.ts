// Session qualities and their target bitrates.

export type Quality = 'low' | 'medium' | 'high';

export const qualityBitrates: Record<Quality, number> = {
  low: 2_000_000,
  medium: 6_000_000,
  high: 12_000_000,
};

export function isQuality(value: unknown): value is Quality {
  return value === 'low' || value === 'medium' || value === 'high';
}

/** Display-capture size limits per quality. */
export const captureLimits: Record<Quality, { width: number; height: number }> = {
  low: { width: 1280, height: 720 },
  medium: { width: 1920, height: 1080 },
  high: { width: 2560, height: 1440 },
};
