// Starts the page: registers the parts' renders in the order they draw in,
// and offers the read-only hook window.gasViewer, which the browser tests
// (and the curious) use to see what the page shows.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'progress-row', 'progress', 'state-label', 'box-status', 'particle-info', 'plot-readout'
  ]);

  // The render order: the messages first, then the time controls, the
  // views, the plots, the panels, the check and the export buttons. A part added to the page is
  // registered here, in its place.
  [root.GasMessages, root.GasPlayback, root.GasViews, root.GasPlots, root.GasPanels, root.GasCheck, root.GasExport]
    .forEach((part) => A.onRender(part.render));
  Shown.onChange(root.GasPlots.dataChanged);
  root.addEventListener('resize', () => A.render());

  // state() returns a fresh copy of what is on screen: the state shown and
  // the counts, the particles' values, per view the box and each disc in
  // canvas CSS pixels (null when not drawn) and the edge marks, per plot
  // its window, value range, marker, the ±inf/nan marks and the lines of its hint when empty, the wall bands
  // and the histogram, the messages, the comparison, the progress bar and
  // the hover texts. Pending renders are done first.
  function state() {
    A.flush();
    const st = Shown.currentState();
    const particles = [];
    for (let p = 0; st && p < A.PARTICLES; p++) {
      const k = p * A.FIELDS;
      particles.push({ index: p, x: st[k], y: st[k + 1], z: st[k + 2], vx: st[k + 3], vy: st[k + 4], vz: st[k + 5] });
    }
    const views = root.GasViews.snapshot();
    const panels = root.GasPanels.snapshot();
    const d = Shown.derived;
    const files = root.GasFiles.status();
    return {
      state: Shown.s,
      lastState: Shown.lastState(),
      stateCount: Shown.stateCount(),
      stepCount: Shown.stepCount(),
      loaded: { snapshot: !!Shown.snap, report: !!Shown.report },
      playing: root.GasPlayback.playing(),
      label: el.stateLabel.textContent,
      energy: d && Shown.s < d.E.length ? d.E[Shown.s] : null,
      particles: particles,
      views: { top: views.top, side: views.side, end: views.end },
      camera: views.camera,
      legend: views.legend,
      plots: root.GasPlots.snapshot(),
      bands: panels.bands,
      histogram: panels.histogram,
      gauges: panels.gauges,
      selected: Shown.selected,
      messages: root.GasMessages.listed(),
      comparison: Shown.comparison ? Object.assign({}, Shown.comparison) : null,
      loading: files.loading,
      loads: files.loads,
      progress: { shown: !el.progressRow.hidden, value: el.progress.value },
      info: el.particleInfo.textContent,
      boxStatus: el.boxStatus.textContent,
      tooltip: root.GasViews.tooltip(),
      readout: el.plotReadout.textContent,
      lastExport: root.GasExport.last(),
      run: root.GasRunHere.status(),
      check: root.GasCheck.status()
    };
  }

  root.gasViewer = Object.freeze({
    state: state,
    // The CSV the export button saves, as text.
    csv: () => root.GasExport.csvText(),
    // The particles of the state shown as the particle export saves them.
    particlesCsv: () => root.GasExport.particlesCsv()
  });

  A.render();
  // The canvases' fonts looked up while nothing else is going on.
  const idle = root.requestIdleCallback || ((fn) => root.setTimeout(fn, 200));
  idle(() => { const c = document.createElement('canvas'); root.GasDraw.lookUpFonts(c.getContext('2d')); });
})(window);
