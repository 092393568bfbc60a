import clsx from 'clsx';
import { useId, type ReactNode } from 'react';
import { SlidingHighlight } from './SlidingHighlight';
import './SegmentedControl.css';

export interface SegmentedOption<T extends string> {
  value: T;
  label: ReactNode;
  icon?: ReactNode;
}

export interface SegmentedControlProps<T extends string> {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  className?: string;
}

const highlightSpring = { type: 'spring', stiffness: 500, damping: 35 } as const;

/** A row of equal-width options; the chosen one sits on a sliding white highlight. */
export function SegmentedControl<T extends string>({ options, value, onChange, className }: SegmentedControlProps<T>) {
  // Each switch slides its own highlight, never one of another switch on the page.
  const highlightId = useId();
  return (
    <div className={clsx('nv-segmented', className)} role="radiogroup">
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={chosen}
            className={clsx('nv-segmented-option', chosen && 'nv-segmented-option--chosen')}
            onClick={() => onChange(option.value)}
          >
            {chosen && <SlidingHighlight layoutId={highlightId} className="nv-segmented-highlight" transition={highlightSpring} />}
            <span className="nv-segmented-content">
              {option.icon}
              {option.label}
            </span>
          </button>
        );
      })}
    </div>
  );
}
