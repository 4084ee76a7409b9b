'use strict';
// The operator's dashboard in Chromium against a running service filled with generated
// reports (tests/dashboard/run): the token guards it, the charts draw, the figures are the
// database's, what launchers sent stays text, and the news and notice reach the status.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { launchBrowser } = require('../page/helpers');
const db = require('./db');

const context = JSON.parse(fs.readFileSync(process.env.NORVA_DASHBOARD_CONTEXT, 'utf8'));
const admin = `${context.base}/admin/`;
const HOUR_MS = 3600000;
const HOURS = 48;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

function shot(page, name) {
  const dir = process.env.NORVA_DASHBOARD_ARTIFACTS;
  fs.mkdirSync(dir, { recursive: true });
  return page.screenshot({ path: path.join(dir, `${name}.png`), fullPage: true });
}

// A signed-in page, with every page error and content-security report collected.
async function signedIn() {
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  const page = await ctx.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  page.on('console', (m) => m.type() === 'error' && page.problems.push(m.text()));
  await page.goto(admin);
  await page.fill('#token', context.token);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  await page.waitForSelector('body[data-view=launchers]');
  // The sign-in form itself came with a 401.
  page.problems.length = 0;
  return page;
}

async function open(page, view) {
  await page.evaluate(() => {
    document.body.dataset.view = '';
  });
  await page.evaluate((v) => {
    location.hash = v;
  }, view);
  await page.waitForSelector(`body[data-view=${view.split('/')[0]}]`);
}

const text = (page, selector) => page.locator(selector).innerText();
const number = async (page, id) => Number((await text(page, `#${id}`)).replace(/,/g, ''));

// The start of the period the page shows, in milliseconds, as the service counted it.
async function periodStart(page, figures) {
  const seconds = await page.evaluate((f) => {
    const answer = window.dashboard[f];
    return answer.hours ? answer.hours[0] : answer.from;
  }, figures);
  return seconds * 1000;
}

test('without the token the service answers 401 and shows only the sign-in form', async () => {
  for (const [url, headers] of [
    [`${admin}api/summary`, {}],
    [`${admin}api/problems`, { Authorization: 'Bearer wrong-token-wrong-token' }],
    [`${admin}api/crash/1/dump`, { Cookie: `norva_admin=${context.token}` }],
    [`${admin}index.html`, {}],
    [admin, {}],
  ]) {
    const res = await fetch(url, { headers });
    assert.equal(res.status, 401, url);
    const body = await res.text();
    assert.ok(!body.includes('launchers seen'), `${url} leaked the page`);
  }
  const page = await (await browser.newContext()).newPage();
  const res = await page.goto(admin);
  assert.equal(res.status(), 401);
  await page.fill('#token', 'not the token at all');
  const [again] = await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
  assert.equal(again.status(), 401);
  assert.equal(await page.locator('#views').count(), 0, 'a wrong token opened the dashboard');
  await shot(page, 'sign-in');
  await page.context().close();
});

