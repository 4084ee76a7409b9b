'use strict';
// How the page draws models: every state and the edge cases of each rule,
// read back from the document.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { launchBrowser, openPage, pick, setModel, view } = require('./helpers');

const MIB = 1048576;
const RELEASE = { files: 301, bytes: 6185123773, build: 'b4127-win64', version: '20310418-120000' };
const NEWS = [
  { date: '18 APR', title: 'The Sunken Orrery opens', text: 'Light all twelve signs to open the vault.' },
  { date: '11 APR', title: 'Maintenance complete', text: 'The realm is back.' },
];
const waiting = (small, label = 'PLAY') => ({ look: 'waiting', label, small, enabled: false });
const finished = { bar: 'finished', width: '100%', barText: '100%', lit: 12, full: true };
const failedBar = { bar: 'failed', width: '100%', barText: '', lit: 0, full: false };

const PLACEHOLDER = { date: '', title: 'Chronicle', text: 'The chronicle comes from the server once it answers.', kind: 'empty' };
const INITIAL = {
  title: 'NORVA · CHECKING FOR UPDATES', status: 'Checking for updates', failed: false, dots: true, mode: 'LIVE',
  modeLook: 'live', a: 'Asking the patch server for the file list', b: '', c: '', bar: 'busy', barText: '', lit: 0,
  client: '—', build: '—', right: '', look: 'waiting', label: 'PLAY', small: 'checking…', enabled: false,
  server: 'Server: Norva · LIVE', serverLook: '', verify: false, news: [PLACEHOLDER], chronTag: false, dialog: null,
};

