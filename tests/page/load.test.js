'use strict';
// Loading the page as the launcher serves it: what it fetches, how it fits
// the window, its decoration, and the server's rules for paths.
const assert = require('node:assert/strict');
const { after, afterEach, before, describe, test } = require('node:test');
const { closePages, launchBrowser, openPage, pageUrl, setModel } = require('./helpers');

const url = new URL(pageUrl());
const base = url.href.slice(0, url.href.lastIndexOf('/') + 1);

describe('loading', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(closePages);
  after(() => browser.close());

  test('everything the page loads comes from under its own prefix, and all of it is there', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    const requests = [];
    page.on('requestfinished', async (request) => {
      requests.push({ url: request.url(), status: (await request.response())?.status() });
    });
    page.on('requestfailed', (request) => requests.push({ url: request.url(), status: 'failed' }));
    await page.goto(url.href, { waitUntil: 'networkidle' });
    await page.evaluate(() => document.fonts.ready);
    const outside = requests.filter((r) => !r.url.startsWith(base));
    const broken = requests.filter((r) => r.status !== 200);
    assert.deepEqual(outside, []);
    assert.deepEqual(broken, []);
    const loaded = requests.map((r) => r.url.slice(base.length));
    for (const file of ['app.js', 'components.css', 'launcher.css', 'fonts/cinzel.woff2', 'img/bg.jpg', 'img/crest.png',
      'img/title.png', 'img/wheel.png', 'img/guardian.png']) {
      assert.ok(loaded.includes(file), `${file} was not loaded`);
    }
    assert.ok(loaded.some((file) => /^img\/frame\.[0-9a-f]{10}\.png$/.test(file)), 'no frame art');
    const page2 = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      cinzel: [400, 900].map((weight) => document.fonts.check(`${weight} 12px Cinzel`)),
      images: [...document.images].filter((img) => !img.complete || img.naturalWidth === 0).map((img) => img.src),
    }));
    assert.deepEqual(page2, { lang: 'en', title: 'Norva', cinzel: [true, true], images: [] });
    await context.close();
  });

  test('the typeface carries its weights from 400 to 900', async () => {
    const page = await openPage(browser);
    const widths = await page.evaluate(async () => {
      await document.fonts.load('400 40px Cinzel');
      const span = document.createElement('span');
      span.textContent = 'NORVA CHRONICLE';
      span.style.cssText = 'position:absolute;font:40px Cinzel;white-space:nowrap';
      document.body.append(span);
      return [400, 650, 900].map((weight) => {
        span.style.fontWeight = weight;
        return span.getBoundingClientRect().width;
      });
    });
    assert.ok(widths[0] < widths[1] && widths[1] < widths[2], `widths by weight: ${widths}`);
  });

  test('the window scales to fit, from its top-left corner', async () => {
    const page = await openPage(browser, { viewport: { width: 640, height: 600 } });
    const scale = () => page.evaluate(async () => {
      await new Promise(requestAnimationFrame);
      const box = document.getElementById('scale').getBoundingClientRect();
      return [box.left, box.top, Math.round(box.width * 100) / 100, Math.round(box.height * 100) / 100];
    });
    assert.deepEqual(await scale(), [0, 0, 640, 380]);
    await page.setViewportSize({ width: 1920, height: 1140 });
    assert.deepEqual(await scale(), [0, 0, 1920, 1140]);
    await page.setViewportSize({ width: 1600, height: 570 });
    assert.deepEqual(await scale(), [0, 0, 960, 570]);
  });

  test('the twelve signs sit on the wheel clockwise from the top and light in that order', async () => {
    const page = await openPage(browser);
    await setModel(page, { st: 'verifying', verifyDone: 3, verifyTotal: 12 });
    const signs = await page.evaluate(() => [...document.querySelectorAll('#signs .sign')].map((sign) => ({
      centre: [sign.offsetLeft + sign.offsetWidth / 2, sign.offsetTop + sign.offsetHeight / 2],
      lit: sign.classList.contains('lit'),
    })));
    assert.equal(signs.length, 12);
    assert.deepEqual(signs[0].centre, [407, 89]);
    assert.deepEqual(signs[1].centre, [546, 126]);
    assert.deepEqual(signs[3].centre, [684, 366]);
    assert.deepEqual(signs[9].centre, [130, 366]);
    assert.deepEqual(signs.map((s) => s.lit), [true, true, true, false, false, false, false, false, false, false, false, false]);
  });

  test('with reduced motion the wheel, ring, embers and button glow stand still', async () => {
    const animations = async (reducedMotion) => {
      const page = await openPage(browser, { reducedMotion });
      await setModel(page, { st: 'done' });
      const names = await page.evaluate(() => ['.wheel', '.ring', '.ember', '#play'].map(
        (selector) => getComputedStyle(document.querySelector(selector)).animationName));
      return names;
    };
    assert.deepEqual(await animations('reduce'), ['none', 'none', 'none', 'none']);
    assert.ok((await animations('no-preference')).every((name) => name !== 'none'));
  });

  test('the server answers only under its prefix, with the right content types', async () => {
    const get = async (address) => {
      const response = await fetch(address);
      await response.arrayBuffer();
      return [response.status, response.status === 200 ? response.headers.get('content-type').split(';')[0] : null];
    };
    const page = await openPage(browser);
    const art = await page.evaluate(() => [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
      .map((rule) => rule.cssText.match(/img\/[a-z-]+\.[0-9a-f]{10}\.svg/)?.[0]).find(Boolean));
    const cases = [
      [base + 'index.html', 200, 'text/html'],
      [base + 'app.js', 200, 'text/javascript'],
      [base + 'launcher.css', 200, 'text/css'],
      [base + 'img/crest.png', 200, 'image/png'],
      [base + 'img/bg.jpg', 200, 'image/jpeg'],
      [base + art, 200, 'image/svg+xml'],
      [base + 'fonts/cinzel.woff2', 200, 'font/woff2'],
      [`${url.origin}/`, 404],
      [`${url.origin}/index.html`, 404],
      [`${url.origin}/${'0'.repeat(24)}/index.html`, 404],
      [base + 'missing.html', 404],
      [base + '%2e%2e/index.html', 404],
    ];
    for (const [address, status, type = null] of cases) {
      assert.deepEqual(await get(address), [status, type], address);
    }
  });
});
