// A tiny test runner: runs every test/*.test.js suite in file-name order (so a
// new suite needs no change here), prints one line per test and closes with
// "N passed, N failed". Exits non-zero on any failure.
// Usage: node test/run.js [substring to select tests by name]
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// Plain code-unit order, not the locale's, so every machine runs the same order.
const suites = fs.readdirSync(__dirname)
  .filter((f) => f.endsWith('.test.js'))
  .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
  .map((f) => require(path.join(__dirname, f)));
const filter = process.argv[2] || '';

async function main() {
  let passed = 0;
  let failed = 0;
  for (const suite of suites) {
    const tests = suite.tests.filter((t) => (suite.name + ' ' + t.name).includes(filter));
    if (tests.length === 0) continue;
    let context = null;
    try {
      context = suite.setup ? await suite.setup() : null;
    } catch (err) {
      console.log(`FAIL ${suite.name}: setup failed\n${indent(err)}`);
      failed += tests.length;
      continue;
    }
    for (const t of tests) {
      const started = Date.now();
      try {
        await t.fn(context);
        passed++;
        console.log(`ok   ${suite.name} > ${t.name} (${Date.now() - started} ms)`);
      } catch (err) {
        failed++;
        console.log(`FAIL ${suite.name} > ${t.name}\n${indent(err)}`);
      }
    }
    if (suite.teardown) {
      try {
        await suite.teardown(context);
      } catch (err) {
        console.log(`teardown of ${suite.name} failed\n${indent(err)}`);
      }
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed > 0 ? 1 : 0;
}

function indent(err) {
  const text = err && err.stack ? err.stack : String(err);
  return text.split('\n').map((l) => '     ' + l).join('\n');
}

main().catch((err) => {
  console.log(indent(err));
  console.log('0 passed, 1 failed');
  process.exitCode = 1;
});
