// Loading glue: the file inputs, dropped files, the reload button, the
// progress bar and the messages about the files. The reading and parsing
// itself is GasLoad's; the first states are shown while the rest loads.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app;
  const Parse = root.GasParse, Load = root.GasLoad, Analysis = root.GasAnalysis;

  const LIVE_EVERY_MS = 250;
  const DERIVE_SLICE = 2500;     // states per frame for the last pass over a loaded run
  const jobs = { snapshot: null, report: null };
  const tokens = { snapshot: 0, report: 0 };
  // Where each loaded file came from, to read it again: the File, and when
  // the browser gives one (dropped files in Chromium) a handle whose
  // getFile() returns what is on disk now, also after the file has grown.
  const sources = { snapshot: null, report: null };

  function setProgress() {
    const parts = [];
    let fraction = 1;
    ['snapshot', 'report'].forEach((kind) => {
      const l = app.loading[kind];
      if (!l) return;
      parts.push('reading ' + l.name + ' … ' + Math.floor(l.fraction * 100) + ' %' +
        (kind === 'snapshot' && l.states ? ' (' + Parse.plural(l.states, 'state') + ' so far, viewable)' : ''));
      fraction = Math.min(fraction, l.fraction);
    });
    el.progressRow.hidden = parts.length === 0;
    el.progressLabel.textContent = parts.join(', ');
    el.progress.value = fraction;
  }

  function compare() {
    app.comparison = app.snap && app.report && app.derived ? Analysis.compareWithReport(app.derived, app.report) : null;
  }

  function load(file, kind, handle) {
    if (jobs[kind]) jobs[kind].cancel();
    const token = ++tokens[kind];
    sources[kind] = { file: file, handle: handle || null, name: file.name };
    el.reload.disabled = false;
    app.loading[kind] = { name: file.name, fraction: 0, states: 0 };
    setProgress();
    let live = null;          // derive() of the live parser, grown state by state
    let shownAt = 0;
    const job = Load.load(file, kind, {
      onProgress: (ev) => {
        if (token !== tokens[kind]) return;
        app.loading[kind].fraction = ev.fraction;
        // The states read so far are shown at most every LIVE_EVERY_MS, so
        // that redrawing them takes little from the loading.
        const now = performance.now();
        if (kind === 'snapshot' && ev.parser && ev.parser.stateCount > 0 &&
            (app.run !== ev.parser || now - shownAt >= LIVE_EVERY_MS)) {
          shownAt = now;
          const firstLive = app.run !== ev.parser;
          app.run = ev.parser;
          app.snap = null;
          app.snapName = file.name;
          live = Analysis.derive(ev.parser, live || undefined);
          app.derived = live;
          app.comparison = null;
          app.loading[kind].states = ev.parser.stateCount;
          if (firstLive) { app.selected = null; app.hover = null; }
          A.dataChanged();
        }
        setProgress();
        A.renderSoon();
      }
    });
    jobs[kind] = job;
    return job.promise.then(async (result) => {
      if (token !== tokens[kind]) return;
      // Worked out anew from the finished result: what was read in parts may be numbered
      // otherwise once the whole file is known (damaged blocks).
      const derived = kind === 'snapshot' && result.stateCount > 0 ? await deriveInSlices(result, token) : null;
      if (token !== tokens[kind]) return;
      finished(kind, file.name, result, derived);
    }, (err) => {
      if (token !== tokens[kind]) return;
      // Chromium refuses to read a picked file again once it has changed on disk.
      app.messages[kind] = [{ level: 'error', text: 'could not read the file (' + (err && err.message || err) + ')' +
        (handle ? '' : '; if it has changed since it was picked, pick it again or drop it on the page') }];
      if (kind === 'snapshot') app.snapName = file.name; else app.reportName = file.name;
      done(kind);
    });
  }

  // What the snapshot says per step, worked out a slice of states per frame
  // (all of a 20,000-state run at once would hold up the page for a while).
  async function deriveInSlices(run, token) {
    let d = null;
    for (;;) {
      const done = d ? d.stateCount : 0;
      d = Analysis.derive(run, d || undefined, Math.min(run.stateCount, done + DERIVE_SLICE));
      if (d.stateCount >= run.stateCount || token !== tokens.snapshot) return d;
      // After the next frame; a hidden page draws none, so there it just yields.
      await new Promise((resolve) => (document.hidden ? setTimeout(resolve, 0) : requestAnimationFrame(() => setTimeout(resolve, 0))));
    }
  }

  function finished(kind, name, result, derived) {
    const msgs = result.messages.map((m) => ({ level: m.level, text: m.text }));
    const seconds = (result.seconds || 0).toFixed(1);
    if (kind === 'snapshot') {
      app.snapName = name;
      if (result.stateCount > 0) {
        app.snap = result;
        app.run = result;
        app.derived = derived;
        if (!result.failed) {
          msgs.push({ level: 'info', text: 'read ' + Parse.plural(result.stateCount, 'state') + ' (' + result.linesRead + ' lines) in ' + seconds + ' s' });
        }
      } else {
        app.snap = null; app.run = null; app.derived = null;
      }
      app.selected = null;
      app.hover = null;
    } else {
      app.reportName = name;
      app.report = result.stepCount > 0 ? result : null;
      if (result.stepCount > 0 && !result.failed) {
        msgs.push({ level: 'info', text: 'read ' + Parse.plural(result.stepCount, 'step') + ' in ' + seconds + ' s' });
      }
    }
    app.messages[kind] = msgs;
    done(kind);
  }

  function done(kind) {
    jobs[kind] = null;
    app.loading[kind] = null;
    app.loads[kind]++;
    setProgress();
    compare();
    A.dataChanged();
    A.goTo(Math.min(app.s, A.lastState()));
  }

  // Tells a report from a snapshot file by its first line.
  async function kindOf(file) {
    const head = await file.slice(0, 256).text();
    return Load.kindOf(head.split('\n')[0]);
  }

  async function loadDropped(items) {
    const all = [];
    for (const it of items) {
      const kind = await kindOf(it.file);
      const handle = it.handle ? await it.handle.catch(() => null) : null;
      all.push(load(it.file, kind, handle && handle.kind === 'file' ? handle : null));
    }
    await Promise.all(all);
  }

  async function reload() {
    const all = [];
    for (const kind of ['snapshot', 'report']) {
      const src = sources[kind];
      if (!src) continue;
      let file = src.file;
      if (src.handle) {
        try { file = await src.handle.getFile(); } catch (err) { /* read the File we have */ }
      }
      all.push(load(file, kind, src.handle));
    }
    await Promise.all(all);
  }

  [['snapshot', el.snapshotInput], ['report', el.reportInput]].forEach(([kind, input]) => {
    input.addEventListener('change', () => {
      const file = input.files.length ? input.files[0] : null;
      // Emptied, so that picking the same file again is a change and reloads it.
      input.value = '';
      if (file) load(file, kind, null);
    });
  });
  el.reload.addEventListener('click', reload);

  document.addEventListener('dragover', (ev) => {
    ev.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (ev) => {
    if (ev.target === document.documentElement || ev.target === document.body) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (ev) => {
    ev.preventDefault();
    document.body.classList.remove('dragging');
    const dt = ev.dataTransfer;
    if (!dt || !dt.files.length) return;
    // Handles must be asked for during the event, before it returns.
    const items = [];
    for (let i = 0; i < dt.items.length; i++) {
      const item = dt.items[i];
      if (item.kind !== 'file') continue;
      const file = item.getAsFile();
      if (!file) continue;
      items.push({ file: file, handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null });
    }
    loadDropped(items);
  });

  function renderMessages() {
    const items = [];
    [['snapshot', app.snapName], ['report', app.reportName]].forEach(([kind, name]) => {
      app.messages[kind].forEach((m) => items.push({ file: name, level: m.level, text: name + ': ' + m.text }));
    });
    el.messages.textContent = '';
    items.forEach((m) => {
      const li = document.createElement('li');
      li.className = m.level;
      li.textContent = m.text;
      el.messages.appendChild(li);
    });
    const c = app.comparison;
    el.comparison.hidden = !c;
    if (c) {
      el.comparison.className = 'comparison ' + (c.sameRun ? 'same' : 'different');
      el.comparison.textContent = (c.sameRun ? '✓ ' : '⚠ ') + c.message;
    }
    app.shownMessages = items;
  }
  A.onRender(renderMessages);

})(window);
