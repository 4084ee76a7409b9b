// The stage painting: the great hall of the sunken observatory, seen down
// its nave. A door of light at the far end sits behind the wheel's hub;
// piers, arcades and vault ribs recede toward it through mist. The hall is
// cast pixel by pixel from a small model of its stone, then misted, rayed
// and grained by hand.
import { canvas, context, fractal, random } from './lib.js';

export const type = 'jpeg';
const W = 1280;
const H = 715;
const EYE = { x: 900, y: 330, focal: 720 };

// The hall, in units of the eye's height over the floor; y grows downward.
const HALL = {
  halfWidth: 1.3,
  floor: 1,
  spring: -1.1,
  apex: -2.05,
  far: 11.9,
  firstPier: 1.2,
  bay: 1.25,
  piers: 9,
  pierLength: 0.34,
  pierDepth: 0.22,
  arcadeSpring: -0.05,
  arcadeApex: -0.72,
  door: { halfWidth: 0.34, top: -0.95 },
};
const LIGHT = { x: 0, y: 0.15, z: HALL.far - 0.2 };

const mix = (a, b, t) => a + (b - a) * t;
const clamp = (v) => Math.min(1, Math.max(0, v));
const smoothstep = (a, b, v) => {
  const t = clamp((v - a) / (b - a));
  return t * t * (3 - 2 * t);
};
const pierAt = (k) => HALL.firstPier + k * HALL.bay;

const stone = fractal(17, { period: 64, octaves: 5 });
const wear = fractal(18, { period: 16, octaves: 3 });

// Height of the vault over the nave at a given x: a pointed barrel.
function vaultAt(x) {
  const u = Math.min(1, Math.abs(x) / HALL.halfWidth);
  return HALL.spring + (HALL.apex - HALL.spring) * Math.pow(1 - u, 0.62);
}

// Height of the arcade's pointed arch at depth z, or null on a pier.
function arcadeAt(z) {
  for (let k = 0; k < HALL.piers - 1; k++) {
    const from = pierAt(k) + HALL.pierLength / 2;
    const to = pierAt(k + 1) - HALL.pierLength / 2;
    if (z > from && z < to) {
      const u = Math.abs((z - from) / (to - from) - 0.5) * 2;
      return HALL.arcadeSpring + (HALL.arcadeApex - HALL.arcadeSpring) * Math.pow(1 - u, 0.55);
    }
  }
  return null;
}

function masonry(u, v, course, length) {
  const row = Math.floor(v / course);
  const along = u / length + (row % 2) * 0.5;
  const du = Math.abs(along - Math.round(along)) * length;
  const dv = Math.abs(v / course - Math.round(v / course)) * course;
  return 0.55 + 0.45 * smoothstep(0, 0.018, Math.min(du, dv));
}

// The nearest surface along the ray through (dx, dy, 1): its depth, normal
// and what it is made of.
function castRay(dx, dy) {
  const side = dx < 0 ? -1 : 1;
  const ax = Math.abs(dx);
  let hit = { z: HALL.far, kind: 'far', n: [0, 0, -1] };
  const offer = (z, kind, n) => {
    if (z > 0 && z < hit.z) hit = { z, kind, n };
  };
  if (dy > 0) offer(HALL.floor / dy, 'floor', [0, -1, 0]);
  for (let k = 0; k < HALL.piers; k++) {
    const z0 = pierAt(k) - HALL.pierLength / 2;
    const z1 = pierAt(k) + HALL.pierLength / 2;
    const inner = HALL.halfWidth - HALL.pierDepth;
    const zFront = z0;
    const xFront = ax * zFront;
    const yFront = dy * zFront;
    if (xFront >= inner && xFront <= HALL.halfWidth && yFront >= HALL.spring && yFront <= HALL.floor) {
      offer(zFront, 'pierFront', [0, 0, -1]);
    }
    if (ax > 0) {
      const zInner = inner / ax;
      const y = dy * zInner;
      if (zInner >= z0 && zInner <= z1 && y >= HALL.spring && y <= HALL.floor) offer(zInner, 'pier', [-side, 0, 0]);
    }
  }
  if (ax > 0) {
    const zWall = HALL.halfWidth / ax;
    const y = dy * zWall;
    if (y >= HALL.spring && y <= HALL.floor) {
      const arch = arcadeAt(zWall);
      offer(zWall, arch !== null && y > arch ? 'aisle' : 'wall', [-side, 0, 0]);
    }
  }
  if (dy < 0) {
    // Bisection between the eye and the far wall for the vault's surface.
    let lo = 0.05;
    let hi = hit.z;
    const below = (z) => dy * z > vaultAt(dx * z);
    if (!below(hi)) {
      for (let step = 0; step < 22; step++) {
        const mid = (lo + hi) / 2;
        if (below(mid)) lo = mid;
        else hi = mid;
      }
      const x = dx * hi;
      offer(hi, 'vault', [(-x / HALL.halfWidth) * 0.8, 1, 0]);
    }
  }
  return hit;
}