const STATES = [
  {
    name: 'a model without st draws as checking, with the message lines and a local mode',
    model: { mode: 'LOCAL', msg: 'Asking 127.0.0.1', detail: 'attempt 2 of 3' },
    expect: {
      title: 'NORVA · CHECKING FOR UPDATES', status: 'Checking for updates', failed: false, dots: true,
      mode: 'LOCAL', modeLook: 'warn', a: 'Asking 127.0.0.1', b: 'attempt 2 of 3', c: '',
      bar: 'busy', width: '', barText: '', lit: 0, ...waiting('checking…'),
      server: 'Server: Norva · LOCAL', verify: false, client: '—', build: '—', right: '',
    },
  },
  {
    name: 'checking without a message asks the patch server',
    model: { st: 'checking', mode: 'LIVE', ...RELEASE },
    expect: {
      a: 'Asking the patch server for the file list', b: '', modeLook: 'live',
      client: '301 files · 5,8 GB on disk', build: 'b4127-win64', right: 'release 20310418-120000',
    },
  },
  {
    name: 'verifying 120 of 301 lights 4 signs',
    model: { st: 'verifying', verifyDone: 120, verifyTotal: 301, verifyBytes: 1363149 },
    expect: {
      title: 'NORVA · VERIFYING FILES', status: 'Verifying files', dots: false,
      a: 'Comparing local files with the manifest', b: '120 / 301 files', c: '1,3 MB read',
      bar: 'run', width: '39%', barText: '120 / 301', lit: 4, full: false, ...waiting('verifying…'),
    },
  },
  {
    name: 'verifying 301 of 301 lights every sign and the core',
    model: { st: 'verifying', verifyDone: 301, verifyTotal: 301 },
    expect: { c: '', width: '100%', barText: '301 / 301', lit: 12, full: true },
  },
  {
    name: 'verifying with no files to check is complete but lights nothing',
    model: { st: 'verifying' },
    expect: { b: '0 / 0 files', width: '100%', barText: '0 / 0', lit: 0 },
  },
  {
    name: 'downloading with 300 MiB left at 2.4 MiB/s counts minutes',
    model: {
      st: 'downloading', file: 'data/pack/orrery.pak', got: 100 * MIB, total: 400 * MIB,
      speed: 2.4 * MIB, reused: 35099547, filesDone: 0, filesTotal: 1, ...RELEASE,
    },
    expect: {
      title: 'NORVA · UPDATING 25%', status: 'Downloading the update', a: 'data/pack/orrery.pak',
      b: '100,0 MB of 400,0 MB', c: '2,4 MB/s · 3 min left', bar: 'run', width: '25%', barText: '25%',
      lit: 3, ...waiting('updating 25%'), right: '33,5 MB reused from disk',
    },
  },
  {
    name: 'downloading with 90 s left counts seconds and puts the file count first',
    model: { st: 'downloading', file: 'a.pak', got: 0, total: 90 * MIB, speed: MIB, filesDone: 3, filesTotal: 7 },
    expect: { c: '3 / 7 files · 1,0 MB/s · 90 s left', width: '0%', barText: '0%', lit: 0 },
  },
  {
    name: 'downloading without a speed shows only the file count',
    model: { st: 'downloading', file: 'a.pak', got: 5 * MIB, total: 10 * MIB, filesDone: 1, filesTotal: 2 },
    expect: { c: '1 / 2 files', barText: '50%', lit: 6 },
  },
  {
    name: 'downloading with nothing to download is planning at 100%',
    model: { st: 'downloading', ...RELEASE },
    expect: {
      title: 'NORVA · UPDATING 100%', a: 'Planning', b: '0,0 MB of 0,0 MB', c: '', width: '100%',
      barText: '100%', lit: 12, full: true, small: 'updating 100%', right: 'release 20310418-120000',
    },
  },
  {
    name: 'done after patching one file',
    model: { st: 'done', mode: 'LIVE', patched: 1, downloaded: 1339533, online: true, ...RELEASE },
    expect: {
      title: 'NORVA', status: 'Client is up to date', dots: false, a: 'Updated 1 file · 1,3 MB downloaded', b: '',
      ...finished, look: 'lit', label: 'PLAY', small: 'Norva · live server', enabled: true,
      server: 'Server: Norva · LIVE · online', serverLook: 'online', verify: true,
    },
  },
  {
    name: 'done with nothing fetched on a local server that is down',
    model: { st: 'done', mode: 'LOCAL', patched: 0, online: false, ...RELEASE },
    expect: {
      a: 'Nothing to fetch — 301 files match the manifest', small: 'Norva · local server',
      server: 'Server: Norva · LOCAL · server down', serverLook: 'down',
    },
  },
  {
    name: 'done with a message shows it over the counts',
    model: { st: 'done', patched: 4, msg: 'This client is newer than the release', detail: 'nothing was changed' },
    expect: { a: 'This client is newer than the release', b: 'nothing was changed', small: 'Norva · live server' },
  },
  {
    name: 'a pre-load of the announced release takes part C once the client is up to date',
    model: {
      st: 'done', patched: 0, ...RELEASE,
      preload: { version: '20270201-120000', got: 1288490189, total: 3650722202 },
    },
    expect: { a: 'Nothing to fetch — 301 files match the manifest', c: 'Pre-loading 20270201-120000: 1,2 GB of 3,4 GB', ...finished },
  },
  {
    name: 'a finished pre-load stays on the line while the game runs',
    model: { st: 'running', preload: { version: '20270201-120000', got: 3650722202, total: 3650722202 } },
    expect: { c: 'Pre-loaded 20270201-120000: 3,4 GB', ...finished },
  },
  {
    name: 'a pre-load is not shown while an update runs',
    model: { st: 'downloading', file: 'a.pak', got: 0, total: 10 * MIB, preload: { version: 'x', got: 1, total: 2 } },
    expect: { c: '', b: '0,0 MB of 10,0 MB' },
  },
  {
    name: 'launching after patching two files',
    model: { st: 'launching', patched: 2, downloaded: 3 * MIB, online: null },
    expect: {
      title: 'NORVA · STARTING THE GAME', status: 'Starting the game', dots: true,
      a: 'Updated 2 files · 3,0 MB downloaded', ...finished, ...waiting('one moment', 'STARTING'),
      server: 'Server: Norva · LIVE', serverLook: '', verify: false,
    },
  },
  {
    name: 'running with another client armed',
    model: { st: 'running', another: true, online: true },
    expect: {
      title: 'NORVA · GAME RUNNING', status: 'Norva is running', dots: false, ...finished,
      look: 'normal', label: 'RUNNING', small: 'click: one more client', enabled: true,
      server: 'dx11-Release.exe is open', serverLook: '', verify: false,
    },
  },
  {
    name: 'running without another client',
    model: { st: 'running', another: false },
    expect: { ...waiting('closes with the game', 'RUNNING'), server: 'dx11-Release.exe is open' },
  },
  {
    name: 'offline',
    model: { st: 'offline', detail: 'dial tcp: connection refused', online: false },
    expect: {
      title: 'NORVA', status: 'Could not check for updates', failed: true, dots: false,
      a: 'The patch server did not answer', b: 'dial tcp: connection refused', c: '', ...failedBar,
      ...waiting('offline'), server: 'Server: Norva · LIVE · server down', verify: false,
    },
  },
  {
    name: 'unsigned',
    model: { st: 'unsigned', msg: 'ignored', detail: 'ignored' },
    expect: {
      status: 'The update is not signed the right way', failed: true, a: 'latest.json', b: 'signature check failed',
      ...failedBar, ...waiting('update refused'),
    },
  },
  {
    name: 'error without a message',
    model: { st: 'error' },
    expect: { status: 'The update could not be completed', failed: true, a: 'Download stopped', b: '', ...failedBar, ...waiting('update failed') },
  },
  {
    name: 'error with a message',
    model: { st: 'error', msg: 'disk full', detail: 'data/pack/orrery.pak' },
    expect: { a: 'disk full', b: 'data/pack/orrery.pak' },
  },
  {
    name: 'an unknown state draws the neutral row of every rule',
    model: { st: 'paused', msg: 'm', detail: 'd' },
    expect: {
      title: 'NORVA', status: '', failed: false, dots: false, a: '', b: '', c: '', bar: 'run', width: '0%',
      barText: '', lit: 0, ...waiting(''), server: 'Server: Norva · LIVE', verify: false,
    },
  },
];

