//# allFunctionsCalledOnLoad
// Run here: a run of the program's own computation (GasEngine) in a worker,
// read into numbers by reader workers and shown as it is produced the way a
// followed file is (GasFiles.showLiveRun); its result.txt and console text
// are made again, byte for byte, when they are saved.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const Load = root.GasLoad;
  const grouped = root.GasParse.grouped;
  const count = (n, word) => root.GasParse.plural(n, word, grouped);
  const ui = root.GasApp.elements(['run-steps', 'run-time', 'run-second', 'run-now', 'run-start', 'run-stop',
    'run-save-result', 'run-save-console', 'run-progress', 'run-progress-row', 'run-status', 'run-native',
    'run-message'], 'run-');

  // What a state costs the tab: 4.8 KB of numbers (100 × 6 doubles) with
  // its figures, and, once its files are saved, about 5 KB of result.txt.
  const BYTES_PER_STATE = 10 * 1024;
  // The engine makes the run in batches of this many states (the first:
  // the initial state and 255 steps), each read into exactly one chunk of
  // states of the page's storage.
  const BATCH = root.GasParse.STATES_PER_CHUNK;
  // Batches made and not yet taken in by the page: the engine is at most
  // this far ahead of what is shown.
  const WINDOW = 40;

  // The engine's worker: makes its engine from the module it is sent first,
  // then runs one run in batches. Each batch's text is copied out of the
  // module into one of a few buffers that go round: to a reader (a port to
  // each), which reads the numbers and hands the buffer back; so no batch
  // costs new memory. The text is not kept: the engine makes the same bytes
  // again from the same second, so the files are made anew when saved
  // (make), as Blobs, which the browser may keep out of the tab's memory.
  const ENGINE_WORKER = `
let acked = 0, wake = null, made = null, module = null, readers = [], free = [];
const wakeUp = () => { if (wake) { const w = wake; wake = null; w(); } };
self.onmessage = (ev) => {
  const m = ev.data;
  if (m.module) {
    module = m.module;
    made = GasEngine.create(m.module);
    made.catch(() => {});
  } else if (m.warm) {
    warm(m.warm, m.ports).catch(() => {}).then(() => self.postMessage({ warmed: true }));
  } else if (m.readers) {
    readers = m.readers;
    for (const port of readers) port.onmessage = (e) => { free.push(e.data.free); wakeUp(); };
  } else if (m.ack !== undefined) {
    acked = m.ack;
    wakeUp();
  } else if (m.make) {
    files(m.make).catch((err) => self.postMessage({ error: String(err && err.message || err) }));
  } else {
    run(m).catch((err) => self.postMessage({ error: String(err && err.message || err) }));
  }
};
// Messages (the buffers coming back, the page's acks) get through between batches.
function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
    channel.port2.postMessage(0);
  });
}
async function run(m) {
  const engine = await made;
  engine.start(m.second);
  let done = 0;
  for (let batch = 0; ; batch++) {
    const n = Math.min(m.total - done, batch === 0 ? ${BATCH} - 1 : ${BATCH});
    engine.steps(n);
    done += n;
    const finished = done >= m.total;
    if (finished) engine.finish();
    while (batch - acked >= ${WINDOW}) await new Promise((resolve) => { wake = resolve; });
    const s = engine.snapshotSize(), c = engine.consoleSize();
    let buffer = free.pop();
    if (!buffer || buffer.byteLength < s + c) buffer = new ArrayBuffer(Math.ceil((s + c) * 1.25));
    const bytes = new Uint8Array(buffer);
    engine.takeSnapshot(bytes);
    engine.takeConsole(bytes.subarray(s));
    readers[batch % readers.length].postMessage({ run: m.run, batch, buffer, snapshot: s, console: c, done, finished }, [buffer]);
    if (finished) return;
    await nextTurn();
  }
}
// A few batches of a run nobody sees, made by an engine of their own and sent to
// the readers as run 0, which the page drops: the module's code and the readers'
// are compiled to their fast tier before the first run needs them.
async function warm({ second, batches }, ports) {
  // The buffers the readers hand back serve the run after.
  for (const port of ports) port.onmessage = (e) => { free.push(e.data.free); };
  await made;
  const engine = await GasEngine.create(module);
  engine.start(second);
  for (let batch = 0; batch < batches; batch++) {
    engine.steps(batch === 0 ? ${BATCH} - 1 : ${BATCH});
    const s = engine.snapshotSize(), c = engine.consoleSize();
    const bytes = new Uint8Array(s + c);
    engine.takeSnapshot(bytes);
    engine.takeConsole(bytes.subarray(s));
    ports[batch % ports.length].postMessage({ run: 0, batch, buffer: bytes.buffer, snapshot: s, console: c, done: 0, finished: false }, [bytes.buffer]);
    await nextTurn();
  }
}
// The two files of the run at a second up to a step, with the closing line
// or without it (a run stopped there).
async function files({ second, steps, closed }) {
  const engine = await made;
  const parts = { snapshot: [], console: [] };
  let buffer = new Uint8Array(0);
  const take = () => {
    for (const kind of ['snapshot', 'console']) {
      const size = kind === 'snapshot' ? engine.snapshotSize() : engine.consoleSize();
      if (size > buffer.length) buffer = new Uint8Array(2 * size);
      parts[kind].push(new Blob([kind === 'snapshot' ? engine.takeSnapshot(buffer) : engine.takeConsole(buffer)]));
    }
  };
  engine.start(second);
  take();
  for (let done = 0; done < steps; ) {
    const n = Math.min(${BATCH}, steps - done);
    engine.steps(n);
    done += n;
    take();
    await nextTurn();
  }
  if (closed) { engine.finish(); take(); }
  self.postMessage({ made: { snapshot: new Blob(parts.snapshot, { type: 'text/plain' }), console: new Blob(parts.console, { type: 'text/plain' }) } });
}
`;

  // A reader's worker: reads the numbers of each batch sent to it (the
  // snapshot parser and each state's figures, as the loader's workers do,
  // and the report's steps), hands the buffer back to the engine and the
  // numbers to the page, transferred.
  function readerMain(self) {
    const Parse = self.GasParse;
    const Analysis = self.GasAnalysis;
    const STATE_SIZE = Parse.PARTICLES * Parse.FIELDS;
    function read(m) {
      const bytes = new Uint8Array(m.buffer);
      let states = null;
      const parser = Parse.createSnapshotParser({ onChunk(array) { states = array; } });
      parser.push(bytes.subarray(0, m.snapshot));
      const snap = parser.finish();
      const count = snap.stateCount;
      if (!states) states = count > 0 ? new Float64Array(snap.state(0).buffer) : new Float64Array(0);
      const figures = new Float64Array(count * Analysis.FIGURES);
      for (let i = 0; i < count; i++) Analysis.stateFigures(states.subarray(i * STATE_SIZE, (i + 1) * STATE_SIZE), figures, i * Analysis.FIGURES);
      const report = Parse.createReportParser();
      report.push(bytes.subarray(m.snapshot, m.snapshot + m.console));
      const closed = report.closed;
      const steps = report.finish();
      const F = steps.measured.slice(), p = steps.kinetic.slice(), D = steps.difference.slice();
      const wrong = snap.failed || snap.damagedCount > 0 || steps.failed
        ? snap.messages.concat(steps.messages).filter((x) => x.level === 'error').map((x) => x.text).join('; ') : '';
      self.port.postMessage({ free: m.buffer }, [m.buffer]);
      self.postMessage({ run: m.run, batch: m.batch, done: m.done, finished: m.finished, states, figures, count, maxSpeed: snap.maxSpeed, F, p, D, closed, wrong },
        [states.buffer, figures.buffer, F.buffer, p.buffer, D.buffer]);
    }
    self.onmessage = (ev) => {
      self.port = ev.data.port;
      self.port.onmessage = (e) => read(e.data);
    };
  }

  // How much memory the tab can spare for a run's text and numbers: a
  // quarter of the device's memory as the browser tells it (4 GB where it
  // does not), at most 2 GB, the most one typed array or text may hold in
  // every current browser.
  function memoryBudget() {
    const gb = (typeof navigator !== 'undefined' && navigator.deviceMemory) || 4;
    return Math.min(2 * 1024 ** 3, gb * 1024 ** 3 / 4);
  }
  const maxSteps = () => Math.floor(memoryBudget() / BYTES_PER_STATE) - 1;

  // The step count as the program reads it: a whole number, beyond the
  // 32-bit range the nearest end; a negative count runs no step.
  function readSteps() {
    const text = ui.steps.value.trim();
    if (!/^[+-]?\d+$/.test(text)) return { error: 'the number of steps is a whole number, e.g. 500' };
    const n = root.GasEngine.clampStepCount(Number(text));
    return { total: Math.max(0, n) };
  }

  function readSecond() {
    const text = ui.second.value.trim();
    const s = /^[+-]?\d+$/.test(text) ? Number(text) : NaN;
    if (!Number.isSafeInteger(s)) {
      return { error: 'the clock second is a whole number of seconds since 1970-01-01 00:00:00 UTC, in digits, at most ' +
        grouped(Number.MAX_SAFE_INTEGER) + ' either side' + (text ? ', not ' + text : '') };
    }
    return { second: s };
  }

  // The UTC date-time of a second, as the date-time field and faketime take it.
  function utcText(second) {
    const d = new Date(second * 1000);
    if (!(Math.abs(second) <= 8.64e12) || d.getUTCFullYear() < 1 || d.getUTCFullYear() > 9999) return '';
    return d.toISOString().slice(0, 19);
  }

  // The clock second follows the clock until it is edited or a run starts;
  // "now" makes it follow again.
  let followClock = true;
  function showSecond(second, from) {
    if (from !== 'second') ui.second.value = String(second);
    if (from !== 'time') ui.time.value = utcText(second);
    showNative();
  }
  function tickClock() {
    if (followClock) showSecond(Math.floor(Date.now() / 1000));
  }
  ui.second.addEventListener('input', () => {
    followClock = false;
    const r = readSecond();
    // A second that is no run's leaves no date-time or command of another.
    if (r.error) { ui.time.value = ''; showNative(); } else showSecond(r.second, 'second');
  });
  ui.time.addEventListener('input', () => {
    followClock = false;
    const ms = Date.parse(ui.time.value + 'Z');
    if (Number.isFinite(ms)) showSecond(Math.floor(ms / 1000), 'time');
  });
  ui.now.addEventListener('click', () => { followClock = true; tickClock(); });
  ui.steps.addEventListener('input', showNative);

  // The command that repeats the run with the native program: the count and
  // the second that Run would use, or why there is none.
  function showNative() {
    const steps = readSteps();
    const r = readSecond();
    const when = r.error ? '' : utcText(r.second);
    ui.native.textContent = steps.error || r.error ? 'none: ' + (steps.error || r.error)
      : !when ? 'none: faketime takes a clock from year 1 to 9999, and second ' + r.second + ' is outside it'
        : 'echo ' + ui.steps.value.trim() + ' | TZ=UTC FAKETIME=\'' + when.replace('T', ' ') +
          '\' LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 ./gas > report.txt';
  }

  let session = null;   // the run here going or last made

  function say(text, level) {
    ui.message.textContent = text || '';
    ui.message.className = 'run-message' + (level ? ' ' + level : '');
    ui.message.hidden = !text;
  }

  function setRunning(running) {
    ui.start.disabled = running;
    ui.stop.disabled = !running;
    const none = running || !session || session.live.snapshot.stateCount === 0;
    ui.saveResult.disabled = none;
    ui.saveConsole.disabled = none;
  }

  function showProgress() {
    if (!session) return;
    const shown = Math.max(0, session.live.snapshot.stateCount - 1);
    const done = session.ended ? session.engineDone : Math.min(shown, session.engineDone);
    const seconds = ((session.endedAt || performance.now()) - session.startedAt) / 1000;
    const rate = seconds > 0 ? done / seconds : 0;
    ui.progressRow.hidden = false;
    ui.progress.max = Math.max(1, session.total);
    ui.progress.value = session.total ? done : 1;
    const left = rate > 0 ? (session.total - done) / rate : NaN;
    ui.status.textContent = grouped(done) + ' of ' + count(session.total, 'step') +
      (rate > 0 ? ' · ' + grouped(rate) + ' steps/s' : '') +
      (session.ended ? ' · ' + session.ended + ' in ' + seconds.toFixed(1) + ' s'
        : Number.isFinite(left) ? ' · ' + left.toFixed(1) + ' s left' : '');
  }

  async function start() {
    if (session && !session.ended) return;
    const steps = readSteps();
    const sec = readSecond();
    if (steps.error || sec.error) { say(steps.error || sec.error, 'error'); return; }
    if (steps.total > maxSteps()) {
      say(count(steps.total, 'step') + ' would need about ' + Math.ceil((steps.total + 1) * BYTES_PER_STATE / 1024 ** 2).toLocaleString('en-US') +
        ' MB in this tab (5 KB of result.txt and 5 KB of numbers per state), more than it can spare (about ' +
        Math.round(memoryBudget() / 1024 ** 2).toLocaleString('en-US') + ' MB): at most ' + grouped(maxSteps()) +
        ' steps here; run gas itself for a longer run', 'error');
      return;
    }
    say('');
    followClock = false;
    showSecond(sec.second);
    Shown.take(RUN_HERE);
    // The files of the run before are let go.
    if (session && session.filesWorker) session.filesWorker.terminate();
    const live = Load.createNumberRun();
    const r = {
      id: ++runs, live, total: steps.total, second: sec.second, files: null, arrived: new Map(), next: 0,
      engineDone: 0, newest: 0, shownAt: -Infinity, startedAt: performance.now(), endedAt: 0, ended: '', shownToEnd: false,
      worker: null, filesWorker: null, superseded: false,
      shown: root.GasFiles.showLiveRun(live, { snapshot: 'result.txt', report: 'report.txt' }, {
        soFar: (n, word) => 'made here: ' + count(n, word) + ' so far', waiting: 'made here: starting',
        // Nothing is read of a run made here: its end is said in one line a file.
        madeHere: true,
      }),
    };
    session = r;
    Shown.moveTo(0);
    setRunning(true);
    showProgress();
    let pool;
    try {
      [r.worker, pool] = await Promise.all([takeWorker(), readerWorkers()]);
    } catch (err) {
      return failed(r, err);
    }
    if (r.ended) { r.worker.terminate(); return; }
    r.worker.onmessage = (ev) => fromEngine(r, ev.data);
    r.worker.onerror = (ev) => { ev.preventDefault(); failed(r, ev.message); };
    // A port from the engine to each reader, so that the batches go
    // straight to them; what they read comes to the page.
    const ports = pool.map((reader) => {
      const channel = new MessageChannel();
      reader.postMessage({ port: channel.port2 }, [channel.port2]);
      return channel.port1;
    });
    r.worker.postMessage({ readers: ports }, ports);
    r.worker.postMessage({ run: r.id, second: sec.second, total: steps.total });
    tick(r);
  }
  let runs = 0;

  // A worker with its engine made, one a run: the next is made while the
  // page is idle, so that Run starts at once, and, the first time, warmed
  // with the readers on a run nobody sees (the worker's warm): a fresh
  // page's first run would otherwise pay for compiling their fast code
  // while it goes. Eight batches a reader: with two, V8 was still compiling
  // optimised code on the renderer's thread pool through the first run (two
  // to three times the pool's time of a second run), which took cores from
  // the page's thread on a busy machine and held its frames up.
  const WARM_BATCHES_PER_READER = 8;
  let spare = null;
  let warmed = false;
  function workerFrom(text) {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    return worker;
  }
  async function makeWorker(warm) {
    const module = await root.GasEngine.compile();
    const worker = workerFrom(root.GasEngine.source + ENGINE_WORKER);
    worker.postMessage({ module });
    if (warm) {
      let pool;
      try { pool = readerWorkers(); } catch (err) { return worker; }
      const ports = pool.map((reader) => {
        const channel = new MessageChannel();
        reader.postMessage({ port: channel.port2 }, [channel.port2]);
        return channel.port1;
      });
      const batches = WARM_BATCHES_PER_READER * pool.length;
      worker.postMessage({ warm: { second: Math.floor(Date.now() / 1000), batches }, ports }, ports);
      await new Promise((resolve) => {
        worker.onmessage = (ev) => { if (ev.data.warmed || ev.data.error) resolve(); };
        worker.onerror = (ev) => { ev.preventDefault(); resolve(); };
      });
      worker.onmessage = null;
      worker.onerror = null;
    }
    return worker;
  }
  function takeWorker() {
    const w = spare || makeWorker();
    spare = null;
    return w;
  }
  // The readers, made once and kept from run to run: the cores less two
  // (the engine's and the page's), at least one, at most four; reading a
  // batch takes a reader longer than making it takes the engine.
  let readers = null;
  function readerWorkers() {
    if (!readers) {
      const cores = (root.navigator && root.navigator.hardwareConcurrency) || 2;
      const n = Math.max(1, Math.min(4, cores - 2));
      const text = root.GasParse.source + root.GasAnalysis.source + '(' + readerMain.toString() + ')(self);\n';
      const made = [];
      for (let i = 0; i < n; i++) {
        const reader = workerFrom(text);
        reader.onmessage = (ev) => { if (session && ev.data.run === session.id) fromReader(session, ev.data); };
        reader.onerror = (ev) => { ev.preventDefault(); if (session && !session.ended) failed(session, 'a reader stopped: ' + ev.message); };
        made.push(reader);
      }
      readers = made;
    }
    return readers;
  }
  function prepareWorker() {
    if (spare || typeof root.requestIdleCallback !== 'function') return;
    root.requestIdleCallback(() => {
      if (spare) return;
      spare = makeWorker(!warmed);
      warmed = true;
      spare.catch(() => { spare = null; });
      try { readerWorkers(); } catch (err) { /* made when a run starts, or said then */ }
    });
  }

  function fromEngine(r, m) {
    if (r.ended) return;
    if (m.error) failed(r, m.error);
  }

  // A batch's numbers, from whichever reader read it: taken in in the
  // engine's order, so that states and steps grow together.
  function fromReader(r, m) {
    if (r.ended) return;
    if (m.wrong) { failed(r, 'the engine wrote what the page cannot read: ' + m.wrong); return; }
    r.arrived.set(m.batch, m);
    let last = null;
    while (r.arrived.has(r.next)) {
      const b = r.arrived.get(r.next);
      r.arrived.delete(r.next);
      r.live.appendStates(b);
      r.live.appendSteps(b.F, b.p, b.D, b.closed);
      r.next++;
      r.engineDone = b.done;
      last = b;
    }
    if (!last) return;
    r.worker.postMessage({ ack: r.next });
    if (last.finished) end(r, 'finished');
    else changed(r);
  }

  // Once a frame while the run goes: the progress shown.
  function tick(r) {
    if (r.ended) return;
    showProgress();
    Load.nextFrame().then(() => tick(r));
  }

  // As batches come in: the run is shown anew, at most every SHOW_EVERY_MS
  // (more often than a followed file, which grows about once a second: a
  // run here is watched as it happens), and the views follow the newest
  // state unless another one was chosen (going to the last state follows it
  // again).
  const SHOW_EVERY_MS = 100;
  function changed(r) {
    if (r.superseded) return;
    const now = performance.now();
    if (now - r.shownAt >= SHOW_EVERY_MS) {
      r.shownAt = now;
      r.shown.update(true);
      followNewest(r);
    }
  }
  function followNewest(r) {
    const last = Math.max(0, Shown.stateCount() - 1);
    if (Shown.s === r.newest || Shown.s >= last) {
      if (Shown.s !== last) { Shown.moveTo(last); A.renderSoon(); }
      r.newest = last;
    }
  }

  async function end(r, how) {
    if (r.ended) return;
    r.ended = how;
    if (r.worker) r.worker.terminate();
    prepareWorker();
    const results = await r.live.end();
    if (r.superseded) { r.endedAt = performance.now(); r.shownToEnd = true; return; }
    const atEnd = Shown.s === r.newest || Shown.s >= Shown.lastState();
    await r.shown.finish(results, how === 'finished'
      // One line beside the controls, whose clock field gives the second as a date.
      ? 'made here: ' + count(r.total, 'step') + ' at clock second ' + r.second
      : 'the run here was stopped after ' + count(r.engineDone, 'step') + ' of ' + grouped(r.total) + ' (no closing line)');
    if (atEnd && Shown.s !== Shown.lastState()) Shown.goTo(Shown.lastState());
    r.endedAt = performance.now();
    r.shownToEnd = true;
    setRunning(false);
    showProgress();
  }

  function failed(r, err) {
    say('the run could not go on: ' + (err && err.message || err), 'error');
    end(r, 'failed');
  }

  // A file loaded, dropped, reloaded or followed takes the page from a run
  // still going (GasShown.take): the run stops, and what it showed goes
  // before the loading begins.
  const RUN_HERE = {
    // The snapshot shown is the run's result.txt, made again as save does, once the run
    // has ended and all of it is shown (the files are made once a run).
    snapshotFile() {
      const r = session;
      if (!r || !r.ended || !r.shownToEnd || r.live.snapshot.stateCount === 0) return null;
      return filesOf(r).then((made) => made.snapshot);
    },
    lost() {
      if (!session || session.ended) return;
      session.superseded = true;
      end(session, 'stopped');
      Shown.clear();
      setRunning(false);
      showProgress();
      A.renderSoon();
    },
  };

  // The run's two files as far as it is shown: made again by an engine from
  // the same second, the same steps and the closing line if it came, which
  // gives the same bytes; made once and kept for the next save.
  function filesOf(r) {
    if (!r.files) {
      r.files = takeWorker().then((worker) => new Promise((resolve, reject) => {
        // The worker lives as long as the files are kept: the browser may
        // still be storing the Blobs it made when they reach the page.
        r.filesWorker = worker;
        worker.onmessage = (ev) => {
          if (ev.data.made) resolve(ev.data.made); else reject(new Error(ev.data.error));
        };
        worker.onerror = (ev) => { ev.preventDefault(); reject(new Error(ev.message)); };
        worker.postMessage({ make: { second: r.second, steps: Math.max(0, r.live.snapshot.stateCount - 1), closed: r.live.closed } });
      }));
      r.files.catch(() => { r.files = null; if (r.filesWorker) r.filesWorker.terminate(); r.filesWorker = null; });
      prepareWorker();
    }
    return r.files;
  }

  async function save(kind) {
    const r = session;
    if (!r || r.live.snapshot.stateCount === 0) return;
    let made;
    const first = !r.files;
    if (first) say('making the files of the run again, from clock second ' + r.second + ' …');
    try {
      made = await filesOf(r);
    } catch (err) {
      say('the files could not be made: ' + (err && err.message || err), 'error');
      return;
    }
    if (first && session === r) say('');
    root.GasExport.download(kind === 'snapshot' ? made.snapshot : made.console, kind === 'snapshot' ? 'result.txt' : 'report.txt');
  }

  ui.start.addEventListener('click', start);
  ui.stop.addEventListener('click', () => { if (session && !session.ended) end(session, 'stopped'); });
  ui.saveResult.addEventListener('click', () => save('snapshot'));
  ui.saveConsole.addEventListener('click', () => save('report'));
  // Enter in a field of the panel runs.
  [ui.steps, ui.second, ui.time].forEach((f) => f.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') start(); }));

  tickClock();
  prepareWorker();
  setInterval(tickClock, 1000);
  setRunning(false);

  // Puts a clock second and a step count into the panel's fields, as if
  // typed there.
  function fill(second, steps) {
    for (const [input, value] of [[ui.second, second], [ui.steps, steps]]) {
      input.value = String(value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }

  // fill, and for the page's hook how the run here stands.
  root.GasRunHere = { fill, status: () => session && {
    // How it ended ('finished', 'stopped', 'failed') once all of it is shown.
    total: session.total, second: session.second, engineDone: session.engineDone, ended: session.shownToEnd ? session.ended : '',
    shownStates: session.live.snapshot.stateCount, seconds: ((session.endedAt || performance.now()) - session.startedAt) / 1000,
  } };
})(window);