function lightAt(p, n) {
  const lx = LIGHT.x - p[0];
  const ly = LIGHT.y - p[1];
  const lz = LIGHT.z - p[2];
  const distance = Math.hypot(lx, ly, lz);
  const nl = Math.hypot(...n);
  // Wrapped so that faces turned half away from the door still catch some.
  const facing = (n[0] * lx + n[1] * ly + n[2] * lz) / (nl * distance);
  const wrapped = Math.max(0, (facing + 0.45) / 1.45);
  return (wrapped * 2.4) / (1 + distance * distance * 0.07);
}

// Colour of the stone itself, before light and air.
function albedo(hit, p) {
  const [x, y, z] = p;
  switch (hit.kind) {
    case 'floor': {
      const flag = masonry(x + 13, z, 0.5, 0.5);
      return 0.42 * flag * (0.7 + 0.5 * stone(x * 3, z * 3));
    }
    case 'wall':
      return 0.38 * masonry(z, y, 0.26, 0.62) * (0.65 + 0.6 * stone(z * 2, y * 2));
    case 'pier':
    case 'pierFront': {
      const band = [HALL.spring + 0.05, HALL.spring + 0.13, 0.88, 0.94].some((b) => Math.abs(y - b) < 0.018);
      return (band ? 0.2 : 0.5) * masonry(z * 2 + x, y, 0.3, 9) * (0.7 + 0.5 * wear(z * 6, y * 3));
    }
    case 'vault': {
      const nearest = Math.round((z - HALL.firstPier) / HALL.bay);
      const onRib = Math.abs(z - pierAt(nearest)) < HALL.pierLength / 2 && nearest >= 0 && nearest < HALL.piers;
      return (onRib ? 0.5 : 0.3) * (0.6 + 0.6 * stone(z * 2, x * 2));
    }
    case 'aisle':
      return 0.05;
    default:
      return 0.3 * masonry(x, y, 0.3, 0.7);
  }
}

function inDoor(p) {
  const u = Math.abs(p[0]) / HALL.door.halfWidth;
  if (u > 1 || p[1] > HALL.floor) return false;
  const top = HALL.door.top + (1 - Math.sqrt(1 - u * u)) * 0.45;
  return p[1] > top;
}

function paintHall(ctx) {
  const image = ctx.createImageData(W, H);
  const px = image.data;
  const ripple = fractal(27, { period: 32, octaves: 3 });
  for (let sy = 0; sy < H; sy++) {
    for (let sx = 0; sx < W; sx++) {
      const dx = (sx - EYE.x) / EYE.focal;
      const dy = (sy - EYE.y) / EYE.focal;
      const hit = castRay(dx, dy);
      const p = [dx * hit.z, dy * hit.z, hit.z];
      let r;
      let g;
      let b;
      if (hit.kind === 'far' && inDoor(p)) {
        r = 255; g = 244; b = 214;
      } else {
        const a = albedo(hit, p);
        const light = lightAt(p, hit.n);
        const ambient = 0.3;
        r = a * (light * 270 + ambient * 46);
        g = a * (light * 196 + ambient * 74);
        b = a * (light * 120 + ambient * 90);
        if (hit.kind === 'floor') {
          const shimmer = 0.75 + 0.5 * ripple(p[0] * 4, p[2] * 1.2);
          const reflection = Math.exp(-((p[0] / (0.22 + p[2] * 0.015)) ** 2)) * smoothstep(1, HALL.far, p[2]) * shimmer;
          r += reflection * 150; g += reflection * 122; b += reflection * 86;
        }
      }
      // Air between the eye and the surface, glowing toward the door.
      const fromDoor = Math.hypot(sx - EYE.x, (sy - EYE.y - 30) * 1.15);
      const glow = 0.95 * Math.exp(-((fromDoor / 150) ** 2)) + 0.3 * Math.exp(-((fromDoor / 430) ** 2));
      const keep = Math.exp(-hit.z / 8.5);
      const i = (sy * W + sx) * 4;
      px[i] = r * keep + (12 + 240 * glow) * (1 - keep);
      px[i + 1] = g * keep + (20 + 205 * glow) * (1 - keep);
      px[i + 2] = b * keep + (25 + 150 * glow) * (1 - keep);
      px[i + 3] = 255;
    }
  }
  ctx.putImageData(image, 0, 0);
}

