'use strict';
// The page in every state of states.json as Chromium draws it, with motion reduced, beside
// the pictures that WebKitGTK (the Linux web window's engine) made of the same states
// (tests/page-shots, under CTest). Where both exist, each pair is compared by the mean
// colour of its blocks: the engines smooth and place text a pixel apart, but art that is
// missing or a box out of place changes a block's colour as a whole.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { artifactPath, launchBrowser, openPage, setModel } = require('./helpers');

const STATES = JSON.parse(fs.readFileSync(path.join(__dirname, 'states.json'), 'utf8'));
const SETTLE_MS = 900;
const BLOCK = 40;
// How far, out of 255, a channel of a block's mean colour may lie from the other engine's:
// text that wraps a word apart stays below it, the 10 px frame missing from a block is
// about 40.
const BLOCK_LIMIT = 20;

function webkitPicture(name) {
  const dir = path.resolve(path.dirname(artifactPath('x')), '../webkit');
  const file = path.join(dir, name + '.png');
  return fs.existsSync(file) ? file : null;
}

// The blocks of two same-sized pictures whose mean colours differ beyond the limit.
async function differingBlocks(page, a, b) {
  const data = (file) => 'data:image/png;base64,' + fs.readFileSync(file).toString('base64');
  return page.evaluate(async ({ a, b, block, limit }) => {
    const load = (src) => new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = reject;
      img.src = src;
    });
    const pixels = (img) => {
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return ctx.getImageData(0, 0, img.width, img.height).data;
    };
    const [ia, ib] = await Promise.all([load(a), load(b)]);
    if (ia.width !== ib.width || ia.height !== ib.height) return [{ size: [ia.width, ia.height, ib.width, ib.height] }];
    const pa = pixels(ia);
    const pb = pixels(ib);
    const out = [];
    for (let y0 = 0; y0 < ia.height; y0 += block) {
      for (let x0 = 0; x0 < ia.width; x0 += block) {
        const sum = [0, 0, 0];
        let n = 0;
        for (let y = y0; y < Math.min(y0 + block, ia.height); y++) {
          for (let x = x0; x < Math.min(x0 + block, ia.width); x++) {
            const i = (y * ia.width + x) * 4;
            for (let c = 0; c < 3; c++) sum[c] += pa[i + c] - pb[i + c];
            n += 1;
          }
        }
        const diff = Math.max(...sum.map((s) => Math.abs(s) / n));
        if (diff > limit) out.push({ x: x0, y: y0, diff: Math.round(diff) });
      }
    }
    return out;
  }, { a: data(a), b: data(b), block: BLOCK, limit: BLOCK_LIMIT });
}

describe('the page in both engines', () => {
  let browser;
  let page;
  let blank;
  before(async () => {
    browser = await launchBrowser();
    page = await openPage(browser, { reducedMotion: 'reduce' });
    blank = await (await browser.newContext()).newPage();
  });
  after(() => browser.close());

  for (const [name, model] of STATES) {
    test(name, async () => {
      await setModel(page, model);
      await page.waitForTimeout(SETTLE_MS);
      // Transitions still running on a busy machine end first; animations that run under
      // reduced motion too, and never end, then stand at their start, as in
      // tests/page_shot.cpp.
      await page.evaluate(async () => {
        await Promise.all(
          document
            .getAnimations()
            .filter((a) => a.effect.getComputedTiming().endTime !== Infinity)
            .map((a) => a.finished.catch(() => {})),
        );
        for (const a of document.getAnimations()) {
          a.pause();
          a.currentTime = 0;
        }
      });
      const file = artifactPath(`chromium/${name}.png`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      await page.screenshot({ path: file });
      const other = webkitPicture(name);
      if (!other) return;
      const blocks = await differingBlocks(blank, file, other);
      assert.deepEqual(blocks, [], `${name}: WebKitGTK's picture ${other} differs from ${file}`);
    });
  }
});
