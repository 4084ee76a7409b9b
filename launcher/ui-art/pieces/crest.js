// The game's crest: a star in a ring between two swept wings over the name,
// cast in gold, with a bar and a gem beneath.
import { BRONZE, GOLD, canvas, cast, context, fractal, grey, loadCinzel, onShadow, polar } from './lib.js';

export const type = 'png';
const W = 300;
const H = 152;
const CX = 150;
const EMBLEM_Y = 40;
const TAU = Math.PI * 2;

// One wing: three swept blades, longest on top.
function wing(ctx, direction) {
  const blades = [
    { reach: 116, rise: -18, width: 10, height: 0.85 },
    { reach: 96, rise: -2, width: 8, height: 0.75 },
    { reach: 74, rise: 12, width: 7, height: 0.65 },
  ];
  for (const blade of blades) {
    const x0 = CX + direction * 30;
    const y0 = EMBLEM_Y + blade.rise * 0.35;
    const x1 = CX + direction * blade.reach;
    const y1 = EMBLEM_Y + blade.rise;
    ctx.fillStyle = grey(blade.height);
    ctx.beginPath();
    ctx.moveTo(x0, y0 - blade.width / 2);
    ctx.quadraticCurveTo((x0 + x1) / 2, y1 - blade.width * 1.2, x1, y1 - 4);
    ctx.quadraticCurveTo((x0 + x1) / 2 + direction * 6, y1 + blade.width * 0.4, x0, y0 + blade.width / 2);
    ctx.closePath();
    ctx.fill();
  }
}

function emblem(ctx) {
  ctx.fillStyle = grey(0.95);
  ctx.beginPath();
  ctx.arc(CX, EMBLEM_Y, 31, 0, TAU);
  ctx.fill();
  ctx.fillStyle = grey(0.45);
  ctx.beginPath();
  ctx.arc(CX, EMBLEM_Y, 26, 0, TAU);
  ctx.fill();
  ctx.fillStyle = grey(1);
  ctx.beginPath();
  for (let k = 0; k < 16; k++) {
    const r = k % 2 ? 7 : k % 4 ? 16 : 24;
    const [x, y] = polar(CX, EMBLEM_Y, r, (k * Math.PI) / 8);
    k ? ctx.lineTo(x, y) : ctx.moveTo(x, y);
  }
  ctx.closePath();
  ctx.fill();
}

function name(ctx) {
  ctx.fillStyle = grey(0.95);
  ctx.textAlign = 'center';
  ctx.font = '900 58px Cinzel';
  ctx.letterSpacing = '7px';
  ctx.fillText('NORVA', CX + 3.5, 124);
}

function underline(ctx) {
  ctx.fillStyle = grey(0.7);
  ctx.beginPath();
  ctx.moveTo(48, 138);
  ctx.lineTo(CX - 10, 136.5);
  ctx.lineTo(CX - 10, 139.5);
  ctx.closePath();
  ctx.moveTo(W - 48, 138);
  ctx.lineTo(CX + 10, 136.5);
  ctx.lineTo(CX + 10, 139.5);
  ctx.closePath();
  ctx.fill();
  ctx.fillStyle = grey(0.95);
  ctx.beginPath();
  ctx.moveTo(CX, 131);
  ctx.lineTo(CX + 7, 138);
  ctx.lineTo(CX, 145);
  ctx.lineTo(CX - 7, 138);
  ctx.closePath();
  ctx.fill();
}

export async function draw() {
  await loadCinzel();
  const grain = fractal(5, { period: 16, octaves: 3 });
  const textured = (x, y) => grain(x / 8, y / 8);
  const wings = canvas(W, H);
  wing(context(wings), -1);
  wing(context(wings), 1);
  const front = canvas(W, H);
  emblem(context(front));
  name(context(front));
  underline(context(front));
  const c = canvas(W, H);
  const ctx = context(c);
  ctx.drawImage(cast(wings, { metal: BRONZE, depth: 5, grain: textured, rim: 0.4 }), 0, 0);
  ctx.drawImage(cast(front, { metal: GOLD, depth: 6, bevel: 1.2, grain: textured }), 0, 0);
  return onShadow(c, { blur: 4, offsetY: 3, alpha: 0.9, glow: 'rgba(255,190,90,0.3)' });
}
