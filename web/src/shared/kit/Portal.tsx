import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { directionOf, useI18n } from '../i18n';

/**
 * Renders over the page, outside the screen that asked. The page document is declared
 * right to left, so the portal's own root carries the language and direction of the
 * chosen language; without it an English dialog would inherit the document's.
 */
export function Portal({ children }: { children: ReactNode }) {
  const { lang } = useI18n();
  if (typeof document === 'undefined') return null;
  return createPortal(
    <div className="nv-portal-root" dir={directionOf(lang)} lang={lang}>
      {children}
    </div>,
    document.body,
  );
}
