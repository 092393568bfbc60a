import { Camera, Check, Crop, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../../shared/i18n';
import { Portal } from '../../../shared/kit';
import { isValidSelection, regionInPicture, selectionBetween, type Rect } from '../core/editorSelection';
import './ScreenshotEditor.css';

export interface ScreenshotEditorProps {
  canvas: HTMLCanvasElement;
  initialDataUrl?: string;
  onConfirm(blob: Blob, width: number, height: number): void;
  onCancel(): void;
}

/** Cuts a rectangle out of a screenshot, at the screenshot's own resolution. */
export function ScreenshotEditor({ canvas, initialDataUrl, onConfirm, onCancel }: ScreenshotEditorProps) {
  const { t } = useI18n();
  const overlay = useRef<HTMLDivElement>(null);
  const picture = useRef<HTMLImageElement>(null);
  const picturedUrl = useMemo(() => initialDataUrl ?? canvas.toDataURL('image/png'), [canvas, initialDataUrl]);
  const [dragStart, setDragStart] = useState<{ x: number; y: number } | null>(null);
  const [selection, setSelection] = useState<Rect | null>(null);
  const [box, setBox] = useState<Rect | null>(null);
  const valid = isValidSelection(selection);

  const measure = useCallback(() => {
    const image = picture.current;
    const root = overlay.current;
    if (!image || !root || !image.complete || image.naturalWidth === 0) return;
    const r = image.getBoundingClientRect();
    const o = root.getBoundingClientRect();
    setBox({ x: r.left - o.left, y: r.top - o.top, w: r.width, h: r.height });
  }, []);

  useLayoutEffect(() => {
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [measure]);

  const capture = useCallback(() => {
    if (!isValidSelection(selection) || !box) return;
    const region = regionInPicture(selection, box, canvas.width, canvas.height);
    const out = document.createElement('canvas');
    out.width = region.w;
    out.height = region.h;
    const context = out.getContext('2d');
    if (!context) return;
    context.drawImage(canvas, region.x, region.y, region.w, region.h, 0, 0, region.w, region.h);
    out.toBlob((blob) => {
      if (blob) onConfirm(blob, region.w, region.h);
    }, 'image/png');
  }, [selection, box, canvas, onConfirm]);

  // Keys go to the editor before anything else: a dialog beneath must not also react.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopImmediatePropagation();
        onCancel();
      } else if (event.key === 'Enter' && isValidSelection(selection)) {
        event.preventDefault();
        event.stopImmediatePropagation();
        capture();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [selection, capture, onCancel]);

  const point = (event: React.MouseEvent) => {
    const o = overlay.current!.getBoundingClientRect();
    return { x: event.clientX - o.left, y: event.clientY - o.top };
  };

  return (
    <Portal>
      <div
        ref={overlay}
        className="nv-shot-editor"
        data-testid="screenshot-editor"
        onMouseDown={(event) => {
          const target = event.target as HTMLElement;
          if (event.button !== 0 || target.closest('button, [data-no-drag]')) return;
          const start = point(event);
          setDragStart(start);
          setSelection({ ...start, w: 0, h: 0 });
        }}
        onMouseMove={(event) => {
          if (dragStart) setSelection(selectionBetween(dragStart, point(event)));
        }}
        onMouseUp={() => setDragStart(null)}
      >
        <img ref={picture} className="nv-shot-picture" src={picturedUrl} alt="" draggable={false} onLoad={measure} />
        {valid && selection && (
          <>
            <div className="nv-shot-frame" style={{ left: selection.x, top: selection.y, width: selection.w, height: selection.h }}>
              <span className="nv-shot-corner nv-shot-corner--tl" />
              <span className="nv-shot-corner nv-shot-corner--tr" />
              <span className="nv-shot-corner nv-shot-corner--bl" />
              <span className="nv-shot-corner nv-shot-corner--br" />
            </div>
            <div className="nv-shot-size" dir="ltr" style={{ left: selection.x, top: Math.max(0, selection.y - 28) }}>
              <Crop size={12} />
              {`${Math.round(selection.w)} × ${Math.round(selection.h)} px`}
            </div>
          </>
        )}
        <div className="nv-shot-hint">
          <Camera size={14} />
          {valid ? t('screenshotReleaseHint') : t('screenshotDragHint')}
        </div>
        {valid && (
          <div className="nv-shot-toolbar" data-no-drag>
            <button type="button" className="nv-shot-btn" onClick={onCancel}>
              <X size={14} />
              {t('cancelBtn')}
            </button>
            <button type="button" className="nv-shot-btn nv-shot-btn--light" onClick={capture} data-testid="screenshot-capture">
              <Check size={14} />
              {t('screenshotCaptureBtn')}
            </button>
          </div>
        )}
        <button type="button" className="nv-shot-close" title={t('cancelBtn')} onClick={onCancel} data-no-drag>
          <X size={16} />
        </button>
      </div>
    </Portal>
  );
}