const CHRONICLES = [
  {
    name: 'neither news nor notice shows the dimmed placeholder',
    model: { news: null, notice: '' },
    expect: { chronTag: false, news: [PLACEHOLDER] },
  },
  {
    name: 'a notice without news comes alone and hides the LIVE tag',
    model: { news: [], notice: 'Servers restart at 04:00.' },
    expect: { chronTag: false, news: [{ date: 'NOTICE', title: 'From the server', text: 'Servers restart at 04:00.', kind: 'notice' }] },
  },
  {
    name: 'a notice comes before the news, in the order given',
    model: { news: NEWS, notice: 'Servers restart at 04:00.' },
    expect: {
      chronTag: true,
      news: [
        { date: 'NOTICE', title: 'From the server', text: 'Servers restart at 04:00.', kind: 'notice' },
        { ...NEWS[0], kind: 'news' },
        { ...NEWS[1], kind: 'news' },
      ],
    },
  },
  {
    name: 'news text stays text',
    model: { news: [{ date: '<b>1</b>', title: '<img src=x onerror=alert(1)>', text: '&amp;' }] },
    expect: { news: [{ date: '<b>1</b>', title: '<img src=x onerror=alert(1)>', text: '&amp;', kind: 'news' }] },
  },
];

const DIALOGS = [
  {
    name: 'a question with two answers',
    model: { st: 'done', dlg: { id: 1, msg: 'Replace the client?', sub: 'It is running.', yes: 'Retry', no: 'Cancel' } },
    expect: { dialog: { msg: 'Replace the client?', sub: 'It is running.', yes: 'Retry', no: 'Cancel' }, focused: 'dlgYes' },
  },
  {
    name: 'a notice with no labels has only OK',
    model: { st: 'error', dlg: { id: 2, msg: 'nu pot porni jocul', sub: '', yes: '', no: '' } },
    expect: { dialog: { msg: 'nu pot porni jocul', sub: '', yes: 'OK', no: null }, focused: 'dlgYes' },
  },
  {
    name: 'no dialog',
    model: { st: 'done', dlg: null },
    expect: { dialog: null },
  },
];

describe('rendering', () => {
  let browser;
  let page;
  before(async () => {
    browser = await launchBrowser();
    page = await openPage(browser);
  });
  after(() => browser.close());

  test('before any model the page shows checking, and so does its markup alone', async () => {
    const drawn = await view(page);
    assert.deepEqual(pick(drawn, INITIAL), INITIAL);
    const markupOnly = await openPage(browser, { javaScript: false });
    assert.deepEqual(pick(await view(markupOnly), INITIAL), INITIAL);
    await markupOnly.context().close();
  });

  for (const table of [STATES, CHRONICLES, DIALOGS]) {
    for (const { name, model, expect } of table) {
      test(name, async () => {
        await setModel(page, model);
        assert.deepEqual(pick(await view(page), expect), expect);
      });
    }
  }

  test('a push without a model keeps the current one', async () => {
    await setModel(page, { st: 'verifying', verifyDone: 5, verifyTotal: 10 });
    await page.evaluate(() => window.norva.set());
    assert.equal((await view(page)).b, '5 / 10 files');
  });

  test('an unchanged model writes nothing, and news are redrawn only when they change', async () => {
    // Ids of the elements that a push of `next` changed: each change is
    // named by the nearest id at or above it.
    const changedBy = (next) => page.evaluate((m) => {
      const observer = new MutationObserver(() => {});
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      window.norva.set(m);
      const records = observer.takeRecords();
      observer.disconnect();
      const idOf = (node) => {
        for (let n = node; n; n = n.parentNode) if (n.id) return n.id;
        return '';
      };
      return [...new Set(records.map((record) => idOf(record.target)))];
    }, next);
    const model = { st: 'downloading', file: 'a.pak', got: MIB, total: 4 * MIB, speed: MIB, news: NEWS, ...RELEASE };
    await setModel(page, model);
    assert.deepEqual(await changedBy({ ...model }), []);
    const progressOnly = await changedBy({ ...model, got: 2 * MIB, news: NEWS.map((item) => ({ ...item })) });
    assert.ok(progressOnly.includes('fileB'), `changed: ${progressOnly}`);
    assert.ok(!progressOnly.includes('news'), `changed: ${progressOnly}`);
    assert.ok((await changedBy({ ...model, news: NEWS.slice(1) })).includes('news'));
  });
});
