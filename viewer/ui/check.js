// Check this file: gas-verify in the page (GasVerify). The first state's
// draws are read from the loaded snapshot, the clock second is searched for
// in workers (the file's time ± 1 day, ± 1 year, then every seed), the run is
// made again from it by the engine in one more worker and compared with the
// snapshot (and the report, when one is loaded) as the worker reads them.
// The verdict is gas-verify's, in its words; "run it here" puts the second
// and the step count into the Run-here panel.
(function (root) {
  'use strict';

  const V = root.GasVerify;
  const $ = (id) => document.getElementById(id);
  const ui = { start: $('check-start'), stop: $('check-stop'), runHere: $('check-run-here'), status: $('check-status'),
    verdict: $('check-verdict') };
  const Files = root.GasFiles;
  const grouped = root.GasParse.grouped;

  const SEARCH_WORKER = `
self.onmessage = (ev) => {
  const m = ev.data;
  let shown = 0;
  const r = GasVerify.scanRange(m.draws, m.known, m.anchors, m.first, m.count, m.near, (done) => {
    self.postMessage({ progress: done - shown });
    shown = done;
  });
  self.postMessage({ result: r, progress: m.count - shown });
};
`;
  const CHECK_WORKER = `
let made = null;
self.onmessage = async (ev) => {
  const m = ev.data;
  if (m.module) { made = GasEngine.create(m.module); made.catch(() => {}); return; }
  try {
    const engine = await made;
    const reader = (file) => file && { size: file.size, mtime: m.mtime,
      read: (at, n) => new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(at, at + n))) };
    self.postMessage({ verdict: GasVerify.check(engine, m.second, reader(m.result), reader(m.report)) });
  } catch (err) {
    self.postMessage({ error: String(err && err.message || err) });
  }
};
`;

  // The check going on or done: { running, status, lines, second, steps, stopped, searched }.
  let job = null;

  function workerFrom(source) {
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const w = new Worker(url);
    URL.revokeObjectURL(url);
    return w;
  }

  function say(text) { ui.status.textContent = text; }

  function show() {
    const j = job;
    ui.stop.hidden = !(j && j.running);
    ui.runHere.hidden = !(j && !j.running && j.second !== null && j.lines);
    ui.verdict.hidden = !(j && j.lines);
    ui.verdict.textContent = j && j.lines ? j.lines.join('\n') : '';
    ui.start.disabled = !!(j && j.running) || !Files.hasFile('snapshot');
  }

  function stop() {
    const j = job;
    if (!j || !j.running) return;
    j.running = false;
    j.stopped = true;
    for (const w of j.workers) w.terminate();
    j.workers = [];
    say('stopped');
    show();
  }

  // Scans one window with a worker a core; resolves to the best seed found or null.
  function scanWindow(j, b, anchors, first, count, near, label) {
    const n = Math.max(1, Math.min(navigator.hardwareConcurrency || 4, 64));
    const started = performance.now();
    let done = 0;
    let best = null;
    let left = 0;
    return new Promise((resolve, reject) => {
      const part = Math.ceil(count / n);
      for (let i = 0; i < n; i++) {
        const from = i * part;
        if (from >= count) break;
        const w = workerFrom(root.GasParse.source + V.source + SEARCH_WORKER);
        j.workers.push(w);
        left++;
        w.onerror = (ev) => { ev.preventDefault(); reject(new Error(ev.message)); };
        w.onmessage = (ev) => {
          if (!j.running) return;
          const m = ev.data;
          done += m.progress || 0;
          if (label) {
            const share = done / count;
            const seconds = (performance.now() - started) / 1000;
            say(label + ': ' + Math.floor(share * 100) + '%' +
              (share > 0.01 ? ', about ' + grouped(seconds * (1 - share) / share) + ' s left' : ''));
          }
          if (!m.result) return;
          w.terminate();
          j.workers = j.workers.filter((x) => x !== w);
          if (m.result.found && (!best || m.result.agreement > best.agreement)) best = m.result;
          if (--left === 0 || best) {
            for (const x of j.workers) x.terminate();
            j.workers = [];
            resolve(best);
          }
        };
        w.postMessage({ draws: b.draws, known: b.known, anchors, first: (first + from) % 4294967296,
          count: Math.min(part, count - from), near });
      }
    });
  }

  async function search(j, b, mtime) {
    const anchors = V.chooseAnchors(b.draws);
    if (anchors.length === 0) return null;
    const labels = ['searching within a day of the file\'s time', 'searching within a year of the file\'s time',
      'searching every clock second'];
    const windows = V.windows(mtime);
    for (let i = 0; i < windows.length; i++) {
      say(labels[i]);
      const t0 = performance.now();
      const found = await scanWindow(j, b, anchors, windows[i][0], windows[i][1], mtime, i === 2 ? labels[i] : '');
      j.searched.push({ window: i, seconds: (performance.now() - t0) / 1000 });
      if (!j.running || found) return found;
    }
    return null;
  }

  async function compare(j, second, files, mtime) {
    say('running the computation again from that second and comparing');
    const module = await root.GasEngine.compile();
    const w = workerFrom(root.GasEngine.source + root.GasParse.source + V.source + CHECK_WORKER);
    j.workers.push(w);
    w.postMessage({ module });
    return new Promise((resolve, reject) => {
      w.onerror = (ev) => { ev.preventDefault(); reject(new Error(ev.message)); };
      w.onmessage = (ev) => {
        w.terminate();
        if (ev.data.error) reject(new Error(ev.data.error)); else resolve(ev.data.verdict);
      };
      w.postMessage({ second, result: files.snapshot, report: files.report, mtime });
    });
  }

  async function start() {
    stop();
    const j = job = { running: true, stopped: false, workers: [], lines: null, status: null, second: null, steps: 0,
      searched: [] };
    show();
    try {
      const files = { snapshot: await Files.loadedFile('snapshot'), report: await Files.loadedFile('report') };
      if (!files.snapshot) throw new Error('no snapshot loaded');
      say('reading the first state');
      const b = V.firstBlock(new Uint8Array(await files.snapshot.slice(0, V.FIRST_BLOCK_BYTES).arrayBuffer()));
      const mtime = Math.floor(files.snapshot.lastModified / 1000);
      let v = b.numbers < 8 ? V.firstVerdict(b, false, 0) : null;
      if (!v) {
        const found = b.known > 0 ? await search(j, b, mtime) : null;
        if (!j.running) return;
        const second = found ? V.nearestSecond(found.seed, mtime) : 0;
        v = V.firstVerdict(b, !!found, second);
        if (!v) {
          v = await compare(j, second, files, mtime);
          j.second = second;
          j.steps = v.steps;
        }
      }
      if (!j.running) return;
      if (j.second === null && files.report) v.lines.push('report: not checked, since the file is no run to compare it with');
      j.status = v.status;
      j.lines = v.lines;
      say('');
    } catch (err) {
      if (!j.running) return;
      j.lines = ['the check failed: ' + String(err && err.message || err)];
      say('');
    } finally {
      if (j.running) {
        j.running = false;
        for (const w of j.workers) w.terminate();
        j.workers = [];
      }
      show();
    }
  }

  // Puts the found second and the step count into Run here.
  function runHere() {
    const j = job;
    if (!j || j.second === null) return;
    root.GasRunHere.fill(j.second, j.steps);
  }

  ui.start.addEventListener('click', start);
  ui.stop.addEventListener('click', stop);
  ui.runHere.addEventListener('click', runHere);
  root.GasCheck = { render: show, status: () => (job ? { running: job.running, stopped: job.stopped, status: job.status,
    lines: job.lines ? job.lines.slice() : null, second: job.second, steps: job.steps,
    searched: job.searched.map((s) => Object.assign({}, s)), status_text: ui.status.textContent } : null) };
  show();
})(window);
