'use strict';
// The launcher's page. It keeps a copy of the last model that the launcher
// pushed, draws it by fixed rules and turns the player's clicks into calls of
// the functions the launcher binds into the page. Every bound function may be
// missing: the page then runs on its own, as in an ordinary browser.
(() => {
  const DESIGN_WIDTH = 1280;
  const DESIGN_HEIGHT = 760;
  const MIB = 1048576;
  const GIB = 1073741824;
  const SIGNS = 12;
  const FAILED = new Set(['offline', 'unsigned', 'error']);

  const $ = (id) => document.getElementById(id);

  let model = { st: 'checking' };
  let drawnNewsKey = null;
  let focusedDialogId = 0;

  const bound = (name) => (typeof window[name] === 'function' ? window[name] : null);

  // The launcher answers every call with a promise; the page needs none of
  // the results except norvaReady's, and a refused call changes nothing here.
  function call(name, ...args) {
    const f = bound(name);
    if (f) Promise.resolve(f(...args)).catch(() => {});
  }

  const number = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const oneDecimal = (x) => x.toFixed(1).replace('.', ',');
  const mb = (n) => oneDecimal(n / MIB) + ' MB';
  const gb = (n) => oneDecimal(n / GIB) + ' GB';
  const pct = (a, b) => (b > 0 ? Math.min(100, Math.floor((a * 100) / b)) : 100);

  function timeLeft(seconds) {
    return seconds > 90 ? Math.ceil(seconds / 60) + ' min' : seconds + ' s';
  }

  function speedPart(m) {
    const speed = number(m.speed);
    if (!(speed > 0)) return '';
    const left = Math.max(0, Math.ceil((number(m.total) - number(m.got)) / speed));
    return oneDecimal(speed / MIB) + ' MB/s · ' + timeLeft(left) + ' left';
  }

  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function setShown(el, shown) {
    if (el.hidden === shown) el.hidden = !shown;
  }

  function setStyle(el, property, value) {
    if (el.style[property] !== value) el.style[property] = value;
  }

  function setEnabled(el, enabled) {
    if (el.disabled === enabled) el.disabled = !enabled;
  }

  const WINDOW_TITLES = {
    checking: 'NORVA · CHECKING FOR UPDATES',
    verifying: 'NORVA · VERIFYING FILES',
    launching: 'NORVA · STARTING THE GAME',
    running: 'NORVA · GAME RUNNING',
  };

  const STATUS_TEXTS = {
    checking: 'Checking for updates',
    verifying: 'Verifying files',
    downloading: 'Downloading the update',
    done: 'Client is up to date',
    launching: 'Starting the game',
    running: 'Norva is running',
    offline: 'Could not check for updates',
    unsigned: 'The update is not signed the right way',
    error: 'The update could not be completed',
  };

  // The launcher did not bring the files up to date in this run: the player chose to
  // play without an update, or another launcher does the update.
  const unchecked = (m) => m.unchecked === true;
  const UNCHECKED_STATUS = 'Ready to play, not updated';
  const UNCHECKED_LINE = 'The files were not checked against the patch server';

  function windowTitle(st, p) {
    if (st === 'downloading') return 'NORVA · UPDATING ' + p + '%';
    return WINDOW_TITLES[st] || 'NORVA';
  }

  function finishedLine(m) {
    if (m.msg) return m.msg;
    const patched = number(m.patched);
    if (patched > 0) {
      const noun = patched === 1 ? ' file' : ' files';
      return 'Updated ' + patched + noun + ' · ' + mb(number(m.downloaded)) + ' downloaded';
    }
    return 'Nothing to fetch — ' + number(m.files) + ' files match the manifest';
  }

  function downloadCounts(m) {
    const speed = speedPart(m);
    const filesTotal = number(m.filesTotal);
    if (filesTotal <= 1) return speed;
    const counts = number(m.filesDone) + ' / ' + filesTotal + ' files';
    return speed ? counts + ' · ' + speed : counts;
  }

  // Part C of the file line once the client is up to date: the release announced ahead,
  // while its chunks are being fetched in the background.
  function preloadLine(m) {
    const pre = m.preload;
    if (!pre || typeof pre !== 'object') return '';
    const got = number(pre.got);
    const total = number(pre.total);
    if (total > 0 && got >= total) return 'Pre-loaded ' + (pre.version || '') + ': ' + gb(total);
    return 'Pre-loading ' + (pre.version || '') + ': ' + gb(got) + ' of ' + gb(total);
  }

  // The file line, the bar and the lit signs of one state. Bar kinds: "busy"
  // sweeps without a value, "run" shows a value, "finished" and "failed" fill.
  function progressRow(m, st, p) {
    const row = { a: '', b: '', c: '', bar: 'run', width: 0, text: '', lit: 0 };
    switch (st) {
      case 'checking':
        return { ...row, a: m.msg || 'Asking the patch server for the file list', b: m.detail || '', bar: 'busy' };
      case 'verifying': {
        const done = number(m.verifyDone);
        const total = number(m.verifyTotal);
        const read = number(m.verifyBytes);
        return {
          ...row,
          a: 'Comparing local files with the manifest',
          b: done + ' / ' + total + ' files',
          c: read > 0 ? mb(read) + ' read' : '',
          width: pct(done, total),
          text: done + ' / ' + total,
          lit: total > 0 ? Math.floor((SIGNS * done) / total) : 0,
        };
      }
      case 'downloading':
        return {
          ...row,
          a: m.file || 'Planning',
          b: mb(number(m.got)) + ' of ' + mb(number(m.total)),
          c: downloadCounts(m),
          width: p,
          text: p + '%',
          lit: Math.floor((SIGNS * p) / 100),
        };
      case 'done':
      case 'launching':
      case 'running':
        if (unchecked(m)) {
          return {
            ...row,
            a: m.msg || UNCHECKED_LINE,
            b: m.msg ? m.detail || '' : '',
            c: preloadLine(m),
            bar: st === 'launching' ? 'busy' : 'failed',
            width: 100,
          };
        }
        return {
          ...row,
          a: finishedLine(m),
          b: m.msg ? m.detail || '' : '',
          c: preloadLine(m),
          bar: 'finished',
          width: 100,
          text: '100%',
          lit: SIGNS,
        };
      case 'offline':
        return { ...row, a: 'The patch server did not answer', b: m.detail || '', bar: 'failed', width: 100 };
      case 'unsigned':
        return { ...row, a: 'latest.json', b: 'signature check failed', bar: 'failed', width: 100 };
      case 'error':
        return { ...row, a: m.msg || 'Download stopped', b: m.detail || '', bar: 'failed', width: 100 };
      default:
        return row;
    }
  }

  function modeText(m) {
    return m.mode || 'LIVE';
  }

  function playButton(m, st, p) {
    switch (st) {
      case 'checking':
        return { look: 'waiting', label: 'PLAY', small: 'checking…' };
      case 'verifying':
        return { look: 'waiting', label: 'PLAY', small: 'verifying…' };
      case 'downloading':
        return { look: 'waiting', label: 'PLAY', small: 'updating ' + p + '%' };
      case 'done': {
        if (unchecked(m)) return { look: 'lit', label: 'PLAY', small: 'not updated' };
        const server = modeText(m) === 'LIVE' ? 'Norva · live server' : 'Norva · local server';
        return { look: 'lit', label: 'PLAY', small: server };
      }
      case 'launching':
        return { look: 'waiting', label: 'STARTING', small: 'one moment' };
      case 'running':
        return m.another === true
          ? { look: 'normal', label: 'RUNNING', small: 'click: one more client' }
          : { look: 'waiting', label: 'RUNNING', small: 'closes with the game' };
      case 'offline':
        return { look: 'waiting', label: 'PLAY', small: 'offline' };
      case 'unsigned':
        return { look: 'waiting', label: 'PLAY', small: 'update refused' };
      case 'error':
        return { look: 'waiting', label: 'PLAY', small: 'update failed' };
      default:
        return { look: 'waiting', label: 'PLAY', small: '' };
    }
  }

  function playIsLive(m) {
    const st = m.st || 'checking';
    return st === 'done' || (st === 'running' && m.another === true);
  }

  function render() {
    const m = model;
    const st = m.st || 'checking';
    const p = st === 'downloading' ? pct(number(m.got), number(m.total)) : 0;
    setText($('winTitle'), windowTitle(st, p));
    renderStatus(m, st);
    renderProgress(progressRow(m, st, p));
    renderMeta(m, st);
    renderPlay(m, st, p);
    renderServerLine(m, st);
    setShown($('verify'), st === 'done');
    renderChronicle(m);
    renderDialog(m);
  }

  function renderStatus(m, st) {
    const status = $('status');
    setText(status, st === 'done' && unchecked(m) ? UNCHECKED_STATUS : STATUS_TEXTS[st] || '');
    status.classList.toggle('failed', FAILED.has(st));
    setShown($('dots'), st === 'checking' || st === 'launching');
    const mode = $('mode');
    const text = modeText(m);
    setText(mode, text);
    mode.classList.toggle('live', text === 'LIVE');
    mode.classList.toggle('warn', text !== 'LIVE');
  }

  function renderProgress(row) {
    setText($('fileA'), row.a);
    setText($('fileB'), row.b);
    setText($('fileC'), row.c);
    const bar = $('bbar');
    for (const kind of ['busy', 'run', 'finished', 'failed']) bar.classList.toggle(kind, row.bar === kind);
    setStyle($('barFill'), 'width', row.bar === 'busy' ? '' : row.width + '%');
    setText($('barText'), row.text);
    renderSigns(Math.max(0, Math.min(SIGNS, row.lit)));
  }

  function renderSigns(lit) {
    const signs = $('signs').children;
    for (let i = 0; i < signs.length; i++) signs[i].classList.toggle('lit', i < lit);
    $('wheel').classList.toggle('full', lit === SIGNS);
  }

  function renderMeta(m, st) {
    const files = number(m.files);
    const reused = number(m.reused);
    setText($('metaClient'), files !== 0 ? files + ' files · ' + gb(number(m.bytes)) + ' on disk' : '—');
    setText($('metaBuild'), m.build || '—');
    let right = '';
    if (st === 'downloading' && reused > 0) right = mb(reused) + ' reused from disk';
    else if (m.version) right = 'release ' + m.version;
    setText($('metaRight'), right);
  }

  function renderPlay(m, st, p) {
    const look = playButton(m, st, p);
    const play = $('play');
    for (const name of ['waiting', 'lit', 'normal']) play.classList.toggle(name, look.look === name);
    setText($('playLabel'), look.label);
    setText($('playSmall'), look.small);
    setEnabled(play, playIsLive(m));
  }

  function renderServerLine(m, st) {
    const running = st === 'running';
    setText($('srvText'), running ? 'dx11-Release.exe is open' : 'Server: Norva · ' + modeText(m));
    const known = !running && m.online != null;
    const suffix = $('srvState');
    setText(suffix, known ? (m.online ? ' · online' : ' · server down') : '');
    suffix.classList.toggle('online', known && !!m.online);
    suffix.classList.toggle('down', known && !m.online);
  }

  function chronicleEntry(date, title, text, kind) {
    const entry = document.createElement('li');
    entry.className = 'entry' + (kind ? ' ' + kind : '');
    const dateCell = document.createElement('div');
    dateCell.className = 'entry-date';
    dateCell.textContent = date;
    const body = document.createElement('div');
    body.className = 'entry-body';
    const titleLine = document.createElement('div');
    titleLine.className = 'entry-title';
    titleLine.textContent = title;
    const textLine = document.createElement('div');
    textLine.className = 'entry-text';
    textLine.textContent = text;
    body.append(titleLine, textLine);
    entry.append(dateCell, body);
    return entry;
  }

  function renderChronicle(m) {
    const key = JSON.stringify([m.news, m.notice]);
    if (key === drawnNewsKey) return;
    drawnNewsKey = key;
    const news = Array.isArray(m.news) ? m.news : [];
    const entries = [];
    if (m.notice) entries.push(chronicleEntry('NOTICE', 'From the server', m.notice, 'notice'));
    for (const item of news) {
      entries.push(chronicleEntry(item.date || '', item.title || '', item.text || ''));
    }
    if (entries.length === 0) {
      entries.push(chronicleEntry('', 'Chronicle', 'The chronicle comes from the server once it answers.', 'empty'));
    }
    $('news').replaceChildren(...entries);
    setShown($('chronTag'), news.length > 0);
  }

  function renderDialog(m) {
    const dlg = m.dlg != null ? m.dlg : null;
    setShown($('dlgShade'), dlg !== null);
    // Everything under the shade is out of reach of the keyboard too.
    const content = $('content');
    if (content.inert !== (dlg !== null)) content.inert = dlg !== null;
    if (dlg === null) {
      focusedDialogId = 0;
      return;
    }
    setText($('dlgMsg'), dlg.msg || '');
    setText($('dlgSub'), dlg.sub || '');
    setShown($('dlgSub'), !!dlg.sub);
    setText($('dlgYes'), dlg.yes || 'OK');
    setText($('dlgNo'), dlg.no || '');
    setShown($('dlgNo'), !!dlg.no);
    if (dlg.id !== focusedDialogId) {
      focusedDialogId = dlg.id;
      $('dlgYes').focus();
    }
  }

  function answer(yes) {
    const dlg = model.dlg;
    if (dlg == null) return;
    model = { ...model, dlg: null };
    render();
    call('norvaAnswer', dlg.id, yes);
  }

  function play() {
    if (!playIsLive(model) || !bound('norvaPlay')) return;
    if (model.st === 'done') {
      model = { ...model, st: 'launching' };
      render();
    }
    call('norvaPlay');
  }

  function verify() {
    if (model.st !== 'done' || !bound('norvaRepair')) return;
    model = { ...model, st: 'checking' };
    render();
    call('norvaRepair');
  }

  function nothingFocused() {
    const active = document.activeElement;
    return active === null || active === document.body || active === document.documentElement;
  }

  function onKey(event) {
    if (model.dlg != null) {
      if (event.key === 'Escape' && model.dlg.no) {
        event.preventDefault();
        answer(false);
      }
      return;
    }
    if (event.key === 'Enter' && model.st === 'done' && nothingFocused()) {
      event.preventDefault();
      $('play').click();
    }
  }

  function onTitleBarPress(event) {
    if (event.button !== 0 || event.target.closest('button')) return;
    event.preventDefault();
    call('norvaDrag');
  }

  function wireInput() {
    $('dlgYes').addEventListener('click', () => answer(true));
    $('dlgNo').addEventListener('click', () => answer(false));
    $('play').addEventListener('click', play);
    $('verify').addEventListener('click', verify);
    $('winMin').addEventListener('click', () => call('norvaMin'));
    $('winClose').addEventListener('click', () => call('norvaClose'));
    $('titleBar').addEventListener('mousedown', onTitleBarPress);
    document.addEventListener('keydown', onKey);
    document.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  function fitToWindow() {
    const s = Math.min(window.innerWidth / DESIGN_WIDTH, window.innerHeight / DESIGN_HEIGHT);
    $('scale').style.transform = 'scale(' + s + ')';
  }

  // Signs sit on the wheel's circle of medallions, the first at the top,
  // the others following clockwise.
  function buildSigns() {
    const signs = $('signs');
    for (let i = 0; i < SIGNS; i++) {
      const a = (i * Math.PI) / 6;
      const sign = document.createElement('div');
      sign.className = 'sign';
      sign.style.left = Math.round(407 + 277 * Math.sin(a)) + 'px';
      sign.style.top = Math.round(366 - 277 * Math.cos(a)) + 'px';
      signs.append(sign);
    }
  }

  // Left (% of the stage width), delay (s), duration (s), size (px).
  const EMBERS = [
    [6, 0, 11, 3], [14, 2.5, 13, 2], [22, 5, 10, 3], [31, 1, 14, 2],
    [40, 7, 12, 3], [48, 3.5, 11, 2], [55, 9, 13, 3], [61, 0.5, 10, 2],
    [68, 6, 12, 3], [74, 4, 14, 2], [80, 8, 11, 3], [86, 2, 13, 2],
    [91, 10, 12, 3], [96, 5.5, 10, 2], [36, 11, 15, 2], [58, 12, 14, 2],
  ];

  function buildEmbers() {
    const embers = $('embers');
    for (const [left, delay, duration, size] of EMBERS) {
      const ember = document.createElement('div');
      ember.className = 'ember';
      ember.style.left = left + '%';
      ember.style.width = ember.style.height = size + 'px';
      ember.style.animationDelay = delay + 's';
      ember.style.animationDuration = duration + 's';
      embers.append(ember);
    }
  }

  const DEMO_TOTAL = 1339533;

  function demoModel(t) {
    const base = {
      mode: 'LIVE',
      files: 301,
      bytes: 6185123773,
      build: 'b4127-win64',
      version: '20310418-120000',
      online: true,
      news: [
        {
          date: '18 APR',
          title: 'The Sunken Orrery opens',
          text: 'The great wheel turns again beneath the old observatory. Light all twelve signs to open the vault.',
        },
      ],
    };
    if (t < 15) return { ...base, st: 'checking' };
    if (t < 45) return { ...base, st: 'verifying', verifyDone: Math.min(301, (t - 15) * 11), verifyTotal: 301 };
    if (t < 110) {
      return {
        ...base,
        st: 'downloading',
        file: 'data/pack/orrery.pak',
        total: DEMO_TOTAL,
        got: Math.min(DEMO_TOTAL, (t - 45) * 21000),
        speed: 2.4 * MIB,
        reused: 35099547,
        filesDone: 0,
        filesTotal: 1,
      };
    }
    return { ...base, st: 'done', patched: 1, downloaded: DEMO_TOTAL };
  }

  function playDemo() {
    let t = 0;
    const timer = setInterval(() => {
      t += 1;
      const m = demoModel(t);
      window.norva.set(m);
      if (m.st === 'done') clearInterval(timer);
    }, 100);
  }

  fitToWindow();
  window.addEventListener('resize', fitToWindow);
  buildSigns();
  buildEmbers();
  wireInput();
  window.norva = {
    set(m) {
      if (m != null) model = m;
      render();
    },
  };
  render();
  const ready = bound('norvaReady');
  if (ready) {
    Promise.resolve(ready()).then((m) => window.norva.set(m), () => {});
  } else if (new URLSearchParams(location.search).has('demo')) {
    playDemo();
  }
})();
