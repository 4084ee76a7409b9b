'use strict';
// The player's clicks and keys, and the launcher functions they call.
const assert = require('node:assert/strict');
const { after, afterEach, before, describe, test } = require('node:test');
const { calls, closePages, launchBrowser, openPage, setModel, view } = require('./helpers');

const ALL = ['norvaReady', 'norvaPlay', 'norvaRepair', 'norvaAnswer', 'norvaDrag', 'norvaMin', 'norvaClose'];
const DONE = { st: 'done', mode: 'LIVE', patched: 0, files: 301 };
const QUESTION = { id: 7, msg: 'Replace the client?', sub: '', yes: 'Retry', no: 'Cancel' };
const NOTICE = { id: 8, msg: 'nu pot porni jocul', sub: '', yes: 'OK', no: '' };

const names = async (page) => (await calls(page)).map((c) => c.name).filter((name) => name !== 'norvaReady');

describe('input', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(closePages);
  after(() => browser.close());

  const open = (ready, options = {}) => openPage(browser, { bound: ALL, ready, ...options });

  test('the model that norvaReady resolves with is drawn at start', async () => {
    const page = await open({ ...DONE, patched: 3, downloaded: 1048576 });
    assert.deepEqual((await calls(page)).map((c) => c.name), ['norvaReady']);
    const shown = await view(page);
    assert.equal(shown.status, 'Client is up to date');
    assert.equal(shown.a, 'Updated 3 files · 1,0 MB downloaded');
  });

  test('play in done shows launching at once, then calls norvaPlay', async () => {
    const page = await open(DONE);
    await page.click('#play');
    assert.deepEqual(await names(page), ['norvaPlay']);
    const shown = await view(page);
    assert.equal(shown.status, 'Starting the game');
    assert.equal(shown.label, 'STARTING');
    await page.click('#play', { force: true });
    assert.deepEqual(await names(page), ['norvaPlay'], 'a second click while launching');
  });

  test('play while running asks for one more client only when that is armed', async () => {
    const page = await open({ st: 'running', another: true });
    await page.click('#play');
    assert.deepEqual(await names(page), ['norvaPlay']);
    assert.equal((await view(page)).status, 'Norva is running');
    await setModel(page, { st: 'running', another: false });
    await page.click('#play', { force: true });
    await page.keyboard.press('Enter');
    assert.deepEqual(await names(page), ['norvaPlay']);
  });

  test('play and verify do nothing outside done', async () => {
    const page = await open({ st: 'downloading', total: 10, got: 5 });
    await page.click('#play', { force: true });
    await page.keyboard.press('Enter');
    await page.evaluate(() => document.getElementById('verify').click());
    assert.deepEqual(await names(page), []);
  });

  test('verify files shows checking at once, then calls norvaRepair', async () => {
    const page = await open(DONE);
    await page.click('#verify');
    assert.deepEqual(await names(page), ['norvaRepair']);
    const shown = await view(page);
    assert.equal(shown.status, 'Checking for updates');
    assert.equal(shown.verify, false);
  });

  test('Enter in done plays when nothing has focus, and verifies when verify has it', async () => {
    const page = await open(DONE);
    await page.focus('#verify');
    await page.keyboard.press('Enter');
    assert.deepEqual(await names(page), ['norvaRepair']);
    await setModel(page, DONE);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Enter');
    assert.deepEqual(await names(page), ['norvaRepair', 'norvaPlay']);
  });

  for (const [button, yes] of [['#dlgYes', true], ['#dlgNo', false]]) {
    test(`the ${yes ? 'yes' : 'no'} button hides the dialog, then answers ${yes}`, async () => {
      const page = await open({ ...DONE, dlg: QUESTION });
      await page.click(button);
      const answered = (await calls(page)).filter((c) => c.name === 'norvaAnswer');
      assert.deepEqual(answered.map((c) => [c.args, c.dialogShown]), [[[7, yes], false]]);
      assert.equal((await view(page)).dialog, null);
    });
  }

  test('keys in a dialog: Enter takes the focused yes, Escape answers no only when there is a no', async () => {
    const page = await open({ ...DONE, dlg: NOTICE });
    await page.keyboard.press('Escape');
    assert.deepEqual(await names(page), []);
    assert.notEqual((await view(page)).dialog, null);
    await page.keyboard.press('Enter');
    await setModel(page, { ...DONE, dlg: QUESTION });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    const answers = (await calls(page)).filter((c) => c.name === 'norvaAnswer').map((c) => c.args);
    assert.deepEqual(answers, [[8, true], [7, false]]);
    assert.deepEqual(await names(page), ['norvaAnswer', 'norvaAnswer'], 'Enter in a dialog must not play');
  });

  test('the yes button takes the focus once per dialog id', async () => {
    const page = await open({ ...DONE, dlg: QUESTION });
    assert.equal((await view(page)).focused, 'dlgYes');
    await page.focus('#dlgNo');
    await setModel(page, { ...DONE, dlg: { ...QUESTION } });
    assert.equal((await view(page)).focused, 'dlgNo', 'the same dialog pushed again');
    await setModel(page, { ...DONE, dlg: { ...QUESTION, id: 9 } });
    assert.equal((await view(page)).focused, 'dlgYes', 'a new dialog');
    await page.focus('#dlgNo');
    await setModel(page, DONE);
    await setModel(page, { ...DONE, dlg: { ...QUESTION, id: 9 } });
    assert.equal((await view(page)).focused, 'dlgYes', 'shown again after it was hidden');
  });

  test('the keyboard cannot reach the buttons under a dialog', async () => {
    const page = await open({ ...DONE, dlg: QUESTION });
    const reached = new Set();
    for (let k = 0; k < 6; k++) {
      await page.keyboard.press('Tab');
      reached.add((await view(page)).focused);
    }
    assert.ok(!reached.has('play') && !reached.has('verify'), `reached ${[...reached]}`);
  });

  test('window buttons and dragging the title bar', async () => {
    const page = await open(DONE);
    await page.click('#winMin');
    await page.click('#winClose');
    await page.mouse.move(300, 20);
    await page.mouse.down();
    await page.mouse.up();
    await page.click('#winTitle');
    await page.click('#winTitle', { button: 'right' });
    assert.deepEqual(await names(page), ['norvaMin', 'norvaClose', 'norvaDrag', 'norvaDrag']);
    const prevented = await page.evaluate(() => {
      const press = new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true });
      document.getElementById('winTitle').dispatchEvent(press);
      return press.defaultPrevented;
    });
    assert.equal(prevented, true);
  });

  test('in a plain browser the buttons do nothing and nothing breaks', async () => {
    const page = await openPage(browser);
    await setModel(page, { ...DONE, dlg: QUESTION });
    await page.click('#dlgYes');
    await page.click('#play');
    await page.click('#verify');
    await page.click('#winMin');
    await page.click('#winClose');
    await page.mouse.move(300, 20);
    await page.mouse.down();
    await page.mouse.up();
    const shown = await view(page);
    assert.equal(shown.status, 'Client is up to date', 'play must not switch to launching without norvaPlay');
    assert.deepEqual(page.errors, []);
  });

  test('no text selection and no context menu', async () => {
    const page = await open(DONE);
    const result = await page.evaluate(() => {
      const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.getElementById('status').dispatchEvent(menu);
      return { prevented: menu.defaultPrevented, select: getComputedStyle(document.getElementById('news')).userSelect };
    });
    assert.deepEqual(result, { prevented: true, select: 'none' });
  });
});
