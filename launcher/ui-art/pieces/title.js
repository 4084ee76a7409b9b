// Title plate of the featured dungeon: its name cast in gold between two
// small ornaments.
import { GOLD, canvas, cast, context, fractal, loadCinzel, onShadow } from './lib.js';

export const type = 'png';
const W = 460;
const H = 58;
const NAME = 'THE SUNKEN ORRERY';

function ornament(ctx, x, direction) {
  ctx.beginPath();
  ctx.moveTo(x, 29);
  ctx.lineTo(x + direction * 7, 24);
  ctx.lineTo(x + direction * 14, 29);
  ctx.lineTo(x + direction * 7, 34);
  ctx.closePath();
  ctx.fill();
  ctx.fillRect(Math.min(x + direction * 14, x + direction * 30), 28, 16, 2);
}

function sketch() {
  const c = canvas(W, H);
  const ctx = context(c);
  ctx.fillStyle = 'rgb(235,235,235)';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  let size = 36;
  const fit = () => {
    ctx.font = `800 ${size}px Cinzel`;
    ctx.letterSpacing = `${size * 0.06}px`;
    return ctx.measureText(NAME).width;
  };
  while (fit() > 372) size -= 0.5;
  ctx.fillText(NAME, W / 2 + size * 0.03, 29 + size * 0.36);
  ctx.fillStyle = 'rgb(200,200,200)';
  ornament(ctx, 6, 1);
  ornament(ctx, W - 6, -1);
  return c;
}

export async function draw() {
  await loadCinzel();
  const grain = fractal(3, { period: 16, octaves: 3 });
  const gold = cast(sketch(), { metal: GOLD, depth: 5, bevel: 1, grain: (x, y) => grain(x / 8, y / 8) });
  return onShadow(gold, { blur: 3, offsetY: 2, alpha: 0.95, glow: 'rgba(255,190,90,0.35)' });
}
