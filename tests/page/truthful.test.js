'use strict';
// Screens that must not claim an update that did not happen: the player chose to play
// without one, or another launcher does the update; and dialog text that must stay inside
// its box.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { launchBrowser, openPage, pick, setModel, view } = require('./helpers');

const RELEASE = { files: 301, bytes: 6185123773, build: 'b4127-win64', version: '20310418-120000' };
const notUpdated = { bar: 'failed', width: '100%', barText: '', lit: 0, full: false };

const STATES = [
  {
    name: 'done without an update, with the message the launcher gives',
    model: { st: 'done', unchecked: true, msg: 'No game files are installed yet', detail: 'the server did not answer in time' },
    expect: {
      title: 'NORVA', status: 'Ready to play, not updated', failed: false, a: 'No game files are installed yet',
      b: 'the server did not answer in time', ...notUpdated, look: 'lit', label: 'PLAY', small: 'not updated', enabled: true,
    },
  },
  {
    name: 'launching without an update and without a message sweeps and claims nothing',
    model: { st: 'launching', unchecked: true, ...RELEASE },
    expect: {
      status: 'Starting the game', a: 'The files were not checked against the patch server', b: '',
      bar: 'busy', barText: '', lit: 0, label: 'STARTING',
    },
  },
  {
    name: 'waiting for the other launcher',
    model: { st: 'launching', unchecked: true, msg: 'Waiting for the other launcher', detail: 'it updates the game' },
    expect: { a: 'Waiting for the other launcher', b: 'it updates the game', bar: 'busy', lit: 0 },
  },
  {
    name: 'running without an update',
    model: { st: 'running', unchecked: true, another: true },
    expect: { status: 'Norva is running', a: 'The files were not checked against the patch server', ...notUpdated, enabled: true },
  },
  {
    name: 'an update that succeeded afterwards is shown as before',
    model: { st: 'done', unchecked: false, patched: 0, ...RELEASE },
    expect: { status: 'Client is up to date', a: 'Nothing to fetch — 301 files match the manifest', bar: 'finished', lit: 12 },
  },
];

describe('truthful screens', () => {
  let browser;
  let page;
  before(async () => {
    browser = await launchBrowser();
    page = await openPage(browser, { bound: ['norvaPlay'] });
  });
  after(() => browser.close());

  for (const { name, model, expect } of STATES) {
    test(name, async () => {
      await setModel(page, model);
      assert.deepEqual(pick(await view(page), expect), expect);
    });
  }

  test('play without an update switches to launching and calls norvaPlay', async () => {
    await setModel(page, { st: 'done', unchecked: true });
    await page.click('#play');
    const shown = await view(page);
    assert.equal(shown.status, 'Starting the game');
    assert.equal(shown.a, 'The files were not checked against the patch server');
    assert.deepEqual((await page.evaluate(() => window.calls)).map((c) => c.name), ['norvaPlay']);
  });

  test('a long unbroken path wraps inside the dialog, whose height is capped', async () => {
    const path = 'C:\\Users\\Player\\AppData\\Local\\Games\\Norva\\data\\packs\\' + 'terrain_'.repeat(30) + 'v2.pak';
    await setModel(page, {
      st: 'error',
      dlg: { id: 7, msg: 'Something went wrong: ' + path, sub: ('open ' + path + ': no space left on device. ').repeat(8), yes: 'Retry', no: 'Close' },
    });
    const box = await page.evaluate(() => {
      const rect = (el) => el.getBoundingClientRect();
      const dialog = rect(document.querySelector('.dialog'));
      const stage = rect(document.getElementById('stage'));
      const inside = [...document.querySelectorAll('#dlgMsg, #dlgSub, #dlgYes, #dlgNo')].every((el) => {
        const r = rect(el);
        return r.left >= dialog.left && r.right <= dialog.right && r.top >= dialog.top && r.bottom <= dialog.bottom;
      });
      const sub = document.getElementById('dlgSub');
      return { inside, withinStage: dialog.bottom <= stage.bottom, scrolls: sub.scrollHeight > sub.clientHeight, width: dialog.width };
    });
    assert.deepEqual(box, { inside: true, withinStage: true, scrolls: true, width: 360 });
  });
});
