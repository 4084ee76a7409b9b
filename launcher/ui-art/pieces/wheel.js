// The great wheel: a cast bronze orrery with twelve sign medallions on the
// circle of radius 277 around (407, 366), where the page lights them.
import { BRONZE, canvas, cast, context, fractal, grey, polar } from './lib.js';

export const type = 'png';
const W = 816;
const H = 732;
const CX = 407;
const CY = 366;
const TAU = Math.PI * 2;

function ring(ctx, r0, r1, height) {
  ctx.fillStyle = grey(height);
  ctx.beginPath();
  ctx.arc(CX, CY, r1, 0, TAU);
  ctx.arc(CX, CY, r0, 0, TAU, true);
  ctx.fill();
}

function disc(ctx, x, y, r, height) {
  ctx.fillStyle = grey(height);
  ctx.beginPath();
  ctx.arc(x, y, r, 0, TAU);
  ctx.fill();
}

function radialTicks(ctx, count, r0, r1, width, height, offset = 0) {
  ctx.strokeStyle = grey(height);
  ctx.lineWidth = width;
  ctx.beginPath();
  for (let k = 0; k < count; k++) {
    const a = offset + (k * TAU) / count;
    ctx.moveTo(...polar(CX, CY, r0, a));
    ctx.lineTo(...polar(CX, CY, r1, a));
  }
  ctx.stroke();
}

function spoke(ctx, a) {
  const along = (r, side) => polar(CX, CY, r, a + side);
  const shape = (r0, r1, w0, w1, height) => {
    ctx.fillStyle = grey(height);
    ctx.beginPath();
    ctx.moveTo(...along(r0, -w0 / r0));
    ctx.lineTo(...along(r1, -w1 / r1));
    ctx.lineTo(...along(r1, w1 / r1));
    ctx.lineTo(...along(r0, w0 / r0));
    ctx.closePath();
    ctx.fill();
  };
  shape(76, 250, 6, 4, 0.55);
  shape(76, 250, 2.4, 1.4, 0.85);
  disc(ctx, ...polar(CX, CY, 150, a), 7, 0.75);
  disc(ctx, ...polar(CX, CY, 150, a), 3, 0.95);
}

// Twelve sigils of our own, drawn in a box of ±1 around the medallion centre.
const SIGILS = [
  (g) => { g.circle(0, 0, 0.62); g.dot(0, 0, 0.16); },
  (g) => { g.arc(0, 0, 0.62, 0.6, TAU - 0.6); g.arc(0.28, 0, 0.46, 1.9, TAU - 1.9); },
  (g) => { g.poly([[0, -0.7], [0.64, 0.5], [-0.64, 0.5]]); },
  (g) => { g.poly([[0, 0.7], [0.64, -0.5], [-0.64, -0.5]]); g.line(-0.4, 0, 0.4, 0); },
  (g) => { g.wave(-0.28); g.wave(0.28); },
  (g) => { g.circle(0, 0.1, 0.42); g.line(0, -0.8, 0, 0.52); g.line(-0.42, -0.5, 0.42, -0.5); },
  (g) => { g.line(0, 0.72, 0, -0.7); g.poly([[-0.42, -0.28], [0, -0.72], [0.42, -0.28]], false); g.line(-0.4, 0.3, 0.4, 0.3); },
  (g) => { g.dot(0, -0.46, 0.17); g.dot(-0.46, 0.36, 0.17); g.dot(0.46, 0.36, 0.17); g.circle(0, 0.08, 0.72); },
  (g) => { g.arc(0, 0, 0.6, Math.PI * 0.2, Math.PI * 1.7); g.line(0, 0, 0.55, -0.55); g.dot(0, 0, 0.12); },
  (g) => { g.poly([[0, -0.72], [0.56, 0], [0, 0.72], [-0.56, 0]]); g.dot(0, 0, 0.14); },
  (g) => { g.line(-0.32, -0.66, -0.32, 0.66); g.line(0.32, -0.66, 0.32, 0.66); g.line(-0.62, 0, 0.62, 0); },
  (g) => { g.star(0.7); },
];

