// Starts the page and offers the read-only hook window.gasViewer, which the
// browser tests (and the curious) use to see what the page shows.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app;

  root.addEventListener('resize', () => A.render());
  A.onDataChanged(root.GasPlots.dataChanged);

  // state() returns a fresh copy of what is on screen: the state shown and
  // the counts, the particles' values, per view the box and each disc in
  // canvas CSS pixels (null when not drawn) and the edge marks, per plot
  // its window, value range, marker and the ±inf/nan marks, the wall bands
  // and the histogram, the messages, the comparison, the progress bar and
  // the hover texts. Pending renders are done first.
  function state() {
    A.flush();
    const st = A.currentState();
    const particles = [];
    for (let p = 0; st && p < A.PARTICLES; p++) {
      const k = p * A.FIELDS;
      particles.push({ index: p, x: st[k], y: st[k + 1], z: st[k + 2], vx: st[k + 3], vy: st[k + 4], vz: st[k + 5] });
    }
    const views = root.GasViews.snapshot();
    const panels = root.GasPanels.snapshot();
    const d = app.derived;
    return {
      state: app.s,
      lastState: A.lastState(),
      stateCount: A.stateCount(),
      stepCount: A.stepCount(),
      loaded: { snapshot: !!app.snap, report: !!app.report },
      playing: app.playing,
      label: el.stateLabel.textContent,
      energy: d && app.s < d.E.length ? d.E[app.s] : null,
      particles: particles,
      views: { top: views.top, side: views.side, end: views.end },
      camera: views.camera,
      legend: views.legend,
      plots: root.GasPlots.snapshot(),
      bands: panels.bands,
      histogram: panels.histogram,
      gauges: panels.gauges,
      selected: app.selected,
      messages: (app.shownMessages || []).map((m) => Object.assign({}, m)),
      comparison: app.comparison ? Object.assign({}, app.comparison) : null,
      loading: {
        snapshot: app.loading.snapshot ? Object.assign({}, app.loading.snapshot) : null,
        report: app.loading.report ? Object.assign({}, app.loading.report) : null
      },
      loads: Object.assign({}, app.loads),
      progress: { shown: !el.progressRow.hidden, value: el.progress.value },
      info: el.particleInfo.textContent,
      boxStatus: el.boxStatus.textContent,
      tooltip: root.GasViews.tooltip(),
      readout: el.plotReadout.textContent,
      lastExport: root.GasExport.last(),
      run: A.runHere ? A.runHere() : null,
      check: A.checkState ? A.checkState() : null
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
})(window);
