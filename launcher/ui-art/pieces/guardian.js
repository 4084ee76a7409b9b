// The guardian of the gate: a hooded sentinel in dark iron, holding a tall
// glaive. It stands with the hall's light behind it on its right hand, so
// its left edges catch the light; eyes, rune and blade edge glow.
import { IRON, blurred, canvas, cast, context, fractal, grey, silhouette } from './lib.js';

export const type = 'png';
const W = 300;
const H = 460;
const SHAFT_X = 78;

function dome(ctx, x, y, rx, ry, top = 1, edge = 0.5) {
  const g = ctx.createRadialGradient(x - rx * 0.25, y - ry * 0.3, 1, x, y, Math.max(rx, ry));
  g.addColorStop(0, grey(top));
  g.addColorStop(1, grey(edge));
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, 0, 0, Math.PI * 2);
  ctx.fill();
}

function path(ctx, points, height) {
  ctx.fillStyle = typeof height === 'number' ? grey(height) : height;
  ctx.beginPath();
  ctx.moveTo(...points[0]);
  for (let k = 1; k < points.length; k++) {
    const p = points[k];
    if (p.length === 4) ctx.quadraticCurveTo(p[0], p[1], p[2], p[3]);
    else ctx.lineTo(p[0], p[1]);
  }
  ctx.closePath();
  ctx.fill();
}

function cloak(ctx) {
  const fall = ctx.createLinearGradient(0, 140, 0, H);
  fall.addColorStop(0, grey(0.62));
  fall.addColorStop(1, grey(0.4));
  path(ctx, [[92, 146], [58, 300, 34, 460], [290, 460], [276, 300, 236, 146], [160, 128, 92, 146]], fall);
  // Folds: soft ridges and hollows down the cloth.
  ctx.save();
  ctx.filter = 'blur(3px)';
  const folds = [[70, 0.75], [100, 0.35], [128, 0.7], [214, 0.72], [238, 0.35], [262, 0.7]];
  for (const [x, v] of folds) {
    ctx.strokeStyle = grey(v);
    ctx.lineWidth = 7;
    ctx.beginPath();
    ctx.moveTo(x + (160 - x) * 0.35, 180);
    ctx.quadraticCurveTo(x, 320, x - (160 - x) * 0.25, 460);
    ctx.stroke();
  }
  ctx.restore();
}

function hood(ctx) {
  path(ctx, [[160, 30], [206, 44, 210, 104], [222, 134], [160, 150], [98, 134], [110, 104], [114, 44, 160, 30]], 0.85);
  ctx.save();
  ctx.filter = 'blur(2px)';
  ctx.strokeStyle = grey(1);
  ctx.lineWidth = 5;
  ctx.beginPath();
  ctx.moveTo(122, 124);
  ctx.quadraticCurveTo(122, 66, 160, 54);
  ctx.quadraticCurveTo(198, 66, 198, 124);
  ctx.stroke();
  ctx.restore();
  // The dark of the face under the hood.
  path(ctx, [[160, 62], [188, 72, 190, 112], [176, 132], [160, 136], [144, 132], [130, 112], [132, 72, 160, 62]], 0.12);
}

// A pauldron of three lames, each overlapping the one below it.
function pauldron(ctx, x, direction) {
  const lames = [[190, 0.62], [172, 0.74], [152, 0.88]];
  lames.forEach(([y, height], k) => {
    const reach = 46 - k * 6;
    path(ctx, [
      [x - direction * 4, y - 22 + k * 4],
      [x + direction * reach * 0.9, y - 30, x + direction * reach, y + 4],
      [x + direction * reach * 0.5, y + 12, x - direction * 14, y + 8],
      [x - direction * 18, y - 8, x - direction * 4, y - 22 + k * 4],
    ], height);
  });
  dome(ctx, x + direction * 10, 142, 22, 16, 1, 0.7);
}

function armour(ctx) {
  pauldron(ctx, 112, -1);
  pauldron(ctx, 208, 1);
  // Breastplate, a shield that narrows to the belt.
  path(ctx, [[126, 148], [194, 148], [200, 200, 186, 246], [134, 246], [120, 200, 126, 148]], 0.82);
  path(ctx, [[160, 152], [164, 200], [160, 244], [156, 200]], 0.95);
  // Belt and the plates that hang from it.
  ctx.fillStyle = grey(0.9);
  ctx.fillRect(118, 244, 86, 12);
  dome(ctx, 161, 250, 10, 9, 1, 0.7);
  for (let k = 0; k < 4; k++) {
    const x = 122 + k * 20;
    path(ctx, [[x, 258], [x + 20, 258], [x + 19, 318 - Math.abs(k - 1.5) * 10], [x + 1, 318 - Math.abs(k - 1.5) * 10]], 0.68 + (k % 2) * 0.08);
  }
}

