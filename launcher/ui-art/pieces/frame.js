// Bronze frame border image at twice its shown size: cut 20 pixels in from
// each side for border-image. Outer black line, a raised bronze band, a gold
// bead, then a soft shadow cast inward; a boss with a gem at each corner.
import { BRONZE, GOLD, canvas, cast, context, grey } from './lib.js';

export const type = 'png';
const SIZE = 64;
const CUT = 20;

function band(ctx, inset, width, height) {
  ctx.strokeStyle = grey(height);
  ctx.lineWidth = width;
  ctx.strokeRect(inset + width / 2, inset + width / 2, SIZE - 2 * inset - width, SIZE - 2 * inset - width);
}

function corners(ctx, draw) {
  for (const [x, y] of [[0, 0], [SIZE - CUT, 0], [0, SIZE - CUT], [SIZE - CUT, SIZE - CUT]]) draw(ctx, x, y);
}

function boss(ctx, x, y) {
  ctx.fillStyle = grey(0.85);
  ctx.fillRect(x + 1, y + 1, CUT - 2, CUT - 2);
}

function gem(ctx, x, y) {
  const c = CUT / 2;
  ctx.fillStyle = grey(1);
  ctx.beginPath();
  ctx.moveTo(x + c, y + 4);
  ctx.lineTo(x + CUT - 4, y + c);
  ctx.lineTo(x + c, y + CUT - 4);
  ctx.lineTo(x + 4, y + c);
  ctx.closePath();
  ctx.fill();
}

export async function draw() {
  const bronze = canvas(SIZE, SIZE);
  const b = context(bronze);
  band(b, 1, 10, 0.8);
  corners(b, boss);
  const gold = canvas(SIZE, SIZE);
  const g = context(gold);
  band(g, 12.5, 2.5, 0.9);
  corners(g, gem);

  const c = canvas(SIZE, SIZE);
  const ctx = context(c);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, SIZE, 1.5);
  ctx.fillRect(0, SIZE - 1.5, SIZE, 1.5);
  ctx.fillRect(0, 0, 1.5, SIZE);
  ctx.fillRect(SIZE - 1.5, 0, 1.5, SIZE);
  ctx.fillStyle = 'rgba(0,0,0,0.9)';
  ctx.fillRect(11, 11, SIZE - 22, SIZE - 22);
  ctx.clearRect(15, 15, SIZE - 30, SIZE - 30);
  const inward = [[15, 0.55], [16, 0.35], [17, 0.2], [18, 0.1], [19, 0.04]];
  for (const [inset, alpha] of inward) {
    ctx.strokeStyle = `rgba(0,0,0,${alpha})`;
    ctx.lineWidth = 1;
    ctx.strokeRect(inset + 0.5, inset + 0.5, SIZE - 2 * inset - 1, SIZE - 2 * inset - 1);
  }
  ctx.drawImage(cast(bronze, { metal: BRONZE, depth: 5, bevel: 1.2, rim: 0.3 }), 0, 0);
  ctx.drawImage(cast(gold, { metal: GOLD, depth: 4, bevel: 0.8 }), 0, 0);
  return c;
}
