// Title plate at twice its shown size, cut 44 pixels in from the left and
// right for a 3-slice border-image: pointed caps and a middle that stretches.
import { BRONZE, GOLD, canvas, cast, context, grey } from './lib.js';

export const type = 'png';
const W = 160;
const H = 52;
const CAP = 44;

function outline(ctx, inset) {
  ctx.beginPath();
  ctx.moveTo(inset * 1.6, H / 2);
  ctx.lineTo(CAP - 6 + inset * 0.4, inset);
  ctx.lineTo(W - CAP + 6 - inset * 0.4, inset);
  ctx.lineTo(W - inset * 1.6, H / 2);
  ctx.lineTo(W - CAP + 6 - inset * 0.4, H - inset);
  ctx.lineTo(CAP - 6 + inset * 0.4, H - inset);
  ctx.closePath();
}

export async function draw() {
  const rim = canvas(W, H);
  const r = context(rim);
  r.fillStyle = grey(0.9);
  outline(r, 2);
  r.fill();
  r.globalCompositeOperation = 'destination-out';
  outline(r, 6);
  r.fill();
  const body = canvas(W, H);
  const b = context(body);
  b.fillStyle = grey(0.5);
  outline(b, 5);
  b.fill();

  const c = canvas(W, H);
  const ctx = context(c);
  ctx.fillStyle = 'rgba(0,0,0,0.95)';
  outline(ctx, 0);
  ctx.fill();
  const plate = cast(body, { metal: BRONZE, depth: 3, base: 0.18, key: 0.2 });
  ctx.drawImage(plate, 0, 0);
  const shade = ctx.createLinearGradient(0, 0, 0, H);
  shade.addColorStop(0, 'rgba(40,28,12,0.2)');
  shade.addColorStop(1, 'rgba(0,0,0,0.55)');
  ctx.globalCompositeOperation = 'source-atop';
  ctx.fillStyle = shade;
  ctx.fillRect(0, 0, W, H);
  ctx.globalCompositeOperation = 'source-over';
  ctx.drawImage(cast(rim, { metal: GOLD, depth: 4, bevel: 0.9 }), 0, 0);
  return c;
}