function sigilPen(ctx, x, y, size) {
  const p = (u, v) => [x + u * size, y + v * size];
  return {
    circle(u, v, r) { ctx.beginPath(); ctx.arc(...p(u, v), r * size, 0, TAU); ctx.stroke(); },
    arc(u, v, r, a0, a1) { ctx.beginPath(); ctx.arc(...p(u, v), r * size, a0, a1); ctx.stroke(); },
    dot(u, v, r) { ctx.beginPath(); ctx.arc(...p(u, v), r * size, 0, TAU); ctx.fill(); },
    line(u0, v0, u1, v1) { ctx.beginPath(); ctx.moveTo(...p(u0, v0)); ctx.lineTo(...p(u1, v1)); ctx.stroke(); },
    poly(points, closed = true) {
      ctx.beginPath();
      points.forEach(([u, v], k) => (k ? ctx.lineTo(...p(u, v)) : ctx.moveTo(...p(u, v))));
      if (closed) ctx.closePath();
      ctx.stroke();
    },
    wave(v) {
      ctx.beginPath();
      for (let k = 0; k <= 16; k++) {
        const u = -0.7 + (k / 16) * 1.4;
        const [px, py] = p(u, v + Math.sin(k * 0.8) * 0.14);
        k ? ctx.lineTo(px, py) : ctx.moveTo(px, py);
      }
      ctx.stroke();
    },
    star(r) {
      ctx.beginPath();
      for (let k = 0; k < 10; k++) {
        const rr = k % 2 ? r * 0.42 : r;
        const [px, py] = p(rr * Math.sin((k * Math.PI) / 5), -rr * Math.cos((k * Math.PI) / 5));
        k ? ctx.lineTo(px, py) : ctx.moveTo(px, py);
      }
      ctx.closePath();
      ctx.stroke();
    },
  };
}

function medallion(ctx, i) {
  const [x, y] = polar(CX, CY, 277, (i * Math.PI) / 6);
  disc(ctx, x, y, 30, 0.95);
  disc(ctx, x, y, 27, 0.6);
  disc(ctx, x, y, 24.5, 0.3);
  ctx.strokeStyle = grey(0.9);
  ctx.fillStyle = grey(0.9);
  ctx.lineWidth = 3;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  SIGILS[i](sigilPen(ctx, x, y, 18));
}

function hub(ctx) {
  disc(ctx, CX, CY, 80, 0.7);
  disc(ctx, CX, CY, 72, 0.45);
  ctx.fillStyle = grey(0.9);
  ctx.beginPath();
  for (let k = 0; k < 16; k++) {
    const r = k % 2 ? 26 : 66;
    const [x, y] = polar(CX, CY, r, (k * Math.PI) / 8);
    k ? ctx.lineTo(x, y) : ctx.moveTo(x, y);
  }
  ctx.closePath();
  ctx.fill();
  disc(ctx, CX, CY, 24, 0.6);
  disc(ctx, CX, CY, 16, 1);
}

function sketch() {
  const c = canvas(W, H);
  const ctx = context(c);
  ring(ctx, 300, 324, 0.7);
  ring(ctx, 316, 324, 1);
  ring(ctx, 300, 305, 0.95);
  radialTicks(ctx, 120, 306, 314, 1.6, 0.45);
  radialTicks(ctx, 24, 304, 318, 3, 0.5, Math.PI / 24);
  ring(ctx, 248, 254, 0.9);
  for (let i = 0; i < 12; i++) {
    const a = (i * Math.PI) / 6 + Math.PI / 12;
    ctx.fillStyle = grey(0.8);
    ctx.beginPath();
    const tip = (r, da) => polar(CX, CY, r, a + da);
    ctx.moveTo(...tip(300, 0));
    ctx.lineTo(...tip(277, 0.05));
    ctx.lineTo(...tip(254, 0));
    ctx.lineTo(...tip(277, -0.05));
    ctx.closePath();
    ctx.fill();
  }
  for (let i = 0; i < 12; i++) spoke(ctx, (i * Math.PI) / 6 + Math.PI / 12);
  ring(ctx, 176, 194, 0.62);
  ring(ctx, 176, 180, 0.9);
  ring(ctx, 190, 194, 0.9);
  radialTicks(ctx, 60, 182, 188, 1.4, 0.35);
  ring(ctx, 212, 216, 0.7);
  ring(ctx, 112, 120, 0.75);
  hub(ctx);
  for (let i = 0; i < 12; i++) medallion(ctx, i);
  return c;
}

export async function draw() {
  const grain = fractal(7, { period: 32, octaves: 4 });
  return cast(sketch(), {
    metal: BRONZE, depth: 9, base: 0.3, key: 0.3, rim: 1.6, shine: 0.35, grain: (x, y) => grain(x / 24, y / 24),
  });
}
