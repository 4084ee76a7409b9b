// The stage painting: the sunken observatory. A great round gate glows in the
// back wall behind where the wheel turns, a colonnade recedes into the dark
// on the left, mist lies on the floor and embers glow below.
import { canvas, context, fractal, random } from './lib.js';

export const type = 'jpeg';
const W = 1280;
const H = 715;
const GATE = { x: 900, y: 320, r: 348, rim: 424 };

const mix = (a, b, t) => a + (b - a) * t;
const clamp = (v) => Math.min(1, Math.max(0, v));
const smoothstep = (a, b, v) => {
  const t = clamp((v - a) / (b - a));
  return t * t * (3 - 2 * t);
};

// How dark a mortar joint makes a point, given its distance to the joint.
const joint = (distance, width) => 1 - 0.55 * (1 - smoothstep(0, width, Math.abs(distance)));

function masonry(x, y, d, angle) {
  if (d > GATE.r && d < GATE.rim) {
    const segment = (Math.PI * 2) / 44;
    const along = ((angle % segment) + segment) % segment;
    const arc = Math.min(along, segment - along) * d;
    return joint(arc, 2.2) * joint(d - GATE.r, 3) * joint(d - GATE.rim, 3) * joint(d - 386, 1.6);
  }
  const course = 46;
  const row = Math.floor(y / course);
  const block = 118;
  const shift = row % 2 ? block / 2 : 0;
  const inRow = y - row * course;
  const inBlock = (((x + shift) % block) + block) % block;
  return joint(Math.min(inRow, course - inRow), 2.4) * joint(Math.min(inBlock, block - inBlock), 2.4);
}

function gateGlow(d, swirl) {
  const t = d / GATE.r;
  const core = Math.exp(-t * t * 5.5);
  const body = Math.exp(-t * t * 1.6);
  return [
    mix(20, 255, core) + 60 * body * swirl,
    mix(52, 236, core) + 70 * body * swirl,
    mix(62, 196, core) + 66 * body * swirl,
  ];
}

function paintBase(ctx) {
  const image = ctx.createImageData(W, H);
  const px = image.data;
  const mottle = fractal(11, { period: 8, octaves: 5 });
  const grainy = fractal(12, { period: 64, octaves: 3 });
  const swirl = fractal(13, { period: 6, octaves: 5, gain: 0.55 });
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const dx = x - GATE.x;
      const dy = y - GATE.y;
      const d = Math.hypot(dx, dy);
      const angle = Math.atan2(dx, -dy);
      const i = (y * W + x) * 4;
      if (d < GATE.r) {
        const s = swirl(x / 150 + 2, y / 150 + 5);
        const [r, g, b] = gateGlow(d, smoothstep(0.45, 0.8, s));
        px[i] = r; px[i + 1] = g; px[i + 2] = b; px[i + 3] = 255;
        continue;
      }
      const light = 1.5 * Math.exp(-(((d - GATE.r) / 150) ** 2)) + 0.5 * Math.exp(-(((d - GATE.r) / 520) ** 2));
      const stone = (0.62 + 0.55 * mottle(x / 160, y / 160)) * (0.9 + 0.2 * grainy(x / 9, y / 9));
      const v = stone * masonry(x, y, d, angle);
      const warm = smoothstep(420, 715, y);
      const r = v * (14 + 92 * light) + 26 * warm;
      const g = v * (22 + 78 * light) + 11 * warm;
      const b = v * (28 + 58 * light) + 4 * warm;
      px[i] = r; px[i + 1] = g; px[i + 2] = b; px[i + 3] = 255;
    }
  }
  ctx.putImageData(image, 0, 0);
}

// A pointed arch opening in a wall plane, in local units of its own width.
function archPath(ctx, x, y, w, h) {
  ctx.moveTo(x, y + h);
  ctx.lineTo(x, y + w * 0.55);
  ctx.quadraticCurveTo(x, y, x + w / 2, y - w * 0.12);
  ctx.quadraticCurveTo(x + w, y, x + w, y + w * 0.55);
  ctx.lineTo(x + w, y + h);
  ctx.closePath();
}

