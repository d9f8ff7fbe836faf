// Check this file: gas-verify in the page (GasVerify, gas-verify's own code in
// the engine's module). The clock second is searched for in workers (the
// file's time ± 1 day, ± 1 year, then every seed), the run is made again from
// it in one more worker and compared with the snapshot (and the report, when
// one is loaded). The verdict is gas-verify's, in its words; "run it here"
// puts the second and the step count into the Run-here panel.
(function (root) {
  'use strict';

  const V = root.GasVerify;
  const ui = root.GasApp.elements(['check-start', 'check-stop', 'check-run-here', 'check-status', 'check-verdict'],
    'check-');
  const Files = root.GasFiles;

  // The check going on or done: { running, status, lines, second, steps, stopped, searched }.
  let job = null;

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
    for (const w of j.task.workers) w.terminate();
    j.task.workers = [];
    say('stopped');
    show();
  }

  async function start() {
    stop();
    const j = job = { running: true, stopped: false, lines: null, status: null, second: null, steps: 0 };
    // What GasVerify.check needs of the job; the workers it starts are ended here on Stop.
    j.task = { say: (text) => { if (j.running) say(text); }, running: () => j.running, workers: [], searched: [] };
    show();
    try {
      const files = { snapshot: await Files.loadedFile('snapshot'), report: await Files.loadedFile('report') };
      if (!files.snapshot) throw new Error('no snapshot loaded');
      const v = await V.check(files, j.task);
      if (!j.running || !v) return;
      j.second = v.second;
      j.steps = v.steps;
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
        for (const w of j.task.workers) w.terminate();
        j.task.workers = [];
      }
      show();
    }
  }

  // Another file or run is about to be shown: the check, going or done, was
  // of the files shown before, so it stops and its verdict goes.
  function forget() {
    if (!job) return;
    stop();
    job = null;
    say('');
    show();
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
  root.GasShown.onTake(forget);
  root.GasCheck = { render: show, status: () => (job ? { running: job.running, stopped: job.stopped, status: job.status,
    lines: job.lines ? job.lines.slice() : null, second: job.second, steps: job.steps,
    searched: job.task.searched.map((s) => Object.assign({}, s)), status_text: ui.status.textContent } : null) };
  show();
})(window);
