// Pointer positions as fractions of the shown remote picture, and button names.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Fractions of the box from its top-left corner; the box is the picture on screen, scrolled or scaled. */
export function pointerFraction(box: Box, clientX: number, clientY: number): { x: number; y: number } {
  return {
    x: box.width > 0 ? (clientX - box.left) / box.width : 0,
    y: box.height > 0 ? (clientY - box.top) / box.height : 0,
  };
}

export type ButtonName = 'left' | 'right' | 'middle';

export function buttonName(domButton: number): ButtonName {
  return domButton === 0 ? 'left' : domButton === 2 ? 'right' : 'middle';
}

/** The picture's box inside its element when shown with `object-fit: contain`. */
export function containedBox(element: Box, videoWidth: number, videoHeight: number): Box {
  if (videoWidth <= 0 || videoHeight <= 0 || element.width <= 0 || element.height <= 0) return element;
  const scale = Math.min(element.width / videoWidth, element.height / videoHeight);
  const width = videoWidth * scale;
  const height = videoHeight * scale;
  return { left: element.left + (element.width - width) / 2, top: element.top + (element.height - height) / 2, width, height };
}
