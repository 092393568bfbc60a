import { motion, type Transition } from 'motion/react';
import { memo } from 'react';

export interface SlidingHighlightProps {
  /** One per group of options: the highlight slides between the options of its group. */
  layoutId: string;
  className: string;
  /** A constant of the caller's module: a new object at each draw would draw the highlight again. */
  transition?: Transition;
}

/**
 * The highlight of the chosen option, sliding to the next one chosen. A shared
 * layout element measures the page's layout each time it draws, so it draws
 * only when it moves to another option, not whenever what holds it draws again
 * (a syncing folder redraws the screens around it every second).
 */
export const SlidingHighlight = memo(function SlidingHighlight({ layoutId, className, transition }: SlidingHighlightProps) {
  return <motion.span layoutId={layoutId} className={className} transition={transition} />;
});
