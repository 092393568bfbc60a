import { RotateCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useI18n } from '../../shared/i18n';
import { Portal } from '../../shared/kit';
import { MENU_WIDTH, isEditableTarget, placeContextMenu, type MenuPlacement } from './contextMenuPlacement';
import './PageContextMenu.css';

/**
 * The page's own context menu (the webview's is switched off). Text fields keep theirs;
 * while the remote viewer is open the default is only suppressed.
 */
export function PageContextMenu({ suppressOnly = false }: { suppressOnly?: boolean }) {
  const { t, isRtl } = useI18n();
  const [at, setAt] = useState<MenuPlacement | null>(null);

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      if (suppressOnly) {
        event.preventDefault();
        return;
      }
      if (isEditableTarget(event.target)) return;
      event.preventDefault();
      setAt(placeContextMenu(event.clientX, event.clientY, window.innerWidth, window.innerHeight, isRtl));
    };
    const onClick = () => setAt(null);
    window.addEventListener('contextmenu', onContextMenu);
    window.addEventListener('click', onClick);
    return () => {
      window.removeEventListener('contextmenu', onContextMenu);
      window.removeEventListener('click', onClick);
    };
  }, [suppressOnly, isRtl]);

  if (!at) return null;
  const style = isRtl
    ? { top: at.y, left: at.x - MENU_WIDTH, width: MENU_WIDTH }
    : { top: at.y, left: at.x, width: MENU_WIDTH };
  return (
    <Portal>
      <div className="nv-page-menu" role="menu" style={style}>
        <button
          type="button"
          role="menuitem"
          className="nv-page-menu-item"
          onClick={() => {
            setAt(null);
            window.location.reload();
          }}
        >
          <RotateCw size={14} />
          {t('knownDevicesRefresh')}
        </button>
      </div>
    </Portal>
  );
}
