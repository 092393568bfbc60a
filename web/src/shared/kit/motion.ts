// Named curves, springs, durations and presets shared by the kit and the screens.
import type { Transition, Variants } from 'motion/react';

type Bezier = [number, number, number, number];

export const motionEasings = {
  outExpo: [0.16, 1, 0.3, 1] as Bezier,
  outQuint: [0.22, 1, 0.36, 1] as Bezier,
  inOutSoft: [0.4, 0, 0.2, 1] as Bezier,
  inExpo: [0.7, 0, 0.84, 0] as Bezier,
};

export const motionSprings = {
  gentle: { type: 'spring', stiffness: 320, damping: 32, mass: 0.9 } as Transition,
  snappy: { type: 'spring', stiffness: 500, damping: 35, mass: 0.6 } as Transition,
  pop: { type: 'spring', stiffness: 420, damping: 22, mass: 0.7 } as Transition,
  smooth: { type: 'spring', stiffness: 220, damping: 30, mass: 1 } as Transition,
};

/** Seconds. */
export const motionDurations = { fast: 0.15, base: 0.22, slow: 0.32, page: 0.4 };

export const backdropMotion: Variants = {
  initial: { opacity: 0, backdropFilter: 'blur(0px)' },
  animate: {
    opacity: 1,
    backdropFilter: 'blur(8px)',
    transition: { duration: motionDurations.base, ease: motionEasings.outQuint },
  },
  exit: {
    opacity: 0,
    backdropFilter: 'blur(0px)',
    transition: { duration: motionDurations.fast, ease: motionEasings.inExpo },
  },
};

/** `backdropMotion` in two: the dimming of the whole window, and the blur of the parts around the dialog. */
const partOf = (variants: Variants, keys: readonly string[]): Variants =>
  Object.fromEntries(
    Object.entries(variants).map(([name, target]) => [name, Object.fromEntries(Object.entries(target as object).filter(([k]) => k === 'transition' || keys.includes(k)))]),
  ) as Variants;
export const backdropDimMotion = partOf(backdropMotion, ['opacity']);
export const backdropBlurMotion = partOf(backdropMotion, ['backdropFilter']);

export const dialogMotion: Variants = {
  initial: { opacity: 0, scale: 0.94, y: 16 },
  animate: {
    opacity: 1,
    scale: 1,
    y: 0,
    transition: { ...motionSprings.gentle, opacity: { duration: motionDurations.base } },
  },
  exit: {
    opacity: 0,
    scale: 0.97,
    y: 8,
    transition: { duration: motionDurations.fast, ease: motionEasings.inExpo },
  },
};

export const listItemMotion: Variants = {
  initial: { opacity: 0, y: 10 },
  animate: { opacity: 1, y: 0, transition: { duration: motionDurations.slow, ease: motionEasings.outExpo } },
  exit: { opacity: 0, y: -6, transition: { duration: motionDurations.fast, ease: motionEasings.inExpo } },
};

/** A parent that shows its children one after another and hides them in reverse order. */
export function staggerMotion(stagger = 0.04, delay = 0.02): Variants {
  return {
    initial: {},
    animate: { transition: { staggerChildren: stagger, delayChildren: delay } },
    exit: { transition: { staggerChildren: 0.02, staggerDirection: -1 } },
  };
}

/** Enters from the right and leaves to the left in both reading directions. */
export const slideMotion: Variants = {
  initial: { opacity: 0, x: 14, filter: 'blur(6px)' },
  animate: {
    opacity: 1,
    x: 0,
    filter: 'blur(0px)',
    transition: { duration: motionDurations.slow, ease: motionEasings.outExpo },
  },
  exit: {
    opacity: 0,
    x: -14,
    filter: 'blur(6px)',
    transition: { duration: motionDurations.fast, ease: motionEasings.inExpo },
  },
};
