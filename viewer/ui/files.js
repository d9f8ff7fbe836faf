//# allFunctionsCalledOnLoad
// Loading glue: the file inputs, dropped files, the reload and follow
// buttons and the progress bar. The reading and parsing itself is GasLoad's,
// and what is read is shown through GasShown: the first states while the
// rest loads, and a run being written as it grows.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'snapshot-input', 'report-input', 'reload', 'follow', 'progress-row', 'progress', 'progress-label'
  ]);
  const Parse = root.GasParse, Load = root.GasLoad;
  const plural = Parse.plural;
  const followButton = el.follow;

  const LIVE_EVERY_MS = 250;     // the states read so far are shown at most this often
  const jobs = { snapshot: null, report: null };
  const tokens = { snapshot: 0, report: 0 };
  // Where each loaded file came from, to read it again: the File, and when
  // the browser gives one (Chromium: a drop, or the follow button's picker)
  // a handle whose getFile() returns what is on disk now, also after the
  // file has grown.
  const sources = { snapshot: null, report: null };
  let following = null;          // the follow() of the files being followed
  let followWhenLoaded = false;  // a file changed while read: follow once the loads are done
  // The loads under way ({ name, fraction, states }) and the count of those
  // finished, whatever their outcome.
  const loading = { snapshot: null, report: null };
  const loads = { snapshot: 0, report: 0 };
  // What this part is to GasShown when it takes the page: a producer that
  // needs to hear of nothing when Run here takes over (showLiveRun cancels
  // the loads a live run replaces), and whose snapshot shown is the loaded
  // file's, as the file is now.
  const FILES = { snapshotFile: () => loadedFile('snapshot') };

  // A File of the loaded file of a kind as it is now, or null.
  async function loadedFile(kind) {
    const src = sources[kind];
    if (!src) return null;
    if (src.file) return src.file;
    return src.handle ? src.handle.getFile() : null;
  }

  function setProgress() {
    const parts = [];
    let fraction = 1;
    ['snapshot', 'report'].forEach((kind) => {
      const l = loading[kind];
      if (!l) return;
      parts.push('reading ' + l.name + ' … ' + Math.floor(l.fraction * 100) + ' %' +
        (kind === 'snapshot' && l.states ? ' (' + plural(l.states, 'state') + ' so far, viewable)' : ''));
      fraction = Math.min(fraction, l.fraction);
    });
    el.progressRow.hidden = parts.length === 0;
    el.progressLabel.textContent = parts.join(', ');
    el.progress.value = fraction;
  }

  const nextFrame = Load.nextFrame;
  const canPick = typeof root.showOpenFilePicker === 'function';

  // Chromium refuses to read a file that changed after the page was given
  // it (NotReadableError, which speaks of "permission problems"): the file is
  // being written. A picked file cannot be read anew, so that is said as
  // what to do.
  function readError(err, handle) {
    if (!handle) {
      return [{ level: 'error', text: 'could not read the file: it changed after it was picked (is the program still writing it?); ' +
        'pick it again or drop it on the page to read it as it is now' +
        (canPick ? ', or press ⟳ follow… and choose it to follow it as it grows' : '') }];
    }
    const changed = err && err.name === 'NotReadableError';
    return [{ level: 'error', text: 'could not read the file (' + (changed ? 'it changed while it was read' : (err && err.message || err)) + ')' }];
  }

  // note: a message said first about the file (it was given to the other
  // kind's button).
  function load(file, kind, handle, note) {
    stopFollowing(true);
    if (jobs[kind]) jobs[kind].cancel();
    const token = ++tokens[kind];
    sources[kind] = { file: file, handle: handle || null, name: file.name };
    el.reload.disabled = false;
    updateFollowButton();
    loading[kind] = { name: file.name, fraction: 0, states: 0 };
    setProgress();
    let shownAt = 0;
    const job = Load.load(file, kind, {
      onProgress: (ev) => {
        if (token !== tokens[kind]) return;
        loading[kind].fraction = ev.fraction;
        const now = performance.now();
        if (kind === 'snapshot' && ev.parser && ev.parser.stateCount > 0 &&
            (Shown.states !== ev.parser || now - shownAt >= LIVE_EVERY_MS)) {
          shownAt = now;
          Shown.showSoFar(ev.parser, file.name, Shown.states !== ev.parser);
          loading[kind].states = ev.parser.stateCount;
          A.renderSoon();
        }
        // The progress bar is the page's own element: no redraw for it.
        setProgress();
      }
    });
    jobs[kind] = job;
    return job.promise.then(async (result) => {
      if (token !== tokens[kind]) return;
      // A frame between the loader's own last work (its workers ended) and
      // the page's.
      await nextFrame();
      if (token !== tokens[kind]) return;
      if (kind === 'snapshot' && result.stateCount > 0) {
        // The states keep their numbers from the first chunk on, so what was
        // worked out while loading only grows.
        Shown.forgetFiguresUnlessOf(result, job.parser);
        while (!Shown.deriveMore(result)) {
          await nextFrame();
          if (token !== tokens[kind]) return;
        }
      }
      finished(kind, file.name, result, undefined, false, note);
      // A file that grew while it was read is being written: followed by itself.
      if (handle && await grewSince(handle, file, kind) && token === tokens[kind]) followLater();
    }, (err) => {
      if (token !== tokens[kind]) return;
      Shown.setName(kind, file.name);
      if (handle) {
        // A file that changes while it is read (Chromium then refuses the
        // read) is being written: with its handle, it is followed instead.
        done(kind);
        followLater();
        return;
      }
      Shown.say(kind, (note ? [note] : []).concat(readError(err, handle)));
      done(kind);
    });
  }

  function readMessage(kind, result, seconds) {
    if (result.failed) return null;
    if (kind === 'report') {
      return result.stepCount > 0 ? 'read ' + plural(result.stepCount, 'step') + (seconds === null ? '' : ' in ' + seconds + ' s') : null;
    }
    return result.stateCount > 0 ? 'read ' + plural(result.stateCount, 'state') + ' (' + result.linesRead + ' lines)' +
      (seconds === null ? '' : ' in ' + seconds + ' s') : null;
  }

  function finished(kind, name, result, seconds, unread, note) {
    const msgs = (note ? [note] : []).concat(result.messages.map((m) => ({ level: m.level, text: m.text })));
    const read = unread ? null : readMessage(kind, result, seconds === undefined ? (result.seconds || 0).toFixed(1) : seconds);
    if (read) msgs.push({ level: 'info', text: read });
    Shown.showResult(kind, name, result, msgs);
    done(kind);
  }

  function done(kind) {
    jobs[kind] = null;
    loading[kind] = null;
    loads[kind]++;
    setProgress();
    Shown.settle();
    // Drawn in the next frame, apart from the work done here.
    A.renderSoon();
    followIfAsked();
  }

  // Whether the file behind a handle is not the one read: it grew, or it
  // changed, now or within GROWTH_WATCH_MS (a program that waits on its
  // console writes in bursts), while it is still the file shown.
  const GROWTH_WATCH_MS = 3000;
  async function grewSince(handle, file, kind) {
    const token = tokens[kind];
    const until = performance.now() + GROWTH_WATCH_MS;
    for (;;) {
      try {
        const now = await handle.getFile();
        if (now.size !== file.size || now.lastModified !== file.lastModified) return true;
      } catch (err) {
        return false;
      }
      if (performance.now() > until) return false;
      await new Promise((resolve) => setTimeout(resolve, 250));
      if (token !== tokens[kind] || following) return false;
    }
  }

  // The one rule for following by itself: a dropped or picked file that is
  // still being written (it grows, or the browser refuses to read it because
  // it changes) is followed, with the files kept by handle, once no load is
  // under way.
  function followLater() {
    followWhenLoaded = true;
    followIfAsked();
  }
  function followIfAsked() {
    if (following) followWhenLoaded = false;
    if (followWhenLoaded && !jobs.snapshot && !jobs.report) {
      followWhenLoaded = false;
      startFollowing(true);
    }
  }

  // Shows a live run (GasLoad.createLiveRun) as it grows: its states and
  // steps go where a loaded file's go, so the views, plots and panels show
  // them, and the same-run check takes it for a run still being written.
  // names: {snapshot, report}, the names its files go by. Returns update(),
  // which shows what the live run holds now (call it after appending; it
  // also runs on its own after each slice of parsing, at most every
  // LIVE_EVERY_MS; update(true) shows it at once), and finish(results,
  // note), which shows end()'s results as a finished load's, with `note`
  // added to the messages. A file not in `names` keeps what was loaded of it.
  // words: what the messages call the run's progress, soFar(count, word)
  // and waiting (a followed file's by default), and madeHere: true for a run
  // made in the page, whose end gets no "read …" line (nothing was read).
  function showLiveRun(live, names, words) {
    const soFar = (words && words.soFar) || ((count, word) => 'following: ' + plural(count, word) + ' so far');
    const none = (words && words.waiting) || 'following: waiting for the file to grow';
    const kinds = ['snapshot', 'report'].filter((kind) => names[kind]);
    for (const kind of kinds) {
      if (jobs[kind]) { jobs[kind].cancel(); jobs[kind] = null; tokens[kind]++; loading[kind] = null; }
    }
    Shown.startLive(names);
    setProgress();
    let shownAt = -Infinity;
    let later = 0;
    let ended = false;
    function update(force) {
      if (ended) return;
      const now = performance.now();
      if (!force && now - shownAt < LIVE_EVERY_MS) {
        // Shown once the time is up, so that the last of a burst is not left
        // unshown while the files stop growing.
        if (!later) later = setTimeout(() => { later = 0; update(); }, LIVE_EVERY_MS - (now - shownAt));
        return;
      }
      clearTimeout(later);
      later = 0;
      shownAt = now;
      const snap = live.snapshot;
      const r = live.report();
      const status = (kind, count, word) => [{ level: 'info', text: soFar(count, word) }]
        .concat(live.lag ? live.lag(kind) : [])
        .concat((kind === 'snapshot' ? snap.messages : r.messages).map((m) => ({ level: m.level, text: m.text })));
      const said = {};
      if (names.snapshot) said.snapshot = live.has('snapshot') ? status('snapshot', snap.stateCount, 'state') : waiting('snapshot');
      if (names.report) said.report = live.has('report') ? status('report', r.stepCount, 'step') : waiting('report');
      Shown.showLive(names.snapshot && live.has('snapshot') && snap.stateCount > 0 ? snap : null,
        names.report ? r : undefined, said);
      A.renderSoon();
    }
    // Nothing read of the file yet.
    function waiting(kind) {
      const lag = live.lag ? live.lag(kind) : [];
      return lag.length ? lag : [{ level: 'info', text: none }];
    }
    async function finish(results, note) {
      update(true);
      ended = true;
      for (const kind of kinds) {
        const result = results[kind];
        if (!result) {
          Shown.say(kind, [{ level: 'warning', text: 'nothing was read' + (note ? '; ' + note : '') }]);
          loads[kind]++;
          continue;
        }
        if (kind === 'snapshot' && result.stateCount > 0) {
          Shown.showStates(result);
          while (!Shown.deriveMore(result)) await nextFrame();
        }
        finished(kind, names[kind] || kind, result, null, words && words.madeHere);
        if (note) Shown.tell(kind, { level: 'info', text: note });
        // Each file's finish asks for a drawing of the page (done() does),
        // one a frame.
        if (kind !== kinds[kinds.length - 1]) await nextFrame();
      }
      // The last drawing comes in an animation frame, not here: there the
      // plots, drawn anew over the whole run, are spread over the frames
      // after it rather than drawn in one long task.
      A.renderSoon();
    }
    return { update: (now) => update(!!now), finish };
  }

  // Why following ended, as the messages say it.
  const END_NOTES = {
    closed: 'the run has ended (the report\'s closing line): following stopped',
    idle: 'no growth for a while: following stopped (press follow to go on)',
    stopped: 'following stopped',
    replaced: 'the file was replaced (it became shorter): following stopped; press follow to read the new run',
    error: 'following stopped',
  };

  // Follows the files behind the handles kept (see sources): reads them from
  // the start, then what is appended, and shows the run as it grows.
  // byItself: the page saw that a file is still being written.
  function startFollowing(byItself) {
    stopFollowing(true);
    const handles = {
      snapshot: sources.snapshot && sources.snapshot.handle,
      report: sources.report && sources.report.handle,
    };
    const names = { snapshot: handles.snapshot && sources.snapshot.name, report: handles.report && sources.report.name };
    let shown = null;
    let errors = [];
    const f = Load.follow(handles, {
      onChange: () => { if (shown) shown.update(); },
      onError: (kind, err) => { errors.push({ kind, err }); },
      onEnd: async (reason, results) => {
        if (following === f) following = null;
        updateFollowButton();
        // Stopped for another load: what it read is not shown.
        if (f.discarded) return;
        await shown.finish(results, END_NOTES[reason]);
        for (const { kind, err } of errors) {
          Shown.tell(kind, readError(err, handles[kind])[0]);
        }
        A.render();
      },
    });
    // What the messages say while a file is behind or refused.
    f.live.lag = (kind) => {
      if (!handles[kind]) return [];
      const out = [];
      if (byItself && f.following) out.push({ level: 'info', text: 'it is still being written, so the page follows it (❚❚ stop following stops)' });
      if (f.refused()[kind]) {
        out.push({ level: 'info', text: 'the program is writing it faster than the browser lets the page read it: ' +
          'the rest is read as soon as the browser allows (at the latest when the program ends)' });
      } else if (f.behind()[kind] > 0) {
        out.push({ level: 'info', text: 'catching up: ' + (f.behind()[kind] / 1e6).toFixed(1) + ' MB to read' });
      }
      return out;
    };
    following = f;
    shown = showLiveRun(f.live, names);
    updateFollowButton();
  }

  // discard: another load takes the files' place, so what following read
  // is not shown at the end.
  function stopFollowing(discard) {
    followWhenLoaded = false;
    if (following) {
      following.discarded = !!discard;
      following.stop();
      following = null;
    }
    updateFollowButton();
  }

  // The label says what pressing the button does: stop, follow the files
  // held, or (…) choose the files to follow in the browser's dialog.
  function updateFollowButton() {
    if (!followButton) return;
    const held = (sources.snapshot && sources.snapshot.handle) || (sources.report && sources.report.handle);
    followButton.textContent = following ? '❚❚ stop following' : held || !canPick ? '⟳ follow' : '⟳ follow…';
    followButton.title = following ? 'Stop reading the files as they grow'
      : held ? 'Follow the run while the program writes it: its files are read again as they grow'
        : canPick ? 'Choose result.txt and the report to follow while the program writes them' : 'Follow a run while the program writes it';
    followButton.setAttribute('aria-pressed', following ? 'true' : 'false');
  }

  // The follow button: stops following; follows the files kept by handle;
  // or, with none kept, asks for the files with the browser's picker, which
  // gives handles. Where the browser gives none, says how to read a run anew.
  async function onFollow() {
    Shown.take(FILES);
    if (following) { stopFollowing(); return; }
    if ((sources.snapshot && sources.snapshot.handle) || (sources.report && sources.report.handle)) {
      startFollowing();
      return;
    }
    if (!canPick) {
      Shown.say('snapshot', [{ level: 'warning', text: 'this browser does not let the page read a file again as it grows; ' +
        'to see more of a run that is still going, press ↻ reload (a dropped file) or pick the file again' }]);
      A.render();
      return;
    }
    let picked;
    try {
      picked = await root.showOpenFilePicker({
        multiple: true, types: [{ description: 'result.txt and the console report', accept: { 'text/plain': ['.txt'] } }],
      });
    } catch (err) {
      return;  // the picker was closed
    }
    const found = await handlesByKind(picked);
    if (!found.snapshot && !found.report) return;
    for (const kind of ['snapshot', 'report']) {
      sources[kind] = found[kind] ? { file: null, handle: found[kind], name: found[kind].name } : null;
    }
    el.reload.disabled = false;
    startFollowing();
  }

  // Tells the picked files apart by their first line.
  async function handlesByKind(list) {
    const out = { snapshot: null, report: null };
    for (const handle of list) {
      try {
        out[(await kindOfHandle(handle, handle.name)).kind] = handle;
      } catch (err) {
        Shown.say('snapshot', readError(err, handle));
        A.render();
      }
    }
    return out;
  }

  // Tells a report from a snapshot file by its first line; `button`, the
  // kind whose button the file was given to, if any (see kindFor).
  async function kindOfFile(file, button, how) {
    const head = await file.slice(0, 256).text();
    return kindFor(head.split('\n')[0], button, how);
  }
  // The same for a file behind a handle, which may be being written so fast
  // that the browser refuses to read it: then its button or its name tells
  // (the program always names its snapshot result.txt), and following it
  // shows soon enough whether the name was right.
  async function kindOfHandle(handle, name, button, how) {
    const got = await Load.readGrowing(handle, 0, 20, 256);
    if (got.bytes) {
      const head = new TextDecoder().decode(got.bytes.subarray(0, 256));
      if (got.bytes.length > 0) return kindFor(head.split('\n')[0], button, how);
    }
    return { kind: button || (/result/i.test(name) ? 'snapshot' : 'report'), note: null };
  }

  // The kind a file is read as, by its first line, and what is said of it:
  // a file given to neither button is the kind its line looks like; one
  // given to a kind's button is of that kind unless its line shows it to be
  // the other beyond doubt, and then that is said (note). how: 'picked',
  // 'dropped'.
  const KIND_NAMES = { snapshot: 'the snapshot', report: 'the console report' };
  function kindFor(line, button, how) {
    if (!button) return { kind: Load.kindOfLine(line), note: null };
    const shown = Load.kindShownBy(line);
    if (!shown || shown === button) return { kind: button, note: null };
    const why = shown === 'snapshot' ? 'its first line holds a particle\'s six numbers'
      : /^\s*Enter number of steps/.test(line) ? 'its first line is the prompt "Enter number of steps"' : 'its first line holds a step\'s F and p';
    const given = how === 'dropped' ? 'dropped on ' + KIND_NAMES[button] + '\'s button' : 'picked as ' + KIND_NAMES[button];
    return {
      kind: shown,
      note: { level: 'info', text: given + ', but it is ' + (shown === 'snapshot' ? 'a snapshot' : 'a console report') + ' (' + why + '): read as the ' +
        (shown === 'snapshot' ? 'snapshot' : 'report') },
    };
  }

  // button: the kind whose button the files were dropped on, or null.
  async function loadDropped(items, button) {
    const found = [];
    const busy = [];
    for (const it of items) {
      let handle = null;
      let file = it.file;
      try {
        handle = it.handle ? await it.handle : null;
        if (handle && handle.kind !== 'file') handle = null;
        if (handle) {
          const { kind, note } = await kindOfHandle(handle, file.name, button, 'dropped');
          // The handle reads the file as it is now, also if it changed since the drop.
          file = await handle.getFile();
          const at = await Load.readGrowing(handle, 0, 1, 256);
          if (at.bytes) found.push([file, kind, handle, note]); else busy.push([file, kind, handle, note]);
        } else {
          const { kind, note } = await kindOfFile(file, button, 'dropped');
          found.push([file, kind, null, note]);
        }
      } catch (err) {
        Shown.say('snapshot', readError(err, handle));
        Shown.setName('snapshot', file.name);
        A.render();
      }
    }
    // One file of each kind is shown; the others are said to be left.
    const used = { snapshot: null, report: null };
    const left = [];
    for (const entry of found.concat(busy)) {
      if (used[entry[1]]) left.push(entry); else used[entry[1]] = entry;
    }
    found.splice(0, found.length, ...found.filter((e) => used[e[1]] === e));
    // A file written too fast to be read at all now is followed from the start.
    for (const [file, kind, handle] of busy.filter((e) => used[e[1]] === e)) {
      if (jobs[kind]) { jobs[kind].cancel(); jobs[kind] = null; tokens[kind]++; loading[kind] = null; }
      sources[kind] = { file: file, handle: handle, name: file.name };
      el.reload.disabled = false;
    }
    // All started at once, so that each knows of the others.
    const loadsDone = Promise.all(found.map(([file, kind, handle, note]) => load(file, kind, handle, note)));
    if (busy.some((e) => used[e[1]] === e)) followLater();
    if (left.length) {
      const kind = left[0][1];
      const tellLeft = () => {
        Shown.tell(kind, { level: 'warning', text: 'also dropped and left unread (one ' + (kind === 'snapshot' ? 'snapshot' : 'report') +
          ' at a time): ' + left.map((e) => e[0].name).join(', ') });
        A.render();
      };
      loadsDone.then(() => setTimeout(tellLeft, 0));
    }
    await loadsDone;
  }

  async function reload() {
    Shown.take(FILES);
    if (following) { startFollowing(); return; }
    const all = [];
    for (const kind of ['snapshot', 'report']) {
      const src = sources[kind];
      if (!src) continue;
      let file = src.file;
      if (src.handle) {
        try { file = await src.handle.getFile(); } catch (err) { /* read the File we have */ }
      }
      if (file) all.push(load(file, kind, src.handle));
    }
    await Promise.all(all);
  }

  // A picked file is read as what its first line shows it to be (kindFor);
  // one that cannot be read even that far is read as the button's, which
  // says why.
  [['snapshot', el.snapshotInput], ['report', el.reportInput]].forEach(([button, input]) => {
    input.addEventListener('change', async () => {
      const file = input.files.length ? input.files[0] : null;
      // Emptied, so that picking the same file again is a change and reloads it.
      input.value = '';
      if (!file) return;
      Shown.take(FILES);
      let found = { kind: button, note: null };
      try {
        found = await kindOfFile(file, button, 'picked');
      } catch (err) { /* the load says why it cannot be read */ }
      load(file, found.kind, null, found.note);
    });
  });
  el.reload.addEventListener('click', reload);
  if (followButton) {
    followButton.addEventListener('click', onFollow);
    updateFollowButton();
  }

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
    Shown.take(FILES);
    // Dropped on a file button (or the name beside it): that kind's, unless the file shows otherwise.
    const on = ev.target && ev.target.closest ? ev.target.closest('label.file') : null;
    const input = on && on.querySelector('input[type="file"]');
    const button = input === el.snapshotInput ? 'snapshot' : input === el.reportInput ? 'report' : null;
    // Handles must be asked for during the event, before it returns.
    const items = [];
    for (let i = 0; i < dt.items.length; i++) {
      const item = dt.items[i];
      if (item.kind !== 'file') continue;
      const file = item.getAsFile();
      if (!file) continue;
      const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
      if (handle) handle.catch(() => null);
      items.push({ file: file, handle: handle });
    }
    loadDropped(items, button);
  });

  root.GasFiles = {
    // The entry point for any producer of a run's text other than a file
    // (an engine running in the page): see showLiveRun.
    showLiveRun,
    // The loaded files, for the check of the snapshot: whether there is
    // one, and a File of it as it is now (or null).
    hasFile: (kind) => !!sources[kind],
    loadedFile,
    // For the page's hook: the loads under way and the count of those done.
    status: () => ({
      loading: { snapshot: loading.snapshot && Object.assign({}, loading.snapshot), report: loading.report && Object.assign({}, loading.report) },
      loads: Object.assign({}, loads),
    }),
  };
})(window);
