'use strict';
// What the page tests share: the browser, the page under test with the
// launcher's bound functions played by the test, and a reading of everything
// the page shows.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const DESIGN = { width: 1280, height: 760 };
const openContexts = new Set();

function pageUrl() {
  const url = process.env.NORVA_PAGE_URL;
  if (!url) throw new Error('NORVA_PAGE_URL is not set: run the page tests through tests/page/run');
  return url;
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${name} is not on PATH`);
}

function launchBrowser() {
  return chromium.launch({
    executablePath: findOnPath('chromium'),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Opens the page. `bound` names the launcher functions to provide; each call
// is recorded in window.calls with its arguments and whether a dialog was
// still shown at that moment. `ready` is the model norvaReady resolves with.
async function openPage(browser, { bound = [], ready = null, query = '', viewport = DESIGN, reducedMotion, clock = false, javaScript = true } = {}) {
  const context = await browser.newContext({ viewport, reducedMotion, javaScriptEnabled: javaScript });
  openContexts.add(context);
  context.once('close', () => openContexts.delete(context));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (clock) {
    // Time stands still until the test runs it.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.addInitScript(({ names, model }) => {
    window.calls = [];
    for (const name of names) {
      window[name] = (...args) => {
        const shade = document.getElementById('dlgShade');
        window.calls.push({ name, args, dialogShown: shade ? !shade.hidden : false });
        return Promise.resolve(name === 'norvaReady' ? model : null);
      };
    }
  }, { names: bound, model: ready });
  await page.goto(pageUrl() + query);
  if (javaScript) await page.evaluate(() => document.fonts.ready);
  page.errors = errors;
  return page;
}

// Closes every page opened so far: a page left open keeps animating and
// slows every test after it.
async function closePages() {
  await Promise.all([...openContexts].map((context) => context.close()));
}

const calls = (page) => page.evaluate(() => window.calls);
const setModel = (page, model) => page.evaluate((m) => window.norva.set(m), model);

// Everything the page shows, as plain values.
function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const text = (id) => $(id).textContent;
    const shown = (id) => !$(id).hidden;
    const bar = $('bbar');
    const play = $('play');
    const dialogShown = shown('dlgShade');
    return {
      title: text('winTitle'),
      status: text('status'),
      failed: $('status').classList.contains('failed'),
      dots: shown('dots'),
      mode: text('mode'),
      modeLook: $('mode').classList.contains('live') ? 'live' : 'warn',
      a: text('fileA'),
      b: text('fileB'),
      c: text('fileC'),
      bar: ['busy', 'run', 'finished', 'failed'].find((kind) => bar.classList.contains(kind)),
      width: $('barFill').style.width,
      barText: text('barText'),
      lit: document.querySelectorAll('#signs .sign.lit').length,
      full: $('wheel').classList.contains('full'),
      client: text('metaClient'),
      build: text('metaBuild'),
      right: text('metaRight'),
      look: ['waiting', 'lit', 'normal'].find((look) => play.classList.contains(look)),
      label: text('playLabel'),
      small: text('playSmall'),
      enabled: !play.disabled,
      server: text('srvLine'),
      serverLook: $('srvState').classList.contains('online') ? 'online' : $('srvState').classList.contains('down') ? 'down' : '',
      verify: shown('verify'),
      news: [...document.querySelectorAll('#news .entry')].map((entry) => ({
        date: entry.querySelector('.entry-date').textContent,
        title: entry.querySelector('.entry-title').textContent,
        text: entry.querySelector('.entry-text').textContent,
        kind: entry.classList.contains('notice') ? 'notice' : entry.classList.contains('empty') ? 'empty' : 'news',
      })),
      chronTag: shown('chronTag'),
      dialog: dialogShown
        ? { msg: text('dlgMsg'), sub: text('dlgSub'), yes: text('dlgYes'), no: shown('dlgNo') ? text('dlgNo') : null }
        : null,
      focused: document.activeElement && document.activeElement !== document.body ? document.activeElement.id : null,
    };
  });
}

// The parts of `actual` that `expected` names, for comparing against it.
function pick(actual, expected) {
  return Object.fromEntries(Object.keys(expected).map((key) => [key, actual[key]]));
}

function artifactPath(name) {
  const dir = process.env.NORVA_PAGE_ARTIFACTS || path.resolve(__dirname, '../../build/artifacts/page');
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}

module.exports = { DESIGN, artifactPath, calls, closePages, launchBrowser, openPage, pageUrl, pick, setModel, view };
