import { useLayoutEffect, useRef, useState } from 'react';
import { rowWindow } from './core/rowWindow';

/** The nearest box above `el` that scrolls, or null for the window itself. */
function scrollParentOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}

/**
 * The rows of a list of `count` rows `pitch` pixels apart that are in view of
 * its scrolling box (plus `overscan` either side); follows scrolls and resizes.
 */
export function useRowWindow<T extends HTMLElement>(count: number, pitch: number, overscan = 8) {
  const ref = useRef<T>(null);
  const [range, setRange] = useState(() => ({ first: 0, last: Math.min(count, 24) }));
  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const scroller = scrollParentOf(list);
    const update = () => {
      const top = list.getBoundingClientRect().top;
      const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      const next = rowWindow(view.top - top, view.bottom - top, count, pitch, overscan);
      setRange((r) => (r.first === next.first && r.last === next.last ? r : next));
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    resized?.observe(scroller ?? document.documentElement);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      resized?.disconnect();
    };
  }, [count, pitch, overscan]);
  return { ref, ...range };
}
