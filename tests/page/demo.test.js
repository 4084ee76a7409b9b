'use strict';
// The demonstration mode, run on the page's own timer under a test clock.
const assert = require('node:assert/strict');
const { after, afterEach, before, describe, test } = require('node:test');
const { closePages, launchBrowser, openPage, setModel, view } = require('./helpers');

describe('demonstration', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(closePages);
  after(() => browser.close());

  test('?demo plays an update from checking to done, then stops', async () => {
    const page = await openPage(browser, { query: '?demo', clock: true });
    const at = async (ms) => {
      await page.clock.runFor(ms);
      return view(page);
    };
    let shown = await at(1000);
    assert.equal(shown.status, 'Checking for updates');
    assert.equal(shown.server, 'Server: Norva · LIVE · online');
    assert.equal(shown.news.length, 1);
    shown = await at(1000);
    assert.equal(shown.status, 'Verifying files');
    assert.equal(shown.b, '55 / 301 files');
    shown = await at(2400);
    assert.equal(shown.b, '301 / 301 files');
    assert.equal(shown.lit, 12);
    shown = await at(2000);
    assert.equal(shown.status, 'Downloading the update');
    assert.equal(shown.b, '0,4 MB of 1,3 MB');
    assert.equal(shown.right, '33,5 MB reused from disk');
    assert.match(shown.c, /^2,4 MB\/s · \d+ s left$/);
    shown = await at(4600);
    assert.equal(shown.status, 'Client is up to date');
    assert.equal(shown.a, 'Updated 1 file · 1,3 MB downloaded');
    assert.equal(shown.client, '301 files · 5,8 GB on disk');
    await setModel(page, { st: 'error' });
    assert.equal((await at(1000)).status, 'The update could not be completed', 'the demonstration went on after done');
  });

  test('the demonstration waits for a query parameter and gives way to the launcher', async () => {
    for (const options of [{ query: '' }, { query: '?demo', bound: ['norvaReady'], ready: { st: 'offline' } }]) {
      const page = await openPage(browser, { ...options, clock: true });
      await page.clock.runFor(12000);
      assert.equal((await view(page)).status, options.ready ? 'Could not check for updates' : 'Checking for updates');
    }
  });
});
