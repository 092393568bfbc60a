import clsx from 'clsx';
import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../i18n';
import { copyText } from './clipboard';
import './CopyButton.css';

const COPIED_MS = 1500;

/** Copies its value; shows "Copied" on green for a moment when the copy worked. */
export function CopyButton({ value, className }: { value: string; className?: string }) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  const onClick = async () => {
    if (!(await copyText(value))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <button type="button" className={clsx('nv-copy-btn', copied && 'nv-copy-btn--copied', className)} onClick={onClick}>
      {copied ? <Check size={14} strokeWidth={2.25} /> : <Copy size={14} strokeWidth={2} />}
      <span>{copied ? t('copiedBtn') : t('copyBtn')}</span>
    </button>
  );
}
