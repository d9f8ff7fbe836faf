// Check-this-file benchmark in headless Chromium: the check of the real 500-step
// run with its file time an hour after its second (the day's window), and a
// year later (the year's window), and the full search of every seed for a
// first state that no second draws, each timed from the press of the button to
// the verdict, with one search worker a core (navigator.hardwareConcurrency).
//
// Usage (from viewer/): node bench/check-bench.js [--rounds 3] [--full 1]
// Not a test: it asserts nothing and its figures depend on the machine.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FIXTURES, loadScripts, launch, openViewer } = require('../test/lib.js');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? Number(process.argv[i + 1]) : fallback;
}

const SECOND = Date.UTC(2026, 0, 1) / 1000;
const { GasVerify: V, GasParse } = loadScripts('lib/parse.js', 'lib/verify.js');

async function timeCheck(page, file) {
  const before = await page.evaluate(() => window.gasViewer.state().loads.snapshot);
  await page.setInputFiles('#snapshot-input', file);
  await page.waitForFunction((n) => window.gasViewer.state().loads.snapshot > n, before, { timeout: 180000 });
  const started = Date.now();
  await page.click('#check-start');
  await page.waitForFunction(() => { const c = window.gasViewer.state().check; return c && !c.running; }, null,
    { timeout: 3600000 });
  const seconds = (Date.now() - started) / 1000;
  const c = await page.evaluate(() => window.gasViewer.state().check);
  return { seconds, verdict: c.lines[0], searched: c.searched };
}

async function main() {
  const rounds = option('rounds', 3);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-check-bench-'));
  const whole = fs.readFileSync(path.join(FIXTURES, 'run500', 'result.txt'));
  const day = path.join(dir, 'day.txt');
  const year = path.join(dir, 'year.txt');
  fs.writeFileSync(day, whole);
  fs.utimesSync(day, SECOND + 3600, SECOND + 3600);
  fs.writeFileSync(year, whole);
  fs.utimesSync(year, SECOND + 300 * 86400, SECOND + 300 * 86400);
  // The real run's first state with every draw moved on by one: no second draws it.
  const none = path.join(dir, 'none.txt');
  fs.writeFileSync(none, whole.toString('latin1').split('\n').slice(0, 100).map((line) =>
    line.split(' ').slice(0, 6).map((t, f) =>
      GasParse.formatNumber(V.drawValue(f, (V.readDraw(f, t).r + 1) % 32768))).join(' ') + ' ').join('\n') + '\n\n');

  const browser = await launch();
  try {
    const v = await openViewer(browser);
    const workers = await v.page.evaluate(() => navigator.hardwareConcurrency);
    console.log('search workers: ' + workers);
    for (const [what, file] of [['mtime within a day', day], ['mtime within a year', year]]) {
      const times = [];
      for (let r = 0; r < rounds; r++) times.push((await timeCheck(v.page, file)).seconds);
      console.log(what + ': ' + times.map((t) => t.toFixed(2) + ' s').join(', '));
    }
    if (option('full', 1)) {
      const r = await timeCheck(v.page, none);
      console.log('every seed: ' + r.seconds.toFixed(1) + ' s (' + r.verdict + '; windows ' +
        r.searched.map((s) => s.window + ': ' + s.seconds.toFixed(1) + ' s').join(', ') + ')');
    }
    await v.close();
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => { console.error(err); process.exitCode = 1; });
