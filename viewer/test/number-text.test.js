// The page's number text against the program's: exact ties, the C++ tests'
// own table of hand-picked cases, and a sweep against the independent
// reference in gen.js.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadScripts } = require('./lib.js');
const { g, rng } = require('./gen.js');

const { GasParse } = loadScripts('lib/parse.js');
const fmt = GasParse.formatNumber;

// What the program writes for exact binary ties (checked against the program's own
// format/number_text.cpp, compiled and fed these values): the even digit wins.
const TIES = [
  [1234565, '1.23456e+006'], [1234575, '1.23458e+006'], [10000.25, '10000.2'], [10000.75, '10000.8'],
  [1234.125, '1234.12'], [123456.5, '123456'], [123457.5, '123458'], [0.0009765625, '0.000976562'],
  [999999.5, '1e+006'], [12345.25, '12345.2'], [1234.375, '1234.38'], [12345650, '1.23456e+007'],
];

// The rows of the C++ tests' kCases table: {value, "text"}, value a literal or a named constant.
function programCases() {
  const source = fs.readFileSync(path.join(__dirname, '..', '..', 'tests', 'number_text_test.cpp'), 'utf8');
  const body = source.slice(source.indexOf('kCases[] = {'), source.indexOf('};', source.indexOf('kCases[] = {')));
  const named = { kInf: Infinity, DBL_MAX: Number.MAX_VALUE, DBL_MIN: 2.2250738585072014e-308, DBL_TRUE_MIN: Number.MIN_VALUE };
  const rows = [];
  for (const m of body.matchAll(/\{\s*(-?)([A-Za-z_][A-Za-z_0-9]*|[0-9.eE+-]+)\s*,\s*"([^"]*)"\s*\}/g)) {
    const magnitude = m[2] in named ? named[m[2]] : Number(m[2]);
    assert.ok(!Number.isNaN(magnitude), `a value the table spells ${m[1]}${m[2]}`);
    rows.push([m[1] ? -magnitude : magnitude, m[3], m[1] + m[2]]);
  }
  return rows;
}

const tests = [
  {
    name: 'number text: exact ties round to the even digit, negatives too, as the program writes them',
    fn() {
      for (const [v, text] of TIES) {
        for (const [value, want] of [[v, text], [-v, '-' + text]]) {
          assert.equal(fmt(value), want, `page: ${value}`);
          assert.equal(g(value), want, `reference: ${value}`);
        }
      }
    },
  },
  {
    name: 'number text: every row of the program\'s own test table',
    fn() {
      const rows = programCases();
      assert.ok(rows.length > 40, `${rows.length} rows read`);
      for (const [value, text, spelled] of rows) {
        assert.equal(fmt(value), text, `page: ${spelled}`);
        assert.equal(g(value), text, `reference: ${spelled}`);
      }
    },
  },
  {
    name: 'number text: the page and the reference agree on ties and random doubles of every size',
    fn() {
      const rand = rng(11);
      for (let i = 0; i < 20000; i++) {
        const n = 100000 + Math.floor(rand() * 900000);
        const values = [
          (n + 0.5) * 2 ** (Math.floor(rand() * 60) - 30),          // ties, where the power of two is exact
          (n * 10 + 5) * 10 ** (Math.floor(rand() * 10) - 4),
          (rand() - 0.5) * 10 ** (Math.floor(rand() * 80) - 40),
        ];
        for (const v of values) assert.equal(fmt(v), g(v), String(v));
      }
    },
  },
];

module.exports = { name: 'number text', tests };
