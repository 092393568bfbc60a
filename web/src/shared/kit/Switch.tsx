import clsx from 'clsx';
import './Switch.css';

/** An on/off switch whose knob moves to the end side (left in right-to-left layout). */
export function Switch({ on, onChange, disabled, label, testId }: { on: boolean; onChange: (on: boolean) => void; disabled?: boolean; label: string; testId?: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      data-testid={testId}
      className={clsx('nv-switch', on && 'is-on')}
      onClick={() => onChange(!on)}
    >
      <span className="nv-switch-knob" />
    </button>
  );
}
