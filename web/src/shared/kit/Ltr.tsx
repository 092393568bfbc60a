import clsx from 'clsx';
import type { HTMLAttributes } from 'react';

/** A machine value (code, path, size, version, e-mail...) laid out left to right in every language. */
export function Ltr({ className, mono, ...rest }: HTMLAttributes<HTMLSpanElement> & { mono?: boolean }) {
  return <span dir="ltr" className={clsx('nv-ltr', mono && 'nv-mono', className)} {...rest} />;
}