function glaive(ctx) {
  ctx.fillStyle = grey(0.85);
  ctx.fillRect(SHAFT_X - 3, 56, 6, H - 56);
  for (const y of [120, 220, 330]) ctx.fillRect(SHAFT_X - 5, y, 10, 6);
  // Blade: a crescent sweeping out toward the light.
  path(ctx, [[SHAFT_X + 2, 84], [SHAFT_X - 46, 60, SHAFT_X - 34, 0], [SHAFT_X - 12, 40, SHAFT_X + 3, 48], [SHAFT_X + 8, 66]], 0.95);
  path(ctx, [[SHAFT_X, 40], [SHAFT_X + 5, 6], [SHAFT_X + 10, 44]], 0.9);
}

function arm(ctx) {
  path(ctx, [[84, 170], [60, 196], [70, 238], [100, 236], [106, 200]], 0.7);
  dome(ctx, SHAFT_X + 4, 232, 16, 13, 0.95, 0.6);
}

function shape() {
  const c = canvas(W, H);
  const ctx = context(c);
  cloak(ctx);
  armour(ctx);
  hood(ctx);
  glaive(ctx);
  arm(ctx);
  return c;
}

function glow(ctx, x, y, r, colour) {
  const g = ctx.createRadialGradient(x, y, 0, x, y, r);
  g.addColorStop(0, colour);
  g.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.fillStyle = g;
  ctx.fillRect(x - r, y - r, r * 2, r * 2);
}

// Light of its own: eyes in the hood, the rune on the breastplate, the edge
// of the blade.
function embers(ctx) {
  ctx.save();
  ctx.globalCompositeOperation = 'lighter';
  for (const x of [150, 170]) {
    glow(ctx, x, 100, 12, 'rgba(255,190,90,0.55)');
    glow(ctx, x, 100, 3.2, 'rgba(255,246,210,1)');
  }
  ctx.strokeStyle = 'rgba(255,200,110,0.85)';
  ctx.shadowColor = 'rgba(255,170,70,1)';
  ctx.shadowBlur = 8;
  ctx.lineWidth = 1.6;
  ctx.beginPath();
  ctx.moveTo(160, 176);
  ctx.lineTo(172, 196);
  ctx.lineTo(160, 216);
  ctx.lineTo(148, 196);
  ctx.closePath();
  ctx.moveTo(160, 168);
  ctx.lineTo(160, 224);
  ctx.stroke();
  ctx.strokeStyle = 'rgba(255,226,160,0.9)';
  ctx.lineWidth = 1.4;
  ctx.beginPath();
  ctx.moveTo(SHAFT_X + 1, 82);
  ctx.quadraticCurveTo(SHAFT_X - 44, 58, SHAFT_X - 33, 2);
  ctx.stroke();
  ctx.restore();
}

// The hall's light catching the edges that face it, brightest at the top.
function rimLight(figure) {
  const rim = silhouette(figure, 'rgb(255,214,150)');
  const ctx = context(rim);
  ctx.globalCompositeOperation = 'destination-out';
  ctx.drawImage(figure, 3, 1.5);
  const fade = ctx.createLinearGradient(0, 0, 0, H);
  fade.addColorStop(0, 'rgba(0,0,0,0)');
  fade.addColorStop(0.45, 'rgba(0,0,0,0.25)');
  fade.addColorStop(1, 'rgba(0,0,0,1)');
  ctx.fillStyle = fade;
  ctx.fillRect(0, 0, W, H);
  return blurred(rim, 0.7);
}

export async function draw() {
  const grain = fractal(9, { period: 16, octaves: 4 });
  const figure = shape();
  const iron = cast(figure, {
    metal: IRON, depth: 10, bevel: 2, light: [-0.9, -0.35, 0.3], base: 0.2, key: 0.5, rim: 0.45, shine: 0.45,
    grain: (x, y) => grain(x / 10, y / 10),
  });
  const c = canvas(W, H);
  const ctx = context(c);
  ctx.drawImage(iron, 0, 0);
  ctx.globalCompositeOperation = 'lighter';
  ctx.globalAlpha = 0.85;
  ctx.drawImage(rimLight(figure), 0, 0);
  ctx.globalAlpha = 1;
  // The hem fades into the mist of the floor.
  ctx.globalCompositeOperation = 'destination-out';
  const hem = ctx.createLinearGradient(0, 360, 0, H);
  hem.addColorStop(0, 'rgba(0,0,0,0)');
  hem.addColorStop(1, 'rgba(0,0,0,0.85)');
  ctx.fillStyle = hem;
  ctx.fillRect(0, 360, W, H - 360);
  ctx.globalCompositeOperation = 'source-over';
  embers(ctx);
  return c;
}
