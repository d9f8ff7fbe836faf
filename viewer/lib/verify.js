// The check of a snapshot file. Its rules are gas-verify's own C++ in the engine's module
// (engine/engine_files.cpp): the first state's draws, the seed scan in WebAssembly
// vectors, the run made again, the comparison, the verdicts and their words. What is
// left here is the page's share: the search for the seed spread over workers, one a core,
// window after window and in each the block's readings in turn, with its progress; and
// the comparison in one more worker, which reads the files as the module asks for them.
// Nothing here touches the page's elements: the caller hears of the progress through
// say(text). Needs GasEngine and GasParse (grouped).
(function (root) {
  'use strict';

  const SEEDS = 4294967296;
  const PIECE = 1 << 18;  // seeds a worker scans between two reports of its progress
  const LABELS = ['searching within a day of the file\'s time', 'searching within a year of the file\'s time',
    'searching every clock second'];

  // A search worker: the engine, the first block read once, then a part of a window for one
  // of the block's readings per message, scanned piece by piece until a piece holds an
  // accepted seed.
  const SEARCH_WORKER = `
let made = null;
self.onmessage = async (ev) => {
  const m = ev.data;
  if (m.module) {
    made = GasEngine.create(m.module).then((engine) => { engine.verifyFirst(m.first, false); return engine; });
    made.catch(() => {});
    return;
  }
  const engine = await made;
  engine.reading(m.reading);
  let done = 0;
  while (done < m.count) {
    const n = Math.min(${PIECE}, m.count - done);
    const r = engine.scan((m.from + done) % ${SEEDS}, n, m.mtime);
    done += n;
    if (r.found) { self.postMessage({ result: r, progress: n }); return; }
    if (done < m.count) self.postMessage({ progress: n });
    else self.postMessage({ result: r, progress: n });
  }
  if (m.count === 0) self.postMessage({ result: { found: false }, progress: 0 });
};
`;

  // The comparison worker: the engine's check, the files read through FileReaderSync.
  const COMPARE_WORKER = `
self.onmessage = async (ev) => {
  const m = ev.data;
  try {
    const engine = await GasEngine.create(m.module);
    const verdict = engine.verifyCompare(m.second, m.mtime, GasEngine.fileReader(m.result),
      GasEngine.fileReader(m.report));
    self.postMessage({ verdict });
  } catch (err) {
    self.postMessage({ error: String(err && err.message || err) });
  }
};
`;

  function workerFrom(source) {
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const w = new Worker(url);
    URL.revokeObjectURL(url);
    return w;
  }

  // One window of the search for one reading of the block over the pool of workers, each
  // scanning its part; resolves to the accepted seed that the first worker to find one
  // reports, or null. progress, when the window shows it ({ label, total, done, started }),
  // counts the seeds of all the window's readings, so that one share runs through them.
  function scanWindow(job, pool, first, count, mtime, reading, progress) {
    const part = Math.ceil(count / pool.length);
    let left = 0;
    return new Promise((resolve, reject) => {
      pool.forEach((w, i) => {
        const from = i * part;
        if (from >= count) return;
        left++;
        w.onerror = (ev) => { ev.preventDefault(); reject(new Error(ev.message)); };
        w.onmessage = (ev) => {
          if (!job.running()) return;
          const m = ev.data;
          if (progress) {
            progress.done += m.progress || 0;
            const share = progress.done / progress.total;
            const seconds = (performance.now() - progress.started) / 1000;
            job.say(progress.label + ': ' + Math.floor(share * 100) + '%' +
              (share > 0.01 ? ', about ' + root.GasParse.grouped(seconds * (1 - share) / share) + ' s left' : ''));
          }
          if (!m.result) return;
          if (m.result.found) resolve(m.result);
          else if (--left === 0) resolve(null);
        };
        w.postMessage({ from: (first + from) % SEEDS, count: Math.min(part, count - from), mtime, reading });
      });
      if (left === 0) resolve(null);
    });
  }

  // The search window after window, in each the readings (their numbers) one after the
  // other, as gas-verify searches: the found seed ({ found, seed, agreement }) or null.
  async function search(job, module, firstBytes, mtime, readings, windowOf) {
    const n = Math.max(1, Math.min(navigator.hardwareConcurrency || 4, 64));
    const pool = [];
    for (let i = 0; i < n; i++) {
      const w = workerFrom(root.GasEngine.source + SEARCH_WORKER);
      w.postMessage({ module, first: firstBytes });
      pool.push(w);
      job.workers.push(w);
    }
    try {
      for (let i = 0; i < LABELS.length; i++) {
        job.say(LABELS[i]);
        const t0 = performance.now();
        const [first, count] = windowOf(i);
        const progress = i === 2 ? { label: LABELS[i], total: count * readings.length, done: 0, started: t0 } : null;
        let found = null;
        for (const reading of readings) {
          found = await scanWindow(job, pool, first, count, mtime, reading, progress);
          if (!job.running() || found) break;
        }
        job.searched.push({ window: i, seconds: (performance.now() - t0) / 1000 });
        if (!job.running() || found) return found;
      }
      return null;
    } finally {
      for (const w of pool) w.terminate();
      job.workers = job.workers.filter((w) => !pool.includes(w));
    }
  }

  function compare(job, module, second, files, mtime) {
    job.say('running the computation again from that second and comparing');
    const w = workerFrom(root.GasEngine.source + COMPARE_WORKER);
    job.workers.push(w);
    return new Promise((resolve, reject) => {
      w.onerror = (ev) => { ev.preventDefault(); reject(new Error(ev.message)); };
      w.onmessage = (ev) => {
        w.terminate();
        if (ev.data.error) reject(new Error(ev.data.error)); else resolve(ev.data.verdict);
      };
      w.postMessage({ module, second, result: files.snapshot, report: files.report, mtime });
    });
  }

  // Checks files ({ snapshot, report }, File objects, report may be null) as gas-verify
  // does. job gives say(text) for the progress, running() (false once stopped) and
  // workers, where the workers started go (the caller terminates them on Stop), and
  // searched, where each window searched goes ({ window, seconds }). Resolves to
  // { status, lines, second, steps }: gas-verify's exit status and its verdict's lines
  // (the trouble that stopped the check after them), the second found (null when there
  // is no run to compare) and the steps of the run compared; null when stopped.
  async function check(files, job) {
    const module = await root.GasEngine.compile();
    const engine = await root.GasEngine.create(module);
    job.say('reading the first state');
    const firstBytes = new Uint8Array(await files.snapshot.slice(0, engine.firstBlockBytes()).arrayBuffer());
    const mtime = Math.floor(files.snapshot.lastModified / 1000);
    const report = !!files.report;
    const early = engine.verifyFirst(firstBytes, report);
    if (early) return Object.assign(early, { second: null, steps: 0 });
    const readings = engine.searchedReadings();
    let found = null;
    if (readings.length > 0) found = await search(job, module, firstBytes, mtime, readings, (w) => engine.window(w, mtime));
    if (!job.running()) return null;
    const next = engine.verifyFound(found || { found: false, seed: 0, agreement: 0 }, mtime, report);
    if (next.lines) return Object.assign(next, { second: null, steps: 0 });
    const v = await compare(job, module, next.second, files, mtime);
    const lines = v.lines.concat(v.trouble ? v.trouble.replace(/\n$/, '').split('\n') : []);
    return { status: v.status, lines, second: next.second, steps: Math.max(0, v.states - 1) };
  }

  root.GasVerify = { check };
})(typeof window !== 'undefined' ? window : globalThis);
