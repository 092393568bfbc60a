import clsx from 'clsx';
import { badgeText } from './activity';
import './LogoMark.css';

/** The logo with the red unseen-activity counter on its top corner. */
export function LogoMark({ size, count = 0, className }: { size: number; count?: number; className?: string }) {
  return (
    <span className={clsx('nv-logo-mark', className)} style={{ width: size, height: size }}>
      <img src="./logo.png" alt="Nu-Vok" width={size} height={size} draggable={false} className="nv-logo-img" />
      {count > 0 && (
        <span className={clsx('nv-count-pill nv-logo-count', size < 24 && 'nv-logo-count--small')} dir="ltr">
          {badgeText(count)}
        </span>
      )}
    </span>
  );
}
