'use strict';
// Launchers as the service sees them: each from an address of its own in 127.0.0.0/8 with a
// User-Agent of its own, sending the progress reports and crash reports a real launcher
// sends (phases in order, a final "done", "error" or "offline"), through the service's
// intake. A few carry hostile texts. Everything is made from a fixed seed, so a run is
// the same every time.
const http = require('node:http');
const zlib = require('node:zlib');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const VERSION_OLD = '20261220-100000';
const VERSION_NEW = '20270101-120000';
const VERSION_NEXT = '20270115-090000';

function post(base, path, body, source) {
  const data = Buffer.from(JSON.stringify(body));
  const url = new URL(`${base}/${path}`);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: url.hostname,
        port: url.port,
        path: url.pathname,
        method: 'POST',
        localAddress: source.address,
        headers: { 'User-Agent': source.userAgent, 'Content-Type': 'application/json', 'Content-Length': data.length },
        timeout: 10000,
      },
      (res) => {
        res.resume();
        res.once('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`POST ${path}: ${res.statusCode}`))));
      },
    );
    req.once('timeout', () => req.destroy(new Error(`POST ${path}: no answer`)));
    req.once('error', reject);
    req.end(data);
  });
}

function report(local, target, phase, fields = {}) {
  return {
    launcher: 'NorvaLansator/2',
    local_version: local,
    target_version: target,
    phase,
    files_to_patch: fields.files ?? 0,
    bytes_total: fields.total ?? 0,
    bytes_got: fields.got ?? 0,
    bytes_reused: fields.reused ?? 0,
    speed: fields.speed ?? 0,
    ...(fields.error ? { error: fields.error } : {}),
  };
}

// The reports of one launcher's run, by its kind.
function session(kind, rnd, i) {
  const mib = 1048576;
  const total = Math.round((50 + rnd() * 400) * mib);
  const reused = Math.round(rnd() * 2000) * mib;
  const speeds = [1, 2, 3].map(() => Math.round((0.5 + rnd() * 30) * 100) / 100);
  const start = [report(VERSION_OLD, VERSION_NEW, 'verifying'), report(VERSION_OLD, VERSION_NEW, 'planning', { files: 12, total, reused })];
  const downloading = speeds.map((speed, k) =>
    report(VERSION_OLD, VERSION_NEW, 'downloading', { files: 12, total, got: Math.round((total * (k + 1)) / 4), reused, speed }));
  switch (kind) {
    case 'done':
      // The engine's last snapshot, then the final report.
      return [...start, ...downloading, report(VERSION_OLD, VERSION_NEW, 'cleanup', { files: 12, total, got: total, reused }),
        report(VERSION_OLD, VERSION_NEW, 'done', { files: 12, total, got: total, reused }),
        report(VERSION_NEW, VERSION_NEW, 'done', { files: 12, total, got: total, reused })];
    case 'error':
      return [...start, downloading[0], report(VERSION_OLD, VERSION_NEW, 'error', {
        error: `patch "C:\\\\Games\\\\Norva\\\\data\\\\pack${i}.pak": write: There is not enough space on the disk (${1000 + i} bytes short)`,
      })];
    case 'hash':
      return [...start, report(VERSION_OLD, VERSION_NEW, 'error', {
        error: `chunk ${(0xabc0000000 + i * 7919).toString(16)}f00d1234 from the server: chunk hash mismatch`,
      })];
    case 'offline':
      return [report(VERSION_NEW, '', 'offline', {
        error: `Get "http://127.0.0.1:${30200 + i}/v2/latest.json": dial tcp 127.0.0.1:${30200 + i}: connect: connection refused`,
      })];
    case 'preload':
      return [report(VERSION_NEW, VERSION_NEXT, 'preload', { total, got: Math.round(total / 3), speed: speeds[0] }),
        report(VERSION_NEW, VERSION_NEXT, 'preload', { total, got: Math.round((total * 2) / 3), speed: speeds[1] })];
    case 'hostile':
      return [...start, report(VERSION_OLD, VERSION_NEW, 'error', { error: HOSTILE })];
    default:
      throw new Error(`no launcher of kind ${kind}`);
  }
}

const KINDS = ['done', 'done', 'done', 'error', 'offline', 'preload', 'done', 'hash', 'done', 'error'];

function crash(i, rnd, hostile) {
  const dump = Buffer.alloc(64 * 1024 + i, 0);
  dump.write('MDMP', 0);
  for (let k = 4; k < dump.length; k += 97) dump[k] = Math.floor(rnd() * 256);
  return {
    payload: {
      host: hostile ? HOSTILE : `PLAYER-PC-${i}`,
      launcher: 'NorvaLansator/2',
      version: i % 2 ? VERSION_NEW : VERSION_OLD,
      error: hostile ? HOSTILE : `nu pot porni jocul: clientul a iesit cu starea ${3221225477 + (i % 3)}`,
      syserr: hostile ? `${HOSTILE}\nsyserr line two` : `[${i}] d3d9: device lost\n[${i}] giving up`,
      crash_txt_name: `client-${i}.txt`,
      crash_txt: hostile ? `<script>window.__pwned=1</script>` : `frame ${i}: render\nframe ${i + 1}: crash`,
      dmp_name: `Norva-Main-${i}.dmp`,
      dmp_gz_b64: zlib.gzipSync(dump).toString('base64'),
    },
    dump,
  };
}

// Sends every launcher's reports, `parallel` launchers at a time; returns what was sent:
// the launchers (address, User-Agent, kind, hour offset) and the crash reports with their
// dumps.
async function fill(base, { launchers = 150, parallel = 8, seed = 7 } = {}) {
  // The seeded generator the page's art is drawn with.
  const { random } = await import('../../launcher/ui-art/pieces/lib.js');
  const rnd = random(seed);
  const sent = { launchers: [], crashes: [], hostile: HOSTILE };
  const all = [];
  for (let i = 0; i < launchers; i += 1) {
    const kind = i === 13 ? 'hostile' : KINDS[i % KINDS.length];
    const source = { address: `127.0.${10 + (i >> 8)}.${(i & 255) + 1}`, userAgent: `NorvaLansator/2 (player-${i})` };
    // More launchers in the last hours, as on a release day.
    const launcher = { ...source, kind, hoursAgo: Math.floor(rnd() ** 2 * 36), reports: session(kind, rnd, i), crashes: [] };
    if (kind === 'hostile' || i % 9 === 4) launcher.crashes.push(crash(i, rnd, kind === 'hostile'));
    sent.launchers.push(launcher);
    sent.crashes.push(...launcher.crashes.map((c) => ({ ...c, source })));
    all.push(launcher);
  }
  const queue = [...all];
  const worker = async () => {
    for (let l; (l = queue.shift());) {
      for (const r of l.reports) await post(base, 'report', r, l);
      for (const c of l.crashes) await post(base, 'crash', c.payload, l);
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  return sent;
}

module.exports = { fill, HOSTILE };
