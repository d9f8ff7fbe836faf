// Run-here benchmark: a run made in the page with the Run here panel (the
// engine in a worker, every state parsed and drawn live as it comes) against
// the native program's whole run of the same steps at the same clock second,
// side by side in one run, round after round, with the longest gap between
// two drawn frames in the page while it runs. The first round also checks
// that the page's result.txt and console text are the program's, byte for byte.
//
// Usage (from viewer/, after cmake --build --preset release):
//   node bench/run-bench.js [--gas ../build/release/gas] [--steps 20000] [--rounds 5] [--fresh 0] [--against DIR]
// --fresh N then makes one run in each of N freshly opened pages, whose
// drawing code has never run: the longest frame gap of a page's first run;
// with --against DIR, N more of the viewer in DIR, the two in turn.
// Not a test: it asserts nothing and its figures depend on the machine;
// quote the ratios, not the seconds.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { VIEWER, launch } = require('../test/lib.js');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const SECOND = Date.UTC(2026, 0, 1) / 1000;   // 2026-01-01 00:00:00 UTC
const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The native program's whole run in a fresh directory, the clock pinned by
// faketime's library: its seconds, and the hashes of its two files.
function nativeRun(gas, lib, steps) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-run-bench-'));
  try {
    const started = process.hrtime.bigint();
    const report = execFileSync(gas, [], {
      cwd: dir, input: steps + '\n', maxBuffer: 1 << 30, stdio: ['pipe', 'pipe', 'inherit'],
      env: { ...process.env, TZ: 'UTC', LD_PRELOAD: lib, FAKETIME: '2026-01-01 00:00:00' },
    });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    return { seconds, report: sha(report), result: sha(fs.readFileSync(path.join(dir, 'result.txt'))) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// One run with the panel, timed from Run until the page has read and shown
// the whole run, with the longest gap between two frames meanwhile.
function pageRun(page, steps, hash) {
  return page.evaluate(async ([n, second, hash]) => {
    document.getElementById('run-steps').value = String(n);
    document.getElementById('run-second').value = String(second);
    document.getElementById('run-second').dispatchEvent(new Event('input'));
    let longest = 0;
    let previous = performance.now();
    let on = true;
    let longestAt = 0;
    const frame = (now) => {
      if (now - previous > longest) { longest = now - previous; longestAt = previous - started; }
      previous = now;
      if (on) requestAnimationFrame(frame);
    };
    const started = performance.now();
    requestAnimationFrame(frame);
    document.getElementById('run-start').click();
    await new Promise((resolve) => {
      const look = () => { const r = window.GasRunHere.status(); if (r && r.ended) resolve(); else setTimeout(look, 5); };
      look();
    });
    // Shown means drawn: the frames that draw what the run's end asked for
    // count too.
    while (window.GasApp.drawing()) await new Promise((resolve) => requestAnimationFrame(resolve));
    const seconds = (performance.now() - started) / 1000;
    on = false;
    if (performance.now() - previous > longest) { longest = performance.now() - previous; longestAt = previous - started; }
    const st = window.gasViewer.state();
    const out = { seconds, longestFrameGap: longest, longestAt: longestAt / 1000, states: st.stateCount, shown: st.state, ended: st.run.ended };
    if (hash) {
      // The bytes the save buttons write, hashed here.
      const digest = async (kind) => {
        const saved = [];
        const realClick = HTMLAnchorElement.prototype.click;
        HTMLAnchorElement.prototype.click = function () { saved.push(this.href); };
        document.getElementById(kind).click();
        // The files are made again when saved: the download follows.
        while (saved.length === 0) await new Promise((resolve) => setTimeout(resolve, 5));
        HTMLAnchorElement.prototype.click = realClick;
        const bytes = await (await fetch(saved[0])).arrayBuffer();
        return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
      };
      out.result = await digest('run-save-result');
      out.report = await digest('run-save-console');
    }
    return out;
  }, [steps, SECOND, hash]);
}

async function main() {
  const steps = Number(option('steps', '20000'));
  const rounds = Number(option('rounds', '5'));
  const gas = path.resolve(option('gas', path.join(VIEWER, '..', 'build', 'release', 'gas')));
  const lib = ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
    .map((d) => path.join(d, 'faketime', 'libfaketime.so.1')).find((p) => fs.existsSync(p));
  if (!fs.existsSync(gas)) throw new Error(`no program at ${gas}: cmake --preset release && cmake --build --preset release -j 4`);
  if (!lib) throw new Error('faketime\'s library is not installed (apt-get install faketime)');
  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
    page.on('pageerror', (err) => console.log('page error: ' + err.message));
    await page.goto(pathToFileURL(path.join(VIEWER, 'index.html')).href);
    await page.waitForFunction(() => window.gasViewer !== undefined);
    const results = [];
    for (let r = 0; r < rounds; r++) {
      // Alternate which goes first.
      const round = {};
      for (const which of r % 2 ? ['native', 'page'] : ['page', 'native']) {
        round[which] = which === 'native' ? nativeRun(gas, lib, steps) : await pageRun(page, steps, r === 0);
      }
      if (r === 0) {
        const same = round.page.result === round.native.result && round.page.report === round.native.report;
        console.log(`the page's result.txt and console text ${same ? 'equal' : 'DIFFER FROM'} the program's (${steps} steps, clock 2026-01-01 00:00:00 UTC)`);
      }
      const p = round.page;
      console.log(`round ${r + 1}: page ${p.seconds.toFixed(3)} s (${p.states} states, ${p.ended}, longest frame gap ` +
        `${p.longestFrameGap.toFixed(1)} ms, from ${p.longestAt.toFixed(2)} s), native ${round.native.seconds.toFixed(3)} s, ratio ${(p.seconds / round.native.seconds).toFixed(2)}`);
      results.push(round);
    }
    const pm = median(results.map((r) => r.page.seconds));
    const nm = median(results.map((r) => r.native.seconds));
    console.log(`median: page ${pm.toFixed(3)} s, native ${nm.toFixed(3)} s; ratio of medians ${(pm / nm).toFixed(2)}, ` +
      `median of per-round ratios ${median(results.map((r) => r.page.seconds / r.native.seconds)).toFixed(2)}; ` +
      `longest frame gap ${Math.max(...results.map((r) => r.page.longestFrameGap)).toFixed(1)} ms ` +
      `(median ${median(results.map((r) => r.page.longestFrameGap)).toFixed(0)} ms)`);
    const fresh = Number(option('fresh', '0'));
    // --against DIR: the fresh pages are this viewer's and another copy's
    // (its index.html in DIR, a checkout of another commit, say) in turn,
    // in the order A B B A, each with its own line.
    const viewers = [VIEWER].concat(option('against', '') ? [path.resolve(option('against', ''))] : []);
    if (fresh > 0) {
      const runs = viewers.map(() => ({ gaps: [], ratios: [], pages: [], natives: [], at: [] }));
      for (let f = 0; f < fresh * viewers.length; f++) {
        const k = f % viewers.length;
        const v = Math.floor(f / viewers.length) % 2 ? viewers.length - 1 - k : k;
        const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
        const first = await context.newPage();
        first.on('pageerror', (err) => console.log('page error: ' + err.message));
        await first.goto(pathToFileURL(path.join(viewers[v], 'index.html')).href);
        await first.waitForFunction(() => window.gasViewer !== undefined);
        const native = nativeRun(gas, lib, steps);
        const p = await pageRun(first, steps, false);
        const r = runs[v];
        r.gaps.push(p.longestFrameGap);
        r.at.push(p.longestAt);
        r.ratios.push(p.seconds / native.seconds);
        r.pages.push(p.seconds);
        r.natives.push(native.seconds);
        await context.close();
      }
      viewers.forEach((dir, v) => {
        const { gaps, ratios, pages, natives, at } = runs[v];
        // A gap is a whole number of frames: 50.1 ms is three, as 49.9 ms is.
        const over = gaps.filter((g) => g > 50 + 16.7 / 2).length;
        console.log(`first runs of ${fresh} fresh pages${viewers.length > 1 ? ' of ' + dir : ''}: longest frame gaps ${gaps.map((g) => g.toFixed(0)).join(' ')} ms ` +
          `(over 50 ms, four frames or more, in ${over}; from ${at.map((t) => t.toFixed(2)).join(' ')} s); ` +
          `median: page ${median(pages).toFixed(3)} s, native ${median(natives).toFixed(3)} s, ratio of medians ${(median(pages) / median(natives)).toFixed(2)}; ` +
          `page ÷ native per run, median ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)} – ${Math.max(...ratios).toFixed(2)})`);
      });
    }
  } finally {
    await browser.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
