// Drawing helpers shared by the art pieces: seeded randomness, tileable
// noise, canvases, colour ramps and the bump lighting that turns a grey
// height sketch into cast bronze or gold.

export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Value noise on a lattice of `period` cells that wraps around, so a texture
// made from it tiles without seams.
export function noise2(seed, period) {
  const rand = random(seed);
  const lattice = new Float32Array(period * period).map(() => rand());
  const at = (i, j) => lattice[(((j % period) + period) % period) * period + (((i % period) + period) % period)];
  const smooth = (t) => t * t * (3 - 2 * t);
  return (x, y) => {
    const i = Math.floor(x);
    const j = Math.floor(y);
    const u = smooth(x - i);
    const v = smooth(y - j);
    const top = at(i, j) + (at(i + 1, j) - at(i, j)) * u;
    const bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * u;
    return top + (bottom - top) * v;
  };
}

// Fractal noise in 0..1: `octaves` layers of value noise, each twice as fine.
export function fractal(seed, { period = 256, octaves = 5, gain = 0.5 } = {}) {
  const layers = Array.from({ length: octaves }, (_, k) => noise2(seed + k * 101, period << k));
  return (x, y) => {
    let sum = 0;
    let weight = 1;
    let norm = 0;
    for (let k = 0; k < octaves; k++) {
      const f = 1 << k;
      sum += layers[k](x * f, y * f) * weight;
      norm += weight;
      weight *= gain;
    }
    return sum / norm;
  };
}

