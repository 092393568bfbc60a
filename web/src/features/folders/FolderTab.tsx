import clsx from 'clsx';
import { motion } from 'motion/react';
import { memo, type ReactNode } from 'react';

interface FolderTabProps {
  active: boolean;
  /** The same icon and handler on every draw: only what is shown decides whether the tab draws again. */
  icon: ReactNode;
  label: string;
  count?: number;
  onClick: () => void;
  layoutGroup: string;
}

// A tab with a shared underline measures the layout each time it draws; a large folder's
// progress redraws the panel every second, so the tab draws only when what it shows changes.
export const FolderTab = memo(function FolderTab({ active, icon, label, count, onClick, layoutGroup }: FolderTabProps) {
  return (
    <button type="button" role="tab" aria-selected={active} className={clsx('nv-folder-tab', active && 'nv-folder-tab--active')} onClick={onClick}>
      <motion.span className="nv-folder-tab-icon" animate={{ scale: active ? 1.12 : 1 }}>
        {icon}
      </motion.span>
      <span>{label}</span>
      {count !== undefined && <span className="nv-folder-tab-count">{count}</span>}
      {active && <motion.span layoutId={layoutGroup} className="nv-folder-tab-underline" />}
    </button>
  );
},
(a, b) => a.active === b.active && a.label === b.label && a.count === b.count && a.layoutGroup === b.layoutGroup);
