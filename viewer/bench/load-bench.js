// Loading benchmark: how much longer a large result.txt takes to load than
// the same page takes just to stream the file (File.stream(), no parsing),
// measured side by side in one headless Chromium, round after round, with the
// longest gap between two drawn frames while each runs. The page is timed
// with the snapshot alone and with the snapshot and its report dropped on it
// together.
//
// Usage (from viewer/):
//   node bench/load-bench.js [--file result.txt [--report report.txt] | --gas path/to/gas] [--rounds 7] [--against DIR]
// --against names another copy of the viewer (for example the viewer of an
// earlier commit, `git archive`d into a directory): its whole page and idle
// page are measured in the same rounds, in a page of their own, for a side
// by side comparison.
// Without --file the snapshot of a 20,000-step run (about 100 MB) and its
// console report are made in a temporary directory, by --gas (default
// ../build/release/gas, clock pinned with faketime's library like the
// program's tests) or, if there is no program, by the test suite's synthetic
// writer (with no report: the two-file load is then left out). With --file,
// --report names the report to drop with it. Not a test: it asserts nothing and its
// figures depend on the machine; quote the ratios, not the seconds.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { writeBigSnapshot } = require('../test/gen.js');
const { VIEWER, launch } = require('../test/lib.js');


function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// The files to load: { snapshot, report } (report null when there is none).
function bigFiles(dir) {
  const given = option('file', null);
  if (given) {
    const report = option('report', null);
    return { snapshot: path.resolve(given), report: report && path.resolve(report) };
  }
  const gas = path.resolve(option('gas', path.join(VIEWER, '..', 'build', 'release', 'gas')));
  const target = path.join(dir, 'result.txt');
  const lib = ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
    .map((d) => path.join(d, 'faketime', 'libfaketime.so.1')).find((p) => fs.existsSync(p));
  if (fs.existsSync(gas) && lib) {
    const report = path.join(dir, 'report.txt');
    const out = fs.openSync(report, 'w');
    execFileSync(gas, [], {
      cwd: dir, input: '20000\n', stdio: ['pipe', out, 'inherit'],
      env: { ...process.env, LD_PRELOAD: lib, FAKETIME: '2026-01-01 00:00:00', TZ: 'UTC' },
    });
    fs.closeSync(out);
    console.log(`made ${target} and ${report} with ${gas} (20,000 steps, clock 2026-01-01 00:00:00)`);
    return { snapshot: target, report };
  }
  writeBigSnapshot(target, 20001);
  console.log(`made ${target} with the synthetic writer (20,001 states; no program at ${gas})`);
  return { snapshot: target, report: null };
}

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// What one page measures, installed in it once: round(names) runs the kinds
// named, in that order, each timed with the longest gap between two drawn
// frames while it runs.
function installBench() {
  const file = document.getElementById('bench-input').files[0];
  const reportFile = document.getElementById('bench-report-input').files[0] || null;
  async function timed(work) {
    let longest = 0;
    let longTask = 0;
    const tasks = typeof PerformanceObserver === 'function' &&
      PerformanceObserver.supportedEntryTypes.includes('longtask')
      ? new PerformanceObserver((list) => { for (const e of list.getEntries()) longTask = Math.max(longTask, e.duration); })
      : null;
    if (tasks) tasks.observe({ type: 'longtask' });
    let previous = performance.now();
    let on = true;
    const frame = (now) => {
      longest = Math.max(longest, now - previous);
      previous = now;
      if (on) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const started = performance.now();
    const out = await work();
    const seconds = (performance.now() - started) / 1000;
    on = false;
    longest = Math.max(longest, performance.now() - previous);
    if (tasks) tasks.disconnect();
    return { seconds, longestFrameGap: longest, longestTask: longTask, out };
  }
  async function streamOnly() {
    const reader = file.stream().getReader();
    let bytes = 0;
    for (;;) {
      const c = await reader.read();
      if (c.done) break;
      bytes += c.value.length;
    }
    return bytes;
  }
  const load = (worker) => async () => {
    const r = await window.GasLoad.load(file, 'snapshot', { onProgress() {}, worker }).promise;
    return r.stateCount + ' states, ' + r.messages.length + ' messages, ' + r.workers + ' workers';
  };
  // The whole page: the file handed to the page's own file button, timed
  // until the page says it has read it, with everything the page does on
  // its way (storing the states, working out the series, drawing), and on
  // until the page has drawn what it left for later frames (the plots).
  const wholePage = async () => {
    const input = document.getElementById('snapshot-input');
    const row = document.getElementById('progress-row');
    const before = window.gasViewer.state().loads.snapshot;
    const dt = new DataTransfer();
    dt.items.add(file);
    input.files = dt.files;
    input.dispatchEvent(new Event('change'));
    // The progress row shows while the page loads and hides when it is done.
    await new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        if (row.hidden) { seen.disconnect(); resolve(); }
      });
      seen.observe(row, { attributes: true });
    });
    const read = performance.now();
    for (let i = 0; i < 10; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    const st = window.gasViewer.state();
    return { read, text: st.stateCount + ' states' + (st.loads.snapshot > before ? '' : ' (not finished?)') };
  };
  // Both files dropped on the page at once, as a user drops a run's two
  // files: timed until both loads are over (the comparison made), and
  // watched on, as above, until the page has drawn what it left for later.
  const bothFiles = async () => {
    const before = window.gasViewer.state().loads;
    const dt = new DataTransfer();
    dt.items.add(file);
    dt.items.add(reportFile);
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    await new Promise((resolve) => {
      const check = () => {
        const l = window.GasFiles.status().loads;
        if (l.snapshot > before.snapshot && l.report > before.report) resolve(); else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
    const read = performance.now();
    for (let i = 0; i < 10; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    const st = window.gasViewer.state();
    return { read, text: st.stateCount + ' states, ' + st.stepCount + ' steps' + (st.comparison ? ', ' + (st.comparison.sameRun ? 'same run' : 'not the same run') : '') };
  };
  // The page doing nothing for half a second: the frame gaps the machine
  // itself gives.
  const idle = () => new Promise((resolve) => setTimeout(() => resolve('idle'), 500));
  const kinds = { stream: streamOnly, worker: load(true), page: load(false), whole: wholePage, both: bothFiles, idle };
  window.benchRound = async (names) => {
    const round = {};
    for (const name of names) {
      const started = performance.now();
      const r = await timed(kinds[name]);
      // The whole page's time ends with its message; its frames are watched
      // on through the frames after it.
      if (name === 'whole' || name === 'both') { r.seconds = (r.out.read - started) / 1000; r.out = r.out.text; }
      round[name] = r;
    }
    return round;
  };
}

async function benchPage(browser, viewer, files) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (err) => console.log('page error: ' + err.message));
  await page.goto(pathToFileURL(path.join(viewer, 'index.html')).href);
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-input';
    document.body.appendChild(input);
    const report = document.createElement('input');
    report.type = 'file';
    report.id = 'bench-report-input';
    document.body.appendChild(report);
  });
  await page.setInputFiles('#bench-input', files.snapshot);
  if (files.report) await page.setInputFiles('#bench-report-input', files.report);
  await page.evaluate(installBench);
  return page;
}