export function canvas(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

export function context(c) {
  return c.getContext('2d', { willReadFrequently: true });
}

export function hex(colour) {
  const v = parseInt(colour.slice(1), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

// A colour ramp: stops of [position 0..1, '#rrggbb'], looked up by t.
export function ramp(stops) {
  const parsed = stops.map(([t, c]) => [t, hex(c)]);
  return (t) => {
    if (t <= parsed[0][0]) return parsed[0][1];
    for (let k = 1; k < parsed.length; k++) {
      const [t1, c1] = parsed[k];
      if (t <= t1) {
        const [t0, c0] = parsed[k - 1];
        const u = (t - t0) / (t1 - t0 || 1);
        return [0, 1, 2].map((n) => c0[n] + (c1[n] - c0[n]) * u);
      }
    }
    return parsed[parsed.length - 1][1];
  };
}

export const BRONZE = ramp([
  [0, '#120a04'], [0.3, '#3a2610'], [0.55, '#7a5524'], [0.72, '#b8913e'],
  [0.84, '#dcb866'], [0.94, '#f4dc98'], [1, '#fff6d8'],
]);

export const GOLD = ramp([
  [0, '#1c1005'], [0.3, '#5a3a12'], [0.55, '#a77a2c'], [0.7, '#e0b85a'],
  [0.82, '#f6dc8a'], [0.93, '#fff2c4'], [1, '#ffffff'],
]);

export const IRON = ramp([
  [0, '#05070a'], [0.35, '#10151b'], [0.6, '#1f2831'], [0.78, '#36434e'],
  [0.9, '#5d6c76'], [1, '#a9b4b8'],
]);

// Lights a height sketch: grey is height, alpha is coverage. The light comes
// from the upper left; `depth` is how many pixels of relief full white means.
// A `rim` above 0 brightens slopes whatever way they face, as metal does
// when it is lit from behind.
export function emboss(source, { metal = BRONZE, depth = 6, light = [-0.55, -0.7, 0.45], grain = null, shine = 0.55, base = 0.5, key = 0.5, rim = 0 } = {}) {
  const w = source.width;
  const h = source.height;
  const input = context(source).getImageData(0, 0, w, h).data;
  const out = canvas(w, h);
  const outCtx = context(out);
  const image = outCtx.createImageData(w, h);
  const px = image.data;
  const len = Math.hypot(...light);
  const [lx, ly, lz] = light.map((v) => v / len);
  const halfLen = Math.hypot(lx, ly, lz + 1);
  const [hx, hy, hz] = [lx / halfLen, ly / halfLen, (lz + 1) / halfLen];
  const height = (x, y) => {
    const cx = Math.min(w - 1, Math.max(0, x));
    const cy = Math.min(h - 1, Math.max(0, y));
    const i = (cy * w + cx) * 4;
    return (input[i] / 255) * (input[i + 3] / 255);
  };
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      const alpha = input[i + 3];
      if (alpha === 0) continue;
      const nx = -(height(x + 1, y) - height(x - 1, y)) * depth * 0.5;
      const ny = -(height(x, y + 1) - height(x, y - 1)) * depth * 0.5;
      const nl = Math.hypot(nx, ny, 1);
      const diffuse = (nx * lx + ny * ly + lz) / nl;
      const specular = Math.pow(Math.max(0, (nx * hx + ny * hy + hz) / nl), 40) * shine;
      let t = base + key * diffuse + rim * (1 - 1 / nl);
      if (grain) t *= 1 + (grain(x, y) - 0.5) * 0.18;
      const c = metal(Math.min(1, Math.max(0, t)));
      px[i] = Math.min(255, c[0] + specular * 255);
      px[i + 1] = Math.min(255, c[1] + specular * 240);
      px[i + 2] = Math.min(255, c[2] + specular * 200);
      px[i + 3] = alpha;
    }
  }
  outCtx.putImageData(image, 0, 0);
  return out;
}

// A copy of `source` blurred by `radius` pixels, for soft bevels and glows.
export function blurred(source, radius) {
  const c = canvas(source.width, source.height);
  const ctx = context(c);
  ctx.filter = `blur(${radius}px)`;
  ctx.drawImage(source, 0, 0);
  return c;
}

// Keeps the pixels of `source` where `mask` is opaque.
export function clipTo(source, mask) {
  const c = canvas(source.width, source.height);
  const ctx = context(c);
  ctx.drawImage(source, 0, 0);
  ctx.globalCompositeOperation = 'destination-in';
  ctx.drawImage(mask, 0, 0);
  return c;
}

export async function loadCinzel() {
  const face = new FontFace('Cinzel', 'url(/font/cinzel.woff2)', { weight: '400 900' });
  document.fonts.add(await face.load());
}

// The colour of height `v` (0..1) in a grey height sketch.
export const grey = (v) => `rgb(${v * 255},${v * 255},${v * 255})`;

export function polar(cx, cy, r, a) {
  return [cx + r * Math.sin(a), cy - r * Math.cos(a)];
}

// `art` over a soft dark shadow of its own shape, so that it reads on any
// part of the painting.
export function onShadow(art, { blur = 4, offsetY = 2, alpha = 0.85, glow = null } = {}) {
  const c = canvas(art.width, art.height);
  const ctx = context(c);
  ctx.save();
  ctx.filter = `blur(${blur}px)`;
  ctx.globalAlpha = alpha;
  ctx.drawImage(silhouette(art, '#000'), 0, offsetY);
  if (glow) {
    ctx.filter = `blur(${blur * 3}px)`;
    ctx.globalAlpha = 1;
    ctx.drawImage(silhouette(art, glow), 0, 0);
  }
  ctx.restore();
  ctx.drawImage(art, 0, 0);
  return c;
}

export function silhouette(source, colour) {
  const c = canvas(source.width, source.height);
  const ctx = context(c);
  ctx.drawImage(source, 0, 0);
  ctx.globalCompositeOperation = 'source-in';
  ctx.fillStyle = colour;
  ctx.fillRect(0, 0, c.width, c.height);
  return c;
}

// Raised metal from a sketch drawn in grey: soft bevels, crisp edges.
export function cast(shape, { bevel = 1.4, ...light } = {}) {
  return clipTo(emboss(blurred(shape, bevel), light), shape);
}