// The colonnade: bays that shrink and pale toward the gate. Each bay is a
// dark pier with a lit edge on the side that faces the gate.
function paintColonnade(ctx) {
  const bays = [
    { x: -40, top: 70, w: 150, pier: 70 },
    { x: 150, top: 150, w: 110, pier: 50 },
    { x: 300, top: 205, w: 80, pier: 36 },
    { x: 410, top: 245, w: 58, pier: 26 },
    { x: 492, top: 272, w: 42, pier: 18 },
  ];
  bays.forEach((bay, k) => {
    const far = k / (bays.length - 1);
    const floor = 600 - far * 40;
    const opening = ctx.createLinearGradient(0, bay.top, 0, floor);
    opening.addColorStop(0, `rgba(40,70,80,${0.25 + far * 0.3})`);
    opening.addColorStop(1, `rgba(70,60,45,${0.3 + far * 0.2})`);
    ctx.fillStyle = opening;
    ctx.beginPath();
    archPath(ctx, bay.x + bay.pier, bay.top, bay.w, floor - bay.top);
    ctx.fill();
    const pierTop = bay.top - bay.w * 0.2;
    const pier = ctx.createLinearGradient(bay.x, 0, bay.x + bay.pier, 0);
    const shade = mix(5, 22, far);
    pier.addColorStop(0, `rgb(${shade},${shade + 4},${shade + 7})`);
    pier.addColorStop(0.78, `rgb(${shade + 8},${shade + 12},${shade + 14})`);
    pier.addColorStop(1, `rgb(${shade + 70},${shade + 58},${shade + 38})`);
    ctx.fillStyle = pier;
    ctx.fillRect(bay.x, pierTop, bay.pier, floor - pierTop + 200);
    ctx.fillStyle = `rgba(0,0,0,${0.5 - far * 0.3})`;
    ctx.fillRect(bay.x - 6, pierTop + 18, bay.pier + 12, 7);
    ctx.fillRect(bay.x - 6, floor - 26, bay.pier + 12, 9);
  });
  const lintel = ctx.createLinearGradient(0, 40, 0, 120);
  lintel.addColorStop(0, 'rgba(3,5,8,0.95)');
  lintel.addColorStop(1, 'rgba(3,5,8,0)');
  ctx.fillStyle = lintel;
  ctx.fillRect(0, 0, 560, 140);
}

function paintShafts(ctx) {
  ctx.save();
  ctx.globalCompositeOperation = 'screen';
  ctx.filter = 'blur(18px)';
  const rand = random(21);
  for (let k = 0; k < 7; k++) {
    const a = 2.2 + k * 0.13 + rand() * 0.05;
    const spread = 0.025 + rand() * 0.03;
    const reach = 700 + rand() * 300;
    const shaft = ctx.createRadialGradient(GATE.x, GATE.y, 80, GATE.x, GATE.y, reach);
    shaft.addColorStop(0, 'rgba(255,225,160,0.22)');
    shaft.addColorStop(1, 'rgba(255,225,160,0)');
    ctx.fillStyle = shaft;
    ctx.beginPath();
    ctx.moveTo(GATE.x, GATE.y);
    ctx.lineTo(GATE.x + Math.sin(a - spread) * reach, GATE.y - Math.cos(a - spread) * reach);
    ctx.lineTo(GATE.x + Math.sin(a + spread) * reach, GATE.y - Math.cos(a + spread) * reach);
    ctx.closePath();
    ctx.fill();
  }
  ctx.restore();
}

function paintStars(ctx) {
  const rand = random(31);
  for (let k = 0; k < 260; k++) {
    const a = rand() * Math.PI * 2;
    const r = Math.sqrt(rand()) * GATE.r * 0.97;
    const x = GATE.x + Math.sin(a) * r;
    const y = GATE.y - Math.cos(a) * r;
    const size = rand() < 0.08 ? 1.6 : 0.8;
    ctx.fillStyle = `rgba(255,250,230,${0.25 + rand() * 0.6})`;
    ctx.beginPath();
    ctx.arc(x, y, size, 0, Math.PI * 2);
    ctx.fill();
  }
}

function paintGateRim(ctx) {
  const rim = ctx.createRadialGradient(GATE.x, GATE.y, GATE.r - 24, GATE.x, GATE.y, GATE.r + 10);
  rim.addColorStop(0, 'rgba(255,220,150,0)');
  rim.addColorStop(0.8, 'rgba(255,214,140,0.55)');
  rim.addColorStop(1, 'rgba(255,214,140,0)');
  ctx.fillStyle = rim;
  ctx.beginPath();
  ctx.arc(GATE.x, GATE.y, GATE.r + 10, 0, Math.PI * 2);
  ctx.fill();
}

// Mist and the glow of embers, laid over the whole painting.
function paintAir(ctx) {
  const image = ctx.getImageData(0, 0, W, H);
  const px = image.data;
  const mist = fractal(41, { period: 8, octaves: 5, gain: 0.55 });
  const grain = random(42);
  for (let y = 0; y < H; y++) {
    const low = smoothstep(380, 700, y);
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      const m = smoothstep(0.38, 0.8, mist(x / 260, y / 110)) * (0.25 + 0.75 * low);
      const ember = Math.exp(-(((x - 760) / 700) ** 2)) * smoothstep(520, 715, y);
      const noise = (grain() - 0.5) * 7;
      px[i] = px[i] + (150 - px[i]) * m * 0.32 + 120 * ember + noise;
      px[i + 1] = px[i + 1] + (170 - px[i + 1]) * m * 0.3 + 46 * ember + noise;
      px[i + 2] = px[i + 2] + (172 - px[i + 2]) * m * 0.28 + 14 * ember + noise;
    }
  }
  ctx.putImageData(image, 0, 0);
}

export async function draw() {
  const c = canvas(W, H);
  const ctx = context(c);
  paintBase(ctx);
  paintStars(ctx);
  paintGateRim(ctx);
  paintColonnade(ctx);
  paintShafts(ctx);
  paintAir(ctx);
  return c;
}
