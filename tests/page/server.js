#!/usr/bin/env node
'use strict';
// Serves a folder the way the launcher's local UI server does: on 127.0.0.1,
// on a port the system picks, only under a random path prefix made fresh at
// every start; every other path is 404.
//
//   node tests/page/server.js FOLDER
//
// Prints the page address (ending in index.html) as its first line and serves
// until it is killed.
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

// The file under `root` that a path after the prefix names, or null.
function fileFor(root, rest) {
  let relative;
  try {
    relative = decodeURIComponent(rest);
  } catch {
    return null;
  }
  const file = path.resolve(root, relative);
  if (!file.startsWith(root + path.sep)) return null;
  try {
    return fs.statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

function serve(root) {
  const prefix = '/' + crypto.randomBytes(12).toString('hex') + '/';
  const server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://127.0.0.1');
    const file = pathname.startsWith(prefix) ? fileFor(root, pathname.slice(prefix.length)) : null;
    if (file === null || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('404 Not Found');
      return;
    }
    const body = fs.readFileSync(file);
    response.writeHead(200, {
      'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Length': body.length,
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  server.listen(0, '127.0.0.1', () => {
    const { address, port } = server.address();
    process.stdout.write(`http://${address}:${port}${prefix}index.html\n`);
  });
}

if (process.argv.length !== 3) {
  process.stderr.write('usage: server.js FOLDER\n');
  process.exit(2);
}
serve(fs.realpathSync(process.argv[2]));
