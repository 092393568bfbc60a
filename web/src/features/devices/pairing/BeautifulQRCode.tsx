// A device code's QR drawing: round dots and rounded finder patterns.
import { useEffect, useState } from 'react';
import { inFinder, qrMatrix } from './qrMatrix';

// Dots fill their module's width: smaller dots leave gaps that QR readers
// (jsQR among them, which this dialog itself uses) fail to sample.
const DOT_RADIUS = 5;

export function BeautifulQRCode({ text, size = 120, className, id }: { text: string; size?: number; className?: string; id?: string }) {
  const [matrix, setMatrix] = useState<boolean[][] | null>(null);
  useEffect(() => {
    try {
      setMatrix(qrMatrix(text));
    } catch (error) {
      console.error('[BeautifulQRCode] failed to generate matrix', error);
    }
  }, [text]);
  if (!matrix) return null;
  const n = matrix.length;
  const finders = [
    [0, 0],
    [0, (n - 7) * 10],
    [(n - 7) * 10, 0],
  ];
  return (
    <svg
      id={id}
      className={className}
      xmlns="http://www.w3.org/2000/svg"
      viewBox={`0 0 ${10 * n} ${10 * n}`}
      width={size}
      height={size}
      style={{ display: 'block' }}
      role="img"
    >
      {finders.map(([y, x]) => (
        <g key={`${x}-${y}`}>
          <rect x={x + 5} y={y + 5} width={60} height={60} rx={15} fill="none" stroke="#171717" strokeWidth={10} />
          <rect x={x + 20} y={y + 20} width={30} height={30} rx={7.5} fill="#171717" />
        </g>
      ))}
      {matrix.flatMap((row, r) =>
        row.map((dark, c) => (dark && !inFinder(r, c, n) ? <circle key={`${r}-${c}`} cx={c * 10 + 5} cy={r * 10 + 5} r={DOT_RADIUS} fill="#171717" /> : null)),
      )}
    </svg>
  );
}