// The door and its reflection blooming into the air around them.
function paintBloom(ctx) {
  const copy = canvas(W, H);
  const copyCtx = context(copy);
  copyCtx.filter = 'brightness(0.9) contrast(2.2) blur(16px)';
  copyCtx.drawImage(ctx.canvas, 0, 0);
  ctx.save();
  ctx.globalCompositeOperation = 'screen';
  ctx.globalAlpha = 0.6;
  ctx.drawImage(copy, 0, 0);
  ctx.restore();
}

// Shafts of the door's light through the dust of the nave.
function paintRays(ctx) {
  ctx.save();
  ctx.globalCompositeOperation = 'screen';
  ctx.filter = 'blur(12px)';
  const rand = random(21);
  for (let k = 0; k < 18; k++) {
    const a = rand() * Math.PI * 2;
    const spread = 0.015 + rand() * 0.035;
    const reach = 420 + rand() * 520;
    const ray = ctx.createRadialGradient(EYE.x, EYE.y + 20, 40, EYE.x, EYE.y + 20, reach);
    ray.addColorStop(0, `rgba(255,222,160,${0.05 + rand() * 0.07})`);
    ray.addColorStop(1, 'rgba(255,222,160,0)');
    ctx.fillStyle = ray;
    ctx.beginPath();
    ctx.moveTo(EYE.x, EYE.y + 20);
    ctx.lineTo(EYE.x + Math.sin(a - spread) * reach, EYE.y + 20 - Math.cos(a - spread) * reach);
    ctx.lineTo(EYE.x + Math.sin(a + spread) * reach, EYE.y + 20 - Math.cos(a + spread) * reach);
    ctx.closePath();
    ctx.fill();
  }
  ctx.restore();
}

function paintDust(ctx) {
  const rand = random(33);
  for (let k = 0; k < 220; k++) {
    const a = rand() * Math.PI * 2;
    const r = 40 + Math.pow(rand(), 0.7) * 460;
    const x = EYE.x + Math.sin(a) * r;
    const y = EYE.y + Math.cos(a) * r * 0.8;
    ctx.fillStyle = `rgba(255,236,200,${(0.15 + rand() * 0.5) * Math.exp(-r / 380)})`;
    ctx.beginPath();
    ctx.arc(x, y, rand() < 0.1 ? 1.5 : 0.8, 0, Math.PI * 2);
    ctx.fill();
  }
}

// Mist on the floor, the glow of embers below and a painter's grain.
function paintMist(ctx) {
  const image = ctx.getImageData(0, 0, W, H);
  const px = image.data;
  const mist = fractal(41, { period: 8, octaves: 5, gain: 0.55 });
  const brush = fractal(43, { period: 32, octaves: 3 });
  const grain = random(42);
  for (let y = 0; y < H; y++) {
    const low = smoothstep(340, 660, y);
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      const m = smoothstep(0.42, 0.85, mist(x / 320, y / 80)) * (0.06 + 0.94 * low);
      const ember = Math.exp(-(((x - 700) / 620) ** 2)) * smoothstep(560, 715, y);
      const stroke = 0.93 + 0.14 * brush(x / 12 + y / 36, y / 4);
      const noise = (grain() - 0.5) * 6;
      const tint = [120, 140, 142];
      const warm = [92, 44, 16];
      for (let k = 0; k < 3; k++) {
        const misted = px[i + k] + (tint[k] - px[i + k]) * m * 0.3;
        px[i + k] = misted * stroke + warm[k] * ember + noise;
      }
    }
  }
  ctx.putImageData(image, 0, 0);
}

export async function draw() {
  const c = canvas(W, H);
  const ctx = context(c);
  paintHall(ctx);
  paintBloom(ctx);
  paintRays(ctx);
  paintDust(ctx);
  paintMist(ctx);
  return c;
}
