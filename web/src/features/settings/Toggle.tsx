import clsx from 'clsx';

/** An on/off switch. */
export function Toggle({ on, onChange, disabled, label }: { on: boolean; onChange(on: boolean): void; disabled?: boolean; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      className={clsx('nv-settings-switch', on && 'nv-settings-switch--on')}
      onClick={() => onChange(!on)}
    >
      <span className="nv-settings-switch-knob" />
    </button>
  );
}
