'use strict';
// Pictures of the page in its main states, saved as artefacts for a person
// to look at.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, test } = require('node:test');
const { artifactPath, launchBrowser, openPage, setModel } = require('./helpers');

const MIB = 1048576;
// Long enough for the bar and the signs to finish their transitions.
const SETTLE_MS = 900;

const SERVER = {
  mode: 'LIVE', server: '127.0.0.1', online: true, files: 301, bytes: 6185123773,
  build: 'b4127-win64', version: '20310418-120000', notice: '',
  news: [
    { date: '18 APR', title: 'The Sunken Orrery opens', text: 'The great wheel turns again beneath the old observatory. Light all twelve signs to open the vault.' },
    { date: '11 APR', title: 'Twin realms merged', text: 'Characters from both realms now share one world. Names that clashed were given a choice of new ones.' },
    { date: '02 APR', title: 'Spring festival', text: 'Lanterns return to the harbour for two weeks, with a mount for everyone who lights all seven.' },
  ],
};

const SHOTS = [
  ['checking', { ...SERVER, st: 'checking', files: 0, bytes: 0, build: '', version: '', online: null, news: null }],
  ['downloading', {
    ...SERVER, st: 'downloading', file: 'data/pack/orrery.pak', got: 178 * MIB, total: 412 * MIB, speed: 6.3 * MIB,
    reused: 1870 * MIB, filesDone: 4, filesTotal: 9,
  }],
  ['done', { ...SERVER, st: 'done', patched: 9, downloaded: 412 * MIB, notice: 'The realm restarts at 04:00 for a short maintenance.' }],
  ['dialog', {
    ...SERVER, st: 'error', msg: 'Download stopped', detail: 'chunk 3f9a0c51d2e7: connection reset by peer',
    dlg: {
      id: 1, msg: 'Could not finish the update. Try again?',
      sub: 'chunk 3f9a0c51d2e7: connection reset by peer. What was downloaded is kept; the next try continues from there.',
      yes: 'Retry', no: 'Close',
    },
  }],
  ['running', { ...SERVER, st: 'running', another: true, patched: 9, downloaded: 412 * MIB }],
];

describe('screenshots', () => {
  let browser;
  let page;
  before(async () => {
    browser = await launchBrowser();
    page = await openPage(browser);
  });
  after(() => browser.close());

  for (const [name, model] of SHOTS) {
    test(name, async () => {
      await setModel(page, model);
      await page.waitForTimeout(SETTLE_MS);
      const file = artifactPath(`${name}.png`);
      await page.screenshot({ path: file });
      assert.ok(fs.statSync(file).size > 100000, `${file} looks empty`);
    });
  }
});
