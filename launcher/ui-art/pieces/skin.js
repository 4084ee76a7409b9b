// Window body tile: dark blued steel with a faint hammered texture. Built
// from noise that wraps every 128 pixels, so the tile repeats without seams.
import { canvas, context, fractal } from './lib.js';

export const type = 'png';
const SIZE = 128;

export async function draw() {
  const c = canvas(SIZE, SIZE);
  const ctx = context(c);
  const image = ctx.createImageData(SIZE, SIZE);
  const px = image.data;
  const broad = fractal(61, { period: 4, octaves: 4 });
  const fine = fractal(62, { period: 32, octaves: 2 });
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const v = (broad(x / 32, y / 32) - 0.5) * 10 + (fine(x / 4, y / 4) - 0.5) * 5;
      const i = (y * SIZE + x) * 4;
      px[i] = 12 + v;
      px[i + 1] = 17 + v;
      px[i + 2] = 22 + v * 1.1;
      px[i + 3] = 255;
    }
  }
  ctx.putImageData(image, 0, 0);
  return c;
}
