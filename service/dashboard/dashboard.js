'use strict';
// The operator's dashboard. Everything it shows came from launchers and is
// untrusted: it goes into the page as text nodes only, never as markup.
(() => {
  const VIEWS = ['launchers', 'updates', 'preload', 'problems', 'status', 'report'];
  const COLORS = ['#2f6fdf', '#d9822b', '#3a9b5c', '#c23b3b', '#8a5cc2', '#1b9aaa', '#a67c00', '#6b6b6b'];
  const $ = (id) => document.getElementById(id);

  const state = { charts: {}, summary: null, problems: null, status: null, loaded: {}, detail: null };
  window.dashboard = state;

  // ---- the service's admin API ----

  async function api(path, options = {}) {
    const response = await fetch(`api/${path}`, {
      credentials: 'same-origin',
      ...options,
      headers: { 'X-Norva-Admin': '1', ...(options.body ? { 'Content-Type': 'application/json' } : {}) },
    });
    if (response.status === 401) {
      location.reload();
      throw new Error('signed out');
    }
    const text = await response.text();
    if (!response.ok) throw new Error(`${path}: ${response.status} ${text.trim()}`);
    return JSON.parse(text);
  }

  function showFailure(error) {
    $('failure').textContent = error ? `Could not load: ${error.message}` : '';
    $('failure').hidden = !error;
  }

  // ---- formatting ----

  const pad = (n) => String(n).padStart(2, '0');
  function formatTime(seconds) {
    const d = new Date(seconds * 1000);
    return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
  }
  function formatBytes(bytes) {
    const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
  }
  const formatSpeed = (value) => (value == null ? '–' : value.toFixed(2));
  const formatCount = (value) => value.toLocaleString('en-US');

  function setText(id, text) {
    $(id).textContent = text;
  }

  function el(tag, text, className) {
    const node = document.createElement(tag);
    if (text != null) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function fillRows(tbody, rows) {
    tbody.replaceChildren(...rows);
  }

  // ---- charts ----

  function chartWidth(container) {
    return Math.max(320, container.clientWidth || container.parentElement.clientWidth - 32);
  }

  const COUNT_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1e3, 2e3, 5e3, 1e4, 2e4, 5e4, 1e5, 2e5, 5e5, 1e6, 1e7];

  function hourLabels(u, ticks) {
    return ticks.map((t) => {
      const d = new Date(t * 1000);
      const time = `${pad(d.getUTCHours())}:00`;
      return d.getUTCHours() === 0 ? `${time}\n${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}` : time;
    });
  }

  // Bars of several series stacked: each series is drawn as the sum of it and those below
  // it, the highest first so the lower ones stay in sight; the legend shows each own value.
  function stack(series, data) {
    const sums = [];
    data.forEach((values, i) => sums.push(values.map((v, k) => (v || 0) + (i > 0 ? sums[i - 1][k] : 0))));
    const order = series.map((_, i) => i).reverse();
    return {
      series: order.map((i) => ({ ...series[i], color: series[i].color || COLORS[i % COLORS.length], raw: data[i], solid: true })),
      data: order.map((i) => sums[i]),
    };
  }

  // `series` are {label, color}; `data` one array per series, one value per hour.
  function drawChart(name, hours, series, data, { bars = false, stacked = false, counts = true, valueFormat = formatCount } = {}) {
    const container = $(name);
    const old = state.charts[name];
    if (old) old.destroy();
    const shaped = stacked ? stack(series, data) : { series, data };
    const opts = {
      width: chartWidth(container),
      height: 220,
      tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
      scales: { x: { time: true }, y: { range: (u, min, max) => [0, Math.max(max, counts ? 1 : 0.1) * 1.1] } },
      series: [
        { label: 'Hour (UTC)', value: (u, v) => (v == null ? '–' : formatTime(v)) },
        ...shaped.series.map((s, i) => {
          const color = s.color || COLORS[i % COLORS.length];
          return {
            label: s.label,
            stroke: color,
            fill: bars ? `${color}${s.solid ? 'dd' : '88'}` : undefined,
            width: bars ? 1 : 2,
            spanGaps: false,
            paths: bars ? uPlot.paths.bars({ size: [0.7, 40] }) : undefined,
            points: { show: !bars },
            value: (u, v, si, idx) => {
              const own = s.raw && idx != null ? s.raw[idx] : v;
              return own == null ? '–' : valueFormat(own);
            },
          };
        }),
      ],
      axes: [
        { values: hourLabels },
        { values: (u, ticks) => ticks.map((v) => valueFormat(v)), size: 84, incrs: counts ? COUNT_STEPS : undefined },
      ],
    };
    state.charts[name] = new uPlot(opts, [hours, ...shaped.data], container);
  }

  function drawLaunchers(s) {
    drawChart('chartLaunchers', s.hours, [{ label: 'Launchers' }], [s.launchers], { bars: true });
    drawChart(
      'chartVersions',
      s.hours,
      s.versions.map((v) => ({ label: v.version === '' ? '(none installed)' : v.version })),
      s.versions.map((v) => v.perHour),
      { bars: true, stacked: true },
    );
    fillRows(
      $('versions').tBodies[0],
      s.versions.map((v) => {
        const row = el('tr');
        row.append(el('td', v.version === '' ? '(none installed)' : v.version), el('td', formatCount(v.launchers), 'num'));
        return row;
      }),
    );
    setText('figLaunchers', formatCount(s.totals.launchers));
    setText('figReports', formatCount(s.totals.reports));
    setText('figVersionCount', formatCount(s.versions.filter((v) => v.version !== '').length));
  }

  function drawUpdates(s) {
    drawChart(
      'chartOutcomes',
      s.hours,
      [
        { label: 'done', color: '#3a9b5c' },
        { label: 'error', color: '#c23b3b' },
        { label: 'offline', color: '#6b6b6b' },
      ],
      [s.outcomes.done, s.outcomes.error, s.outcomes.offline],
      { bars: true, stacked: true },
    );
    drawChart(
      'chartSpeed',
      s.hours,
      [{ label: 'median' }, { label: '90th percentile', color: '#d9822b' }],
      [s.speedMedian, s.speedP90],
      { counts: false, valueFormat: formatSpeed },
    );
    drawChart(
      'chartBytes',
      s.hours,
      [{ label: 'downloaded' }, { label: 'reused', color: '#3a9b5c' }],
      [s.bytesGot, s.bytesReused],
      { bars: true, stacked: true, counts: false, valueFormat: formatBytes },
    );
    setText('figDone', formatCount(s.totals.done));
    setText('figError', formatCount(s.totals.error));
    setText('figOffline', formatCount(s.totals.offline));
    setText('figMedian', formatSpeed(s.totals.speedMedian));
    setText('figP90', formatSpeed(s.totals.speedP90));
    setText('figGot', formatBytes(s.totals.bytesGot));
    setText('figReused', formatBytes(s.totals.bytesReused));
  }

  function drawPreload(s) {
    drawChart('chartPreload', s.hours, [{ label: 'Pre-loading' }], [s.preload], { bars: true });
    setText('figPreload', formatCount(s.totals.preload));
    setText('figPreloadGot', formatBytes(s.totals.preloadGot));
    fillRows(
      $('preloadTargets').tBodies[0],
      s.preloadTargets.map((t) => {
        const row = el('tr');
        row.append(el('td', t.version), el('td', formatCount(t.launchers), 'num'));
        return row;
      }),
    );
  }

  // ---- problems ----

  function groupRows(groups, kind) {
    if (groups.length === 0) {
      const row = el('tr');
      const cell = el('td', 'None in this period.', 'muted');
      cell.colSpan = 6;
      row.append(cell);
      return [row];
    }
    return groups.map((g) => {
      const row = el('tr');
      const open = el('a', 'Open the latest');
      open.href = `#${kind}/${g.sample}`;
      const openCell = el('td');
      openCell.append(open);
      row.append(
        el('td', g.signature, 'signature'),
        el('td', formatCount(g.count), 'num'),
        el('td', formatTime(g.first)),
        el('td', formatTime(g.last)),
        el('td', g.versions.map((v) => (v === '' ? '(none)' : v)).join(', ')),
        openCell,
      );
      return row;
    });
  }

  function drawProblems(p) {
    $('problemsTruncated').hidden = !p.truncated;
    fillRows($('errorGroups').tBodies[0], groupRows(p.errors, 'report'));
    fillRows($('crashGroups').tBodies[0], groupRows(p.crashes, 'crash'));
  }

  function field(list, name, value) {
    list.append(el('dt', name), el('dd', value));
  }

  function showText(titleId, textId, title, text) {
    $(titleId).textContent = title;
    $(textId).textContent = text || '(empty)';
  }

  async function showDetail(kind, id) {
    const d = await api(`${kind}/${encodeURIComponent(id)}`);
    state.detail = d;
    const fields = $('reportFields');
    fields.replaceChildren();
    field(fields, 'Received', formatTime(d.time));
    field(fields, 'Address', d.address);
    field(fields, 'User-Agent', d.userAgent);
    if (kind === 'crash') {
      setText('reportTitle', `Crash report ${d.id}`);
      field(fields, 'Host', d.host);
      field(fields, 'Version', d.version);
      field(fields, 'Error', d.error);
      showText('reportSyserrTitle', 'reportSyserr', 'syserr.txt', d.syserr);
      showText('reportLogTitle', 'reportLog', d.crashTxtName ? `Log: ${d.crashTxtName}` : 'Log', d.crashTxt);
      $('reportDumpLine').hidden = !d.hasDump;
      $('reportDump').href = `api/crash/${encodeURIComponent(d.id)}/dump`;
      setText('reportDumpName', d.dmpName || '');
      $('reportMissingTitle').hidden = true;
      $('reportMissing').hidden = true;
    } else {
      const b = d.body;
      setText('reportTitle', `Report ${d.id}`);
      for (const key of ['phase', 'local_version', 'target_version', 'error', 'files_to_patch', 'bytes_total', 'bytes_got', 'bytes_reused', 'speed']) {
        if (key in b) field(fields, key, typeof b[key] === 'string' ? b[key] : JSON.stringify(b[key]));
      }
      showText('reportSyserrTitle', 'reportSyserr', 'syserr.txt', 'Progress reports carry no syserr.txt.');
      showText('reportLogTitle', 'reportLog', 'The report as received', JSON.stringify(b, null, 2));
      $('reportDumpLine').hidden = true;
      const missing = Array.isArray(b.verify_failed) ? b.verify_failed : [];
      $('reportMissingTitle').hidden = missing.length === 0;
      $('reportMissing').hidden = missing.length === 0;
      $('reportMissing').textContent = missing.join('\n');
    }
  }

  // ---- news and notice ----

  function newsItem(item = { date: '', title: '', text: '' }) {
    const node = $('newsItem').content.firstElementChild.cloneNode(true);
    node.querySelector('.news-date').value = item.date;
    node.querySelector('.news-title').value = item.title;
    node.querySelector('.news-text').value = item.text;
    node.querySelector('.remove').addEventListener('click', () => node.remove());
    node.querySelector('.up').addEventListener('click', () => node.previousElementSibling && node.previousElementSibling.before(node));
    node.querySelector('.down').addEventListener('click', () => node.nextElementSibling && node.nextElementSibling.after(node));
    return node;
  }

  // The service's own status document, as the launchers get it.
  async function statusNow() {
    try {
      const response = await fetch('../status', { credentials: 'omit' });
      return response.ok ? JSON.stringify(await response.json(), null, 2) : `${response.status}`;
    } catch (error) {
      return error.message;
    }
  }

  async function drawStatus(st) {
    $('notice').value = st.notice;
    $('newsItems').replaceChildren(...st.news.map(newsItem));
    $('statusNow').textContent = await statusNow();
  }

  function readStatusForm() {
    return {
      notice: $('notice').value,
      news: [...$('newsItems').children].map((node) => ({
        date: node.querySelector('.news-date').value,
        title: node.querySelector('.news-title').value,
        text: node.querySelector('.news-text').value,
      })),
    };
  }

  async function saveStatus(event) {
    event.preventDefault();
    setText('saveResult', 'Saving…');
    try {
      await api('status', { method: 'PUT', body: JSON.stringify(readStatusForm()) });
      state.status = await api('status');
      await drawStatus(state.status);
      setText('saveResult', `Saved at ${formatTime(Date.now() / 1000)} UTC.`);
    } catch (error) {
      setText('saveResult', `Not saved: ${error.message}`);
    }
  }

  // ---- views ----

  const hours = () => Number($('hours').value);

  async function load(view) {
    if (view === 'launchers' || view === 'updates' || view === 'preload') {
      if (!state.summary) state.summary = await api(`summary?hours=${hours()}`);
      ({ launchers: drawLaunchers, updates: drawUpdates, preload: drawPreload })[view](state.summary);
    } else if (view === 'problems') {
      if (!state.problems) state.problems = await api(`problems?hours=${hours()}`);
      drawProblems(state.problems);
    } else if (view === 'status') {
      state.status = await api('status');
      await drawStatus(state.status);
    }
    setText('updated', `Updated ${formatTime(Date.now() / 1000)} UTC`);
  }

  async function route() {
    const [view, id] = (location.hash.slice(1) || 'launchers').split('/');
    const detail = view === 'report' || view === 'crash';
    const name = detail || VIEWS.includes(view) ? view : 'launchers';
    const shown = detail ? 'report' : name;
    for (const v of VIEWS) $(`view-${v}`).hidden = v !== shown;
    for (const link of document.querySelectorAll('#views a')) link.classList.toggle('active', link.dataset.view === name);
    document.body.dataset.view = '';
    try {
      if (detail) await showDetail(view, id);
      else await load(name);
      showFailure(null);
    } catch (error) {
      showFailure(error);
    }
    // Tests and screenshots wait for this: the view is drawn.
    document.body.dataset.view = name;
  }

  $('hours').addEventListener('change', () => {
    state.summary = null;
    state.problems = null;
    route();
  });
  $('addNews').addEventListener('click', () => $('newsItems').append(newsItem()));
  $('statusForm').addEventListener('submit', saveStatus);
  window.addEventListener('hashchange', route);
  window.addEventListener('resize', () => {
    for (const [name, chart] of Object.entries(state.charts)) {
      const container = $(name);
      if (container.offsetParent) chart.setSize({ width: chartWidth(container), height: 220 });
    }
  });
  route();
})();
