//# allFunctionsCalledOnLoad
// What the page shows, and the one part that writes it: the run shown (a
// live parser while it is read, then its result), the report, the figures
// worked out from the snapshot, the comparison of the two, the messages and
// the names of both files, the state shown and the particle chosen or
// pointed at. Every other part reads these here and changes them only
// through the functions below; the files part, following and Run here all
// show what they read through them. A producer takes the page with take()
// before it shows anything, so that the one it takes over from can stop.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Analysis = root.GasAnalysis;

  const DERIVE_SLICE = 2500;     // states worked out on the page's thread at once
  const KINDS = ['snapshot', 'report'];

  let states = null;       // the snapshot's states shown: a live parser while loading, then its result
  let snap = null;         // the finished snapshot result
  let report = null;       // the finished report result
  let derived = null;      // what the snapshot alone says per step (GasAnalysis.derive)
  let comparison = null;   // GasAnalysis.compareWithReport, when both files are there
  let s = 0;               // the state shown
  let selected = null;     // the particle chosen
  let hover = null;        // the particle pointed at
  const names = { snapshot: '', report: '' };
  let messages = { snapshot: [], report: [] };
  let holder = null;       // the producer that took the page last (take)
  let live = false;        // a live run is shown (a followed file, Run here) and grows
  let liveSnapshot = false; // that live run brings a snapshot
  // A live run's counts when it was last shown: its parsers grow in between,
  // and what is shown is what it held then.
  const liveCounts = { states: 0, steps: 0 };
  const changeListeners = [];
  const takeListeners = [];

  function stateCount() { return !states ? 0 : live ? Math.min(liveCounts.states, states.stateCount) : states.stateCount; }
  function stepCount() { return !report ? 0 : live ? Math.min(liveCounts.steps, report.stepCount) : report.stepCount; }
  // The last state there is to show. A finished report longer than its
  // snapshot reaches beyond the snapshot's states (its steps can be looked
  // at); while a live run brings a snapshot, the newest state is the newest
  // one its snapshot holds, however far the report has come, so that the
  // newest state shown is one with particles.
  function lastState() {
    if (live && liveSnapshot) return Math.max(stateCount() - 1, 0);
    return Math.max(stateCount() - 1, stepCount(), 0);
  }
  function hasData() { return stateCount() > 0 || stepCount() > 0; }
  // A state of a damaged block that was skipped: it keeps its number, but
  // holds nothing.
  function isHole(k) { return !!(states && states.isHole && k < stateCount() && states.isHole(k)); }
  function currentState() { return s < stateCount() && !isHole(s) ? states.state(s) : null; }

  // Parts that keep something worked out from what is shown (the plots'
  // series) hear when it changed: a file shown, states added.
  function changed() { changeListeners.forEach((fn) => fn()); }

  function clampedState(k) { return Math.max(0, Math.min(lastState(), Math.round(k) || 0)); }
  // Shows state k (rounded, within the run) and draws the page.
  function goTo(k) {
    s = clampedState(k);
    A.render();
  }
  // The same without drawing: the caller draws.
  function moveTo(k) { s = clampedState(k); }

  function clearSelection() { selected = null; hover = null; }

  function compare(live) {
    comparison = snap && report && derived && derived.stepCount > 0
      ? Analysis.compareWithReport(derived, report, { live: !!live }) : null;
  }

  // Brings the figures up to the states of `r`: at once where the loader
  // worked out each state's figures, else DERIVE_SLICE states at a time.
  // True once they are all done.
  function deriveMore(r) {
    const d = derived && derived.stateCount <= r.stateCount ? derived : undefined;
    const done = d ? d.stateCount : 0;
    derived = Analysis.derive(r, d, r.figures ? r.stateCount : done + DERIVE_SLICE);
    return derived.stateCount >= r.stateCount;
  }

  // The states of a live run's result shown while their figures are worked
  // out (deriveMore), before showResult takes it as the file's.
  function showStates(r) { states = r; }

  // The states read so far of a snapshot that is still coming in; `fresh`
  // when it is a new file, whose figures and chosen particle start anew.
  function showSoFar(r, name, fresh) {
    live = false;
    states = r;
    snap = null;
    names.snapshot = name;
    if (fresh) { derived = null; clearSelection(); }
    deriveMore(r);
    comparison = null;
    changed();
  }

  // A file read to its end (or a live run ended): its result, or nothing
  // when it holds no state or step, and what is to be said about it.
  function showResult(kind, name, result, said) {
    // The last state of a live run stays shown as the last of its result.
    const atEnd = live && s >= lastState();
    live = false;
    if (kind === 'snapshot') {
      names.snapshot = name;
      if (result.stateCount > 0) {
        snap = result;
        states = result;
      } else {
        snap = null; states = null; derived = null;
      }
      clearSelection();
    } else {
      names.report = name;
      report = result.stepCount > 0 ? result : null;
    }
    messages[kind] = said;
    // Kept on the newest state of the snapshot, not moved past it to the
    // report's end.
    if (atEnd) s = states ? Math.max(stateCount() - 1, 0) : lastState();
  }

  // The figures forgotten where the run about to be shown is not the one
  // they were worked out for (`r` nor `parser`, the one its load showed).
  function forgetFiguresUnlessOf(r, parser) {
    if (states !== parser && states !== r) derived = null;
  }

  // Before a live run (a followed file, Run here) is shown: the kinds it
  // brings start empty, under the names given.
  function startLive(liveNames) {
    for (const kind of KINDS) if (liveNames[kind]) messages[kind] = [];
    liveSnapshot = !!liveNames.snapshot;
    if (liveNames.snapshot) { snap = null; states = null; derived = null; names.snapshot = liveNames.snapshot; }
    if (liveNames.report) { report = null; names.report = liveNames.report; }
    comparison = null;
    clearSelection();
  }

  // What a live run holds now: `snapshot` its states so far (or null to
  // keep what is shown), `liveReport` its steps so far (or undefined to keep
  // the report shown), and the messages of the kinds it brings.
  // While the last state is shown, the newest is, as the run grows, as a
  // terminal's follow stays on the newest line; a state the user moved to
  // stays shown.
  function showLive(snapshot, liveReport, said) {
    const atEnd = !live || s >= lastState();
    live = true;
    liveCounts.states = Infinity;
    liveCounts.steps = Infinity;
    if (snapshot) {
      states = snapshot;
      snap = snapshot;
      deriveMore(snapshot);
    }
    if (liveReport !== undefined) report = liveReport.stepCount > 0 ? liveReport : null;
    compare(true);
    for (const kind of KINDS) if (said[kind]) messages[kind] = said[kind];
    liveCounts.states = stateCount();
    liveCounts.steps = stepCount();
    if (atEnd) s = lastState();
    changed();
  }

  // Once a load is over, whatever its outcome: the comparison made anew and
  // the state shown kept within the run.
  function settle() {
    compare(false);
    changed();
    s = clampedState(s);
  }

  function setName(kind, name) { names[kind] = name; }
  // The messages about a file, in place of those it had.
  function say(kind, said) { messages[kind] = said; }
  // One more message about a file.
  function tell(kind, message) { messages[kind].push(message); }

  // Nothing shown any more.
  function clear() {
    states = null; snap = null; derived = null; report = null; comparison = null;
    live = false;
    messages = { snapshot: [], report: [] };
    names.snapshot = ''; names.report = '';
    changed();
  }

  function select(p) { selected = p; }
  function pointAt(p) { hover = p; }

  // A producer ({ lost() }) takes the page: the one that had it before, if
  // another, hears that it lost it (Run here stops its run), and what was
  // said of the files shown until now (a check's verdict) is let go, the
  // same producer's next file being another file too.
  function take(producer) {
    const before = holder;
    holder = producer;
    if (before && before !== producer && before.lost) before.lost();
    takeListeners.forEach((fn) => fn());
  }

  // The bytes of the result.txt whose states are shown, as a Blob, from the producer that
  // holds the page (a loaded file as it is now, a run made here made again); null for none.
  async function snapshotFile() {
    return holder && holder.snapshotFile ? holder.snapshotFile() : null;
  }

  root.GasShown = Object.freeze({
    get states() { return states; },
    get snap() { return snap; },
    get report() { return report; },
    get derived() { return derived; },
    get comparison() { return comparison; },
    get s() { return s; },
    get selected() { return selected; },
    get hover() { return hover; },
    // A live run is shown, growing.
    get live() { return live; },
    names: Object.freeze({ get snapshot() { return names.snapshot; }, get report() { return names.report; } }),
    messages: Object.freeze({ get snapshot() { return messages.snapshot; }, get report() { return messages.report; } }),
    stateCount, stepCount, lastState, hasData, isHole, currentState,
    goTo, moveTo, select, pointAt,
    showSoFar, showStates, showResult, forgetFiguresUnlessOf, deriveMore, startLive, showLive, settle,
    setName, say, tell, clear, take, snapshotFile,
    onChange: (fn) => { changeListeners.push(fn); },
    // fn() as a producer takes the page, before it shows its file or run.
    onTake: (fn) => { takeListeners.push(fn); },
  });
})(window);
