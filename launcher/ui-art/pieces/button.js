// Square button plate at twice its shown size: a dark iron well in a bevelled
// bronze rim.
import { BRONZE, IRON, canvas, cast, context, grey } from './lib.js';

export const type = 'png';
const SIZE = 56;

function rounded(ctx, inset, radius) {
  ctx.beginPath();
  ctx.roundRect(inset, inset, SIZE - 2 * inset, SIZE - 2 * inset, radius);
}

export async function draw() {
  const rim = canvas(SIZE, SIZE);
  const r = context(rim);
  r.fillStyle = grey(0.85);
  rounded(r, 2, 7);
  r.fill();
  r.globalCompositeOperation = 'destination-out';
  rounded(r, 7, 4);
  r.fill();
  const well = canvas(SIZE, SIZE);
  const w = context(well);
  const dish = w.createRadialGradient(SIZE / 2, SIZE * 0.3, 2, SIZE / 2, SIZE / 2, SIZE / 2);
  dish.addColorStop(0, grey(0.2));
  dish.addColorStop(1, grey(0.55));
  w.fillStyle = dish;
  rounded(w, 6, 5);
  w.fill();

  const c = canvas(SIZE, SIZE);
  const ctx = context(c);
  ctx.fillStyle = '#000';
  rounded(ctx, 0, 9);
  ctx.fill();
  ctx.drawImage(cast(well, { metal: IRON, depth: 6, bevel: 1.5 }), 0, 0);
  ctx.drawImage(cast(rim, { metal: BRONZE, depth: 5, bevel: 1.2, rim: 0.3 }), 0, 0);
  return c;
}