async function main() {
  const rounds = Number(option('rounds', '7'));
  const against = option('against', null);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-load-bench-'));
  try {
    const files = bigFiles(dir);
    const file = files.snapshot;
    console.log(`file: ${file}, ${(fs.statSync(file).size / 1e6).toFixed(1)} MB` +
      (files.report ? `; report: ${files.report}, ${(fs.statSync(files.report).size / 1e6).toFixed(1)} MB` : ''));
    const browser = await launch();
    try {
      const page = await benchPage(browser, VIEWER, files);
      const other = against ? await benchPage(browser, path.resolve(against), files) : null;
      const names = ['stream', 'worker', 'page', 'whole'].concat(files.report ? ['both'] : [], ['idle']);
      const pageKinds = ['whole', 'both', 'idle'];
      const timedKinds = names.filter((n) => n !== 'stream' && n !== 'idle');
      const results = [];
      const otherResults = [];
      for (let r = 0; r < rounds; r++) {
        // Rotate which goes first, so none always meets a warm or a cold cache.
        const order = names.map((n, i) => names[(i + r) % names.length]);
        const mine = () => page.evaluate((o) => window.benchRound(o), order);
        const theirs = () => other.evaluate((o) => window.benchRound(o), order.filter((n) => pageKinds.includes(n)));
        if (other && r % 2) otherResults.push(await theirs());
        results.push(await mine());
        if (other && !(r % 2)) otherResults.push(await theirs());
      }
      const ratio = (r, name) => r[name].seconds / r.stream.seconds;
      results.forEach((r, i) => {
        console.log(`round ${i + 1}: stream ${r.stream.seconds.toFixed(3)} s; ` + timedKinds.map((name) =>
          `${name} ${r[name].seconds.toFixed(3)} s (ratio ${ratio(r, name).toFixed(2)}, longest frame gap ` +
          `${r[name].longestFrameGap.toFixed(0)} ms, longest task ${r[name].longestTask.toFixed(0)} ms, ${r[name].out})`).join('; ') +
          (other ? '; against: ' + timedKinds.filter((n) => pageKinds.includes(n)).map((n) => `${n} ${otherResults[i][n].seconds.toFixed(3)} s ` +
            `(longest frame gap ${otherResults[i][n].longestFrameGap.toFixed(0)} ms)`).join(', ') +
            `, idle ${otherResults[i].idle.longestFrameGap.toFixed(0)} ms` : ''));
      });
      const stream = median(results.map((r) => r.stream.seconds));
      const gaps = (list, name) => `longest frame gap ${Math.max(...list.map((r) => r[name].longestFrameGap)).toFixed(0)} ms ` +
        `(median ${median(list.map((r) => r[name].longestFrameGap)).toFixed(0)} ms)`;
      console.log(`idle page: ${gaps(results, 'idle')}`);
      console.log(`median stream-only ${stream.toFixed(3)} s (longest frame gap ${Math.max(...results.map((r) => r.stream.longestFrameGap)).toFixed(0)} ms)`);
      const whats = { worker: 'loader in workers (the default)', page: 'loader on the page\'s thread',
        whole: 'the whole page (file button to "read" message)', both: 'the whole page, both files dropped together (drop to both loads over)' };
      for (const [name, what] of timedKinds.map((n) => [n, whats[n]])) {
        const m = median(results.map((r) => r[name].seconds));
        console.log(`${what}: median ${m.toFixed(3)} s, ratio of medians ${(m / stream).toFixed(2)}, ` +
          `median of per-round ratios ${median(results.map((r) => ratio(r, name))).toFixed(2)}, ` +
          `${gaps(results, name)}, longest task ${Math.max(...results.map((r) => r[name].longestTask)).toFixed(0)} ms`);
      }
      if (other) {
        for (const name of timedKinds.filter((n) => pageKinds.includes(n))) {
          const m = median(otherResults.map((r) => r[name].seconds));
          console.log(`against ${against}: ${whats[name]}: median ${m.toFixed(3)} s, ratio of medians ${(m / stream).toFixed(2)}, ` +
            `${gaps(otherResults, name)}, longest task ${Math.max(...otherResults.map((r) => r[name].longestTask)).toFixed(0)} ms`);
        }
        console.log(`against ${against}: idle page: ${gaps(otherResults, 'idle')}`);
      }
    } finally {
      await browser.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
