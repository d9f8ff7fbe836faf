// Run here: a run of the program's own computation (GasEngine) in a worker,
// shown as it is produced the way a followed file is (GasFiles.showLiveRun),
// with its result.txt and console text kept to be saved byte for byte.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const Load = root.GasLoad;
  const grouped = root.GasParse.grouped;
  const count = (n, word) => root.GasParse.plural(n, word, grouped);
  const $ = (id) => document.getElementById(id);
  const ui = {
    steps: $('run-steps'), time: $('run-time'), second: $('run-second'), now: $('run-now'),
    start: $('run-start'), stop: $('run-stop'), saveResult: $('run-save-result'), saveConsole: $('run-save-console'),
    progress: $('run-progress'), status: $('run-status'), native: $('run-native'), message: $('run-message'),
  };

  // What a kept state costs the tab: about 5 KB of result.txt text, kept to
  // be saved, and 4.8 KB of numbers (100 × 6 doubles) with its figures.
  const BYTES_PER_STATE = 10 * 1024;
  // Chunks sent by the worker and not yet read by the page: the engine is
  // at most this far ahead of what is shown.
  const WINDOW = 8;
  // Parsing the run's text on the page's thread takes at most about this
  // long a frame, so that the page keeps drawing while a long run comes in;
  // none in a frame that draws the run anew.
  const FEED_MS = 18;

  // The worker: makes its engine from the module it is sent first, then
  // runs one run in chunks of steps (GasEngine's run), posts each chunk's
  // bytes and waits while WINDOW chunks are still unread by the page.
  const WORKER = `
let acked = 0, sent = 0, wake = null, made = null;
self.onmessage = (ev) => {
  const m = ev.data;
  if (m.module) {
    made = GasEngine.create(m.module);
    made.catch(() => {});
  } else if (m.ack !== undefined) {
    acked = m.ack;
    if (wake) { const w = wake; wake = null; w(); }
  } else {
    make(m).catch((err) => self.postMessage({ error: String(err && err.message || err) }));
  }
};
async function make(m) {
  const engine = await made;
  // The first chunks are small: the page's parser is not yet up to speed.
  await engine.run(m.second, m.total, {
    first: 10,
    chunk: m.chunk,
    async onChunk({ done, finished, console: c, snapshot: s }) {
      self.postMessage({ done, finished, console: c, snapshot: s }, [c.buffer, s.buffer]);
      sent++;
      while (sent - acked >= ${WINDOW}) await new Promise((resolve) => { wake = resolve; });
    },
  });
}
`;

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
    if (!Number.isSafeInteger(s)) return { error: 'the clock second is a whole number of seconds since 1970-01-01 00:00:00 UTC' };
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
    if (!r.error) showSecond(r.second, 'second');
  });
  ui.time.addEventListener('input', () => {
    followClock = false;
    const ms = Date.parse(ui.time.value + 'Z');
    if (Number.isFinite(ms)) showSecond(Math.floor(ms / 1000), 'time');
  });
  ui.now.addEventListener('click', () => { followClock = true; tickClock(); });
  ui.steps.addEventListener('input', showNative);

  // The command that repeats the run with the native program.
  function showNative() {
    const steps = ui.steps.value.trim() || '0';
    const r = readSecond();
    const when = r.error ? '' : utcText(r.second);
    ui.native.textContent = when
      ? 'echo ' + steps + ' | TZ=UTC FAKETIME=\'' + when.replace('T', ' ') +
        '\' LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 ./gas > report.txt'
      : '';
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
    ui.saveResult.disabled = running || !session || session.snapshot.length === 0;
    ui.saveConsole.disabled = running || !session || session.console.length === 0;
  }

  function showProgress() {
    if (!session) return;
    const shown = Math.max(0, session.live.snapshot.stateCount - 1);
    const done = session.ended ? session.engineDone : Math.min(shown, session.engineDone);
    const seconds = ((session.endedAt || performance.now()) - session.startedAt) / 1000;
    const rate = seconds > 0 ? done / seconds : 0;
    ui.progress.hidden = false;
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
    const live = Load.createLiveRun({ onChange: () => changed(r) });
    const r = {
      live, total: steps.total, second: sec.second, snapshot: [], console: [], pending: [], fed: 0,
      rate: 20000, // bytes parsed per millisecond, as measured (low at first: the parser starts cold)
      engineDone: 0, newest: 0, drawing: false, shownAt: -Infinity, startedAt: performance.now(), endedAt: 0, ended: '', shownToEnd: false, worker: null, superseded: false,
      shown: root.GasFiles.showLiveRun(live, { snapshot: 'result.txt', report: 'report.txt' }),
    };
    session = r;
    Shown.moveTo(0);
    setRunning(true);
    showProgress();
    try {
      r.worker = await takeWorker();
    } catch (err) {
      return failed(r, err);
    }
    if (r.ended) { r.worker.terminate(); return; }
    r.worker.onmessage = (ev) => received(r, ev.data);
    r.worker.onerror = (ev) => { ev.preventDefault(); failed(r, ev.message); };
    // Chunks of 10 to 100 steps (100 steps: half a megabyte of text).
    const chunk = Math.max(10, Math.min(100, Math.ceil(steps.total / 50)));
    r.worker.postMessage({ second: sec.second, total: steps.total, chunk });
    feed(r);
  }

  // A worker with its engine made, one a run: the next is made while the
  // page is idle, so that Run starts at once.
  let spare = null;
  async function makeWorker() {
    const module = await root.GasEngine.compile();
    const url = URL.createObjectURL(new Blob([root.GasEngine.source + WORKER], { type: 'text/javascript' }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.postMessage({ module });
    return worker;
  }
  function takeWorker() {
    const w = spare || makeWorker();
    spare = null;
    return w;
  }
  function prepareWorker() {
    if (spare || typeof root.requestIdleCallback !== 'function') return;
    root.requestIdleCallback(() => {
      if (spare) return;
      spare = makeWorker();
      spare.catch(() => { spare = null; });
    });
  }

  function received(r, m) {
    if (r.ended) return;
    if (m.error) { failed(r, m.error); return; }
    r.snapshot.push(m.snapshot);
    r.console.push(m.console);
    r.pending.push(m);
  }

  // Once a frame: hands the live run as much of what the worker sent as the
  // page parses in about FEED_MS (measured as it goes), tells the worker how
  // far the page has read, and shows the progress.
  function feed(r) {
    if (r.ended) return;
    const budget = r.rate * FEED_MS;
    const drawing = r.drawing;
    r.drawing = false;
    let bytes = 0;
    let last = null;
    while (!drawing && r.pending.length > 0) {
      const m = r.pending[0];
      const size = m.snapshot.length + m.console.length;
      if (bytes > 0 && bytes + size > budget) break;
      r.pending.shift();
      r.live.appendSnapshot(m.snapshot);
      r.live.appendReport(m.console);
      bytes += size;
      r.fed++;
      last = m;
    }
    if (last) {
      const at = performance.now();
      const fed = r.fed;
      r.live.drained().then(() => {
        const ms = performance.now() - at;
        if (ms > 2 && bytes > 100000) r.rate = 0.7 * r.rate + 0.3 * bytes / ms;
        r.engineDone = last.done;
        if (r.ended) return;
        r.worker.postMessage({ ack: fed });
        if (last.finished) end(r, 'finished');
      });
    }
    showProgress();
    Load.nextFrame().then(() => feed(r));
  }

  // After each slice of parsing: the run is shown anew, at most every
  // SHOW_EVERY_MS (more often than a followed file, which grows about once a
  // second: a run here is watched as it happens), and the views follow the
  // newest state unless another one was chosen (going to the last state
  // follows it again).
  const SHOW_EVERY_MS = 100;
  function changed(r) {
    if (r.superseded) return;
    const now = performance.now();
    if (now - r.shownAt >= SHOW_EVERY_MS) {
      r.shownAt = now;
      r.shown.update(true);
      followNewest(r);
      r.drawing = true;   // in the next frame
    }
  }
  function followNewest(r) {
    // The newest state read, not the newest step: the report's text is read
    // ahead of the snapshot's, and a state not read yet has nothing to show.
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
    // What the worker sent is read to the end: the views show what is saved.
    for (const m of r.pending) {
      r.live.appendSnapshot(m.snapshot);
      r.live.appendReport(m.console);
      r.engineDone = m.done;
    }
    r.pending = [];
    const results = await r.live.end();
    if (r.superseded) { r.endedAt = performance.now(); r.shownToEnd = true; return; }
    const atEnd = Shown.s === r.newest || Shown.s >= Shown.lastState();
    await r.shown.finish(results, how === 'finished'
      ? 'made here: ' + count(r.total, 'step') + ' at clock second ' + r.second + ' (' + utcText(r.second).replace('T', ' ') + ' UTC)'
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

  function save(kind) {
    if (!session) return;
    const blob = new Blob(kind === 'snapshot' ? session.snapshot : session.console, { type: 'text/plain' });
    root.GasExport.download(blob, kind === 'snapshot' ? 'result.txt' : 'report.txt');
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
  ui.progress.hidden = true;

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
