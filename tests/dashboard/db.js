'use strict';
// Reads the service's database the way an operator would, with its own command-line client
// (sqlite3 or psql), so that what the dashboard shows is compared with the database itself
// and not with the service's answers.
const { execFileSync } = require('node:child_process');

function query(url, sql) {
  if (url.startsWith('sqlite:')) {
    const out = execFileSync('sqlite3', ['-json', '-readonly', url.slice('sqlite:'.length), sql], { encoding: 'utf8' });
    return out.trim() === '' ? [] : JSON.parse(out);
  }
  const out = execFileSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-d', url, '-c', `SELECT COALESCE(json_agg(t), '[]') FROM (${sql}) AS t`], {
    encoding: 'utf8',
  });
  return JSON.parse(out);
}

function execute(url, sql) {
  if (url.startsWith('sqlite:')) {
    execFileSync('sqlite3', [url.slice('sqlite:'.length), sql]);
  } else {
    execFileSync('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-d', url, '-c', sql]);
  }
}

// One number from a query that selects one.
const scalar = (url, sql) => Number(Object.values(query(url, sql)[0] ?? { n: 0 })[0] ?? 0);

module.exports = { execute, query, scalar };
