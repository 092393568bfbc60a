import clsx from 'clsx';
import { motion } from 'motion/react';
import type { ReactNode } from 'react';

export function FolderTab({ active, icon, label, count, onClick, layoutGroup }: { active: boolean; icon: ReactNode; label: string; count?: number; onClick: () => void; layoutGroup: string }) {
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
}
