// A short raw video (Y4M, 4:2:0) whose frames show the QR code of a text: what
// the engine's stand-in camera films where the test machine has no camera.
import fs from 'node:fs';
import QRCode from 'qrcode';

export function writeQrVideo(file: string, text: string) {
  const { modules } = QRCode.create(text, { errorCorrectionLevel: 'M' });
  const [w, h, scale, quiet] = [640, 480, 8, 4];
  const size = (modules.size + 2 * quiet) * scale;
  const [ox, oy] = [(w - size) / 2, (h - size) / 2];
  const y = Buffer.alloc(w * h, 235);
  for (let r = 0; r < modules.size; r++)
    for (let c = 0; c < modules.size; c++) {
      if (!modules.get(r, c)) continue;
      for (let dy = 0; dy < scale; dy++) y.fill(16, (oy + (r + quiet) * scale + dy) * w + ox + (c + quiet) * scale, (oy + (r + quiet) * scale + dy) * w + ox + (c + quiet + 1) * scale);
    }
  const chroma = Buffer.alloc((w / 2) * (h / 2) * 2, 128);
  const frames = Array.from({ length: 5 }, () => Buffer.concat([Buffer.from('FRAME\n'), y, chroma]));
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`YUV4MPEG2 W${w} H${h} F10:1 Ip A1:1 C420jpeg\n`), ...frames]));
}
