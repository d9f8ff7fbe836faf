// Check-this-file benchmark in headless Chromium: the check of the real 500-step
// run with its file time an hour after its second (the day's window), and a
// year later (the year's window), and the full search of every seed for a
// first state that no second draws, each timed from the press of the button to
// the verdict, with one search worker a core (navigator.hardwareConcurrency).
// gas-verify is timed on the same files in the same rounds, one after the
// other, and the medians and their ratio (page / gas-verify) are printed.
//
// Usage (from viewer/): node bench/check-bench.js [--rounds 3] [--full 1] [--verify path/to/gas-verify]
// (default ../build/release/gas-verify, else ../build/ci/gas-verify; without one, the page alone).
// Not a test: it asserts nothing and its figures depend on the machine.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { FIXTURES, VIEWER, launch, openViewer } = require('../test/lib.js');

function text(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const option = (name, fallback) => Number(text(name, fallback));

const SECOND = Date.UTC(2026, 0, 1) / 1000;
const window = {};
new Function('window', fs.readFileSync(path.join(VIEWER, 'lib', 'engine.js'), 'utf8'))(window);

const verifyProgram = text('verify', ['release', 'ci'].map((b) => path.join(VIEWER, '..', 'build', b, 'gas-verify'))
  .find((p) => fs.existsSync(p)) || '');

// gas-verify on the file: its seconds, from start to exit, and its verdict's first line.
function timeVerify(file) {
  const started = process.hrtime.bigint();
  const r = spawnSync(verifyProgram, [file], { encoding: 'latin1' });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { seconds, verdict: r.stdout.split('\n')[0] };
}

const median = (xs) => { const s = xs.slice().sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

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
  const engine = await window.GasEngine.create();
  fs.writeFileSync(none, whole.toString('latin1').split('\n').slice(0, 100).map((line) =>
    line.split(' ').slice(0, 6).map((t, f) => engine.drawText(f, (engine.readDraw(f, t) + 1) % 32768)).join(' ') + ' ')
    .join('\n') + '\n\n');

  const browser = await launch();
  try {
    const v = await openViewer(browser);
    const workers = await v.page.evaluate(() => navigator.hardwareConcurrency);
    console.log('search workers: ' + workers);
    console.log('gas-verify: ' + (verifyProgram || 'none'));
    const cases = [['mtime within a day', day], ['mtime within a year', year]];
    if (option('full', 1)) cases.push(['every seed', none]);
    for (const [what, file] of cases) {
      const page = [], program = [];
      for (let r = 0; r < rounds; r++) {
        const p = await timeCheck(v.page, file);
        page.push(p.seconds);
        if (what === 'every seed') {
          console.log('  page: ' + p.seconds.toFixed(2) + ' s (' + p.verdict + '; windows ' +
            p.searched.map((s) => s.window + ': ' + s.seconds.toFixed(2) + ' s').join(', ') + ')');
        }
        if (verifyProgram) {
          const g = timeVerify(file);
          program.push(g.seconds);
          if (g.verdict !== p.verdict) console.log('  the verdicts differ: ' + JSON.stringify([p.verdict, g.verdict]));
        }
      }
      console.log(what + ': page ' + page.map((t) => t.toFixed(2) + ' s').join(', ') +
        (program.length ? '; gas-verify ' + program.map((t) => t.toFixed(2) + ' s').join(', ') +
          '; medians ' + median(page).toFixed(2) + ' s / ' + median(program).toFixed(2) + ' s = ' +
          (median(page) / median(program)).toFixed(2) : ''));
    }
    await v.close();
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => { console.error(err); process.exitCode = 1; });