test('the charts draw and the figures are the database\'s', async () => {
  const page = await signedIn();
  const from = await periodStart(page, 'summary');
  const where = `received_ms >= ${from}`;
  const launchers = db.scalar(context.db, `SELECT COUNT(*) AS n FROM (SELECT DISTINCT address, user_agent FROM reports WHERE ${where}) AS s`);
  assert.ok(launchers > 20, `only ${launchers} launchers in the database`);
  assert.equal(await number(page, 'figLaunchers'), launchers);
  assert.equal(await number(page, 'figReports'), db.scalar(context.db, `SELECT COUNT(*) AS n FROM reports WHERE ${where}`));

  // Every hour's bar is that hour's count in the database.
  const hourly = new Map(db.query(context.db,
    `SELECT hh AS h, COUNT(*) AS n FROM (SELECT DISTINCT received_ms / ${HOUR_MS} AS hh, address, user_agent FROM reports WHERE ${where}) AS s GROUP BY hh`)
    .map((r) => [Number(r.h), Number(r.n)]));
    const drawn = await page.evaluate(() => {
    const u = window.dashboard.charts.chartLaunchers;
    return { x: u.data[0], y: u.data[1], width: u.width, canvas: !!document.querySelector('#chartLaunchers canvas') };
  });
  assert.ok(drawn.canvas && drawn.width > 300, 'the launchers chart did not draw');
  assert.equal(drawn.x.length, HOURS);
  drawn.x.forEach((start, i) => assert.equal(drawn.y[i], hourly.get(start / 3600) || 0, `hour ${start}`));
  assert.ok(hourly.size >= 10, 'the reports were not spread over the hours');

  // Installed versions: each launcher's last report.
  const versions = db.query(context.db,
    `SELECT local_version AS v, COUNT(*) AS n FROM (SELECT local_version, ROW_NUMBER() OVER (PARTITION BY address, user_agent ORDER BY received_ms DESC, id DESC) AS k FROM reports WHERE ${where}) AS s WHERE k = 1 GROUP BY local_version ORDER BY n DESC, v`);
  const rows = await page.locator('#versions tbody tr').allInnerTexts();
  assert.deepEqual(rows.map((r) => r.split('\t')), versions.map((v) => [v.v === '' ? '(none installed)' : v.v, String(v.n)]));
  await shot(page, 'launchers');

  // A shorter period counts only its own hours.
  await page.evaluate(() => {
    document.body.dataset.view = '';
  });
  await page.selectOption('#hours', '24');
  await page.waitForSelector('body[data-view=launchers]');
  const day = await periodStart(page, 'summary');
  const inDay = db.scalar(context.db, `SELECT COUNT(*) AS n FROM (SELECT DISTINCT address, user_agent FROM reports WHERE received_ms >= ${day}) AS s`);
  assert.ok(inDay < launchers, 'the generated reports do not reach back beyond a day');
  assert.equal(await number(page, 'figLaunchers'), inDay);
  await page.selectOption('#hours', String(HOURS));
  await page.waitForSelector('body[data-view=launchers]');

  await open(page, 'updates');
  // A launcher ends an update with two "done" reports: outcomes count launchers per hour.
  for (const phase of ['done', 'error', 'offline']) {
    const id = `fig${phase[0].toUpperCase()}${phase.slice(1)}`;
    const ended = db.scalar(context.db, `SELECT COUNT(*) AS n FROM (SELECT DISTINCT received_ms / ${HOUR_MS} AS h, address, user_agent FROM reports WHERE ${where} AND phase = '${phase}') AS s`);
    assert.equal(await number(page, id), ended, phase);
  }
  const doneReports = db.scalar(context.db, `SELECT COUNT(*) AS n FROM reports WHERE ${where} AND phase = 'done'`);
  assert.ok(doneReports > await number(page, 'figDone'), 'no launcher sent its two "done" reports');
  const speeds = db.query(context.db, `SELECT speed AS s FROM reports WHERE ${where} AND phase = 'downloading' AND speed > 0 ORDER BY speed`).map((r) => Number(r.s));
  const rank = (q) => speeds[Math.ceil((q * speeds.length) / 100) - 1];
  assert.equal(await text(page, '#figMedian'), rank(50).toFixed(2));
  assert.equal(await text(page, '#figP90'), rank(90).toFixed(2));
  const sums = db.query(context.db, `SELECT SUM(g) AS g, SUM(r) AS r FROM (SELECT MAX(bytes_got) AS g, MAX(bytes_reused) AS r FROM reports WHERE ${where} AND phase = 'done' GROUP BY received_ms / ${HOUR_MS}, address, user_agent) AS s`)[0];
  const bytes = await page.evaluate(() => window.dashboard.summary.totals);
  assert.equal(bytes.bytesGot, Number(sums.g));
  assert.equal(bytes.bytesReused, Number(sums.r));
  for (const chart of ['chartOutcomes', 'chartSpeed', 'chartBytes']) {
    assert.ok(await page.locator(`#${chart} canvas`).count(), `${chart} did not draw`);
  }
  await shot(page, 'updates');

  await open(page, 'preload');
  const preloading = db.scalar(context.db, `SELECT COUNT(*) AS n FROM (SELECT DISTINCT address, user_agent FROM reports WHERE ${where} AND phase = 'preload') AS s`);
  assert.ok(preloading > 0);
  assert.equal(await number(page, 'figPreload'), preloading);
  await shot(page, 'preload');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('errors and crash reports are grouped, and each opens with its texts and dump', async () => {
  const page = await signedIn();
  await open(page, 'problems');
  const from = await periodStart(page, 'problems');
  const errors = db.scalar(context.db, `SELECT COUNT(*) AS n FROM reports WHERE received_ms >= ${from} AND error IS NOT NULL AND error <> ''`);
  const counts = (await page.locator('#errorGroups tbody td.num').allInnerTexts()).map(Number);
  assert.equal(counts.reduce((a, b) => a + b, 0), errors);
  assert.ok(counts.length >= 4 && counts.length < errors, `${counts.length} groups for ${errors} errors`);
  const signatures = await page.locator('#errorGroups td.signature').allInnerTexts();
  assert.ok(signatures.includes('patch "<path>": write: There is not enough space on the disk (<n> bytes short)'), signatures.join('\n'));
  assert.ok(signatures.includes('chunk <hex> from the server: chunk hash mismatch'), signatures.join('\n'));
  const crashes = db.scalar(context.db, `SELECT COUNT(*) AS n FROM crashes WHERE received_ms >= ${from}`);
  const crashCounts = (await page.locator('#crashGroups tbody td.num').allInnerTexts()).map(Number);
  assert.equal(crashCounts.reduce((a, b) => a + b, 0), crashes);
  await shot(page, 'problems');

  // The most frequent crash group's newest report, with its texts and its dump.
  await page.locator('#crashGroups tbody tr').first().locator('a').click();
  await page.waitForSelector('body[data-view=crash]');
  const id = Number(page.url().split('/').pop());
  const row = db.query(context.db, `SELECT address, syserr, crash_txt FROM crashes WHERE id = ${id}`)[0];
  assert.equal(await page.locator('#reportSyserr').textContent(), row.syserr);
  assert.equal(await page.locator('#reportLog').textContent(), row.crash_txt);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#reportDump')]);
  const got = fs.readFileSync(await download.path());
  const sent = context.crashes.find((c) => c.address === row.address);
  assert.ok(got.equals(Buffer.from(sent.dump, 'base64')), 'the downloaded dump is not the one sent');
  await shot(page, 'crash');

  await open(page, 'problems');
  await page.locator('#errorGroups tbody tr').first().locator('a').click();
  await page.waitForSelector('body[data-view=report]');
  assert.match(await text(page, '#reportFields'), /error/);
  await shot(page, 'report');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('what launchers sent is shown as text, never as markup', async () => {
  const page = await signedIn();
  await open(page, 'problems');
  const hostile = context.hostile;
  const signatures = await page.locator('td.signature').allTextContents();
  assert.ok(signatures.some((s) => s.includes('<img src=x onerror=')), signatures.join('\n'));
  const hostileRow = page.locator('#crashGroups tbody tr', { hasText: '<img' });
  await hostileRow.locator('a').click();
  await page.waitForSelector('body[data-view=crash]');
  const fields = await text(page, '#reportFields');
  assert.ok(fields.includes(hostile), fields);
  assert.match(await page.locator('#reportLog').textContent(), /<script>window.__pwned=1<\/script>/);
  assert.equal(await page.evaluate(() => document.querySelectorAll('main img, main script').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await shot(page, 'hostile');
  await page.context().close();
});

test('the news and the notice edited here are what the status document carries', async () => {
  const page = await signedIn();
  await open(page, 'status');
  const notice = `Servers restart at 18:00 UTC <b>${Date.now()}</b>`;
  await page.fill('#notice', notice);
  await page.click('#addNews');
  await page.click('#addNews');
  const items = page.locator('#newsItems li');
  await items.nth(0).locator('.news-date').fill('3 Jan');
  await items.nth(0).locator('.news-title').fill('Winter patch');
  await items.nth(0).locator('.news-text').fill('New quests.');
  await items.nth(1).locator('.news-date').fill('4 Jan');
  await items.nth(1).locator('.news-title').fill(context.hostile);
  await items.nth(1).locator('.news-text').fill('Second "item"');
  await items.nth(1).locator('.up').click();
  await page.click('#saveStatus');
  await page.waitForSelector('#saveResult:has-text("Saved")');

  const expected = [
    { date: '4 Jan', title: context.hostile, text: 'Second "item"' },
    { date: '3 Jan', title: 'Winter patch', text: 'New quests.' },
  ];
  assert.deepEqual(db.query(context.db, 'SELECT date, title, text FROM news ORDER BY position'), expected);
  // The status document is cached for a second at most.
  let status = null;
  for (let tries = 0; tries < 100; tries += 1) {
    status = await (await fetch(`${context.base}/status`)).json();
    if (status.notice === notice) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(status.notice, notice);
  assert.deepEqual(status.news, expected);

  await page.reload();
  await page.waitForSelector('body[data-view=status]');
  assert.equal(await page.inputValue('#notice'), notice);
  assert.equal(await items.nth(0).locator('.news-title').inputValue(), context.hostile);
  assert.equal(await page.evaluate(() => document.querySelectorAll('main img').length), 0);
  await shot(page, 'status');
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
