// The plots on a common step axis: F and p, D, and E. With a report they
// show the report's numbers, without one what result.txt alone says. All
// three share one window of steps: drag to zoom to steps, the wheel zooms,
// a double-click or "all steps" resets, and the axis can be logarithmic.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app, fmt = A.fmt;
  const Draw = root.GasDraw;
  const MIN_SPAN = 2;          // the narrowest window, in steps

  const plots = {
    pressure: { plot: new Draw.TimePlot(el.pressurePlot, 'step'), legend: el.pressureLegend, title: el.pressureTitle },
    difference: { plot: new Draw.TimePlot(el.differencePlot, 'step'), legend: el.differenceLegend, title: el.differenceTitle },
    energy: { plot: new Draw.TimePlot(el.energyPlot, 'state'), legend: el.energyLegend, title: el.energyTitle }
  };
  const NAMES = Object.keys(plots);

  let win = null;              // [x0, x1] or null for every step
  let hoverX = null;
  let band = null;             // [plot name, px from, px to] while dragging
  const shown = {};            // per plot what the last render drew, for the hook

  function xMax() { return Math.max(1, A.lastState()); }
  function windowNow() {
    const m = xMax();
    if (!win) return [0, m];
    return [Math.max(0, Math.min(win[0], m - MIN_SPAN)), Math.min(m, win[1])];
  }

  function setWindow(a, b) {
    const m = xMax();
    let x0 = Math.max(0, Math.min(a, b)), x1 = Math.min(m, Math.max(a, b));
    if (x1 - x0 < MIN_SPAN) {
      const c = (x0 + x1) / 2;
      x0 = Math.max(0, c - MIN_SPAN / 2);
      x1 = Math.min(m, x0 + MIN_SPAN);
      x0 = Math.max(0, x1 - MIN_SPAN);
    }
    win = x0 <= 0 && x1 >= m ? null : [x0, x1];
    A.render();
  }

  function series() {
    const th = A.theme();
    const r = app.report, d = app.derived;
    const out = { pressure: [], difference: [], energy: [] };
    const source = r ? 'report' : d ? 'result.txt' : '';
    if (r) {
      out.pressure = [
        { label: 'F, measured (report)', colour: th.seriesF, values: r.measured, xOffset: 1 },
        { label: 'p, kinetic (report)', colour: th.seriesP, values: r.kinetic, xOffset: 1 }
      ];
      out.difference = [{ label: 'D = F − p (report)', colour: th.seriesD, values: r.difference, xOffset: 1 }];
    } else if (d) {
      out.pressure = [
        { label: 'F, measured, from the wall bands', colour: th.seriesF, values: d.F, xOffset: 1 },
        { label: 'p, kinetic, from the energy', colour: th.seriesP, values: d.p, xOffset: 1 }
      ];
      out.difference = [{ label: 'D = F − p', colour: th.seriesD, values: d.D, xOffset: 1 }];
    }
    if (d) out.energy = [{ label: 'E = Σ m |V|² / 2, m = 0.01, from result.txt', colour: th.seriesE, values: d.E, xOffset: 0 }];
    return { lists: out, source: source };
  }

  function dataChanged() {
    const s = series();
    const empty = {
      pressure: 'pick or drop result.txt or a console report to see the pressures',
      difference: 'pick or drop result.txt or a console report to see the difference',
      energy: 'pick or drop result.txt to see the kinetic energy'
    };
    NAMES.forEach((n) => plots[n].plot.setData(s.lists[n], xMax(), empty[n]));
    const from = s.source === 'report' ? ' — from ' + (app.reportName || 'the report')
      : s.source ? ' — computed from ' + (app.snapName || 'result.txt') : '';
    plots.pressure.title.textContent = 'Pressure per step' + from;
    plots.difference.title.textContent = 'Difference per step' + from;
    plots.energy.title.textContent = 'Total kinetic energy per state' + (app.derived ? ' — from ' + (app.snapName || 'result.txt') : '');
  }

  function legendHtml(p) {
    const frag = document.createDocumentFragment();
    p.plot.series.forEach((se) => {
      const item = document.createElement('span');
      item.className = 'item';
      const sw = document.createElement('span');
      sw.className = 'swatch';
      sw.style.background = se.colour;
      item.appendChild(sw);
      item.appendChild(document.createTextNode(se.label));
      frag.appendChild(item);
    });
    const odd = p.plot.odd;
    const notes = [];
    if (odd.inf) notes.push('▲ inf');
    if (odd.negInf) notes.push('▼ -inf');
    if (odd.nan) notes.push('○ nan');
    if (notes.length) {
      const item = document.createElement('span');
      item.className = 'item odd';
      item.textContent = notes.join('  ') + ' (marked at the edge)';
      frag.appendChild(item);
    }
    p.legend.textContent = '';
    p.legend.appendChild(frag);
  }

  // Side by side with the views on a wide screen, the three plots share the
  // window's height; stacked on a narrow one they stay short.
  function plotHeight(w) {
    if (root.innerWidth < 1400) return w < 600 ? 150 : 170;
    return Math.max(140, Math.min(240, Math.floor((root.innerHeight - 300) / 3)));
  }

  function renderPlots() {
    const [x0, x1] = windowNow();
    const log = el.logAxis.checked;
    const w = Math.max(260, A.widthFor(el.pressurePlot));
    const h = plotHeight(w);
    const th = A.theme();
    NAMES.forEach((n) => {
      const p = plots[n];
      const wasDirty = p.plot.dirty || p.plot.x0 !== x0 || p.plot.x1 !== x1 || p.plot.log !== log || p.plot.w !== w;
      p.plot.xMax = xMax();
      A.sizeCanvas(p.plot.canvas, w, h);
      p.plot.resize(w, h);
      p.plot.setWindow(x0, x1, log);
      const b = band && band[0] === n ? [band[1], band[2]] : null;
      const mx = p.plot.render(A.dpr(), th, A.hasData() ? app.s : null, hoverX, b);
      if (wasDirty) legendHtml(p);
      const box = p.plot.plotBox();
      shown[n] = {
        x: mx, left: box.left, right: box.right, top: box.top, bottom: box.bottom, width: w, height: h,
        xMax: p.plot.xMax, x0: x0, x1: x1, log: log,
        range: p.plot.range ? Object.assign({}, p.plot.range) : null,
        odd: Object.assign({}, p.plot.odd),
        series: p.plot.series.map((se) => se.label),
        title: p.title.textContent
      };
    });
    el.windowLabel.textContent = !A.hasData() ? '' : win
      ? 'steps ' + fmt(Math.round(x0)) + '–' + fmt(Math.round(x1)) + ' of ' + xMax()
      : 'all ' + xMax() + ' steps';
    el.zoomReset.disabled = !win;
  }
  A.onRender(renderPlots);
  renderPlots.themeChanged = dataChanged;

  function readout(x) {
    const parts = [];
    const r = app.report, d = app.derived;
    if (x === 0) parts.push('state 0 is the initial state: no step yet');
    if (x >= 1 && r) {
      parts.push(x <= r.stepCount
        ? 'step ' + x + ' (report):  F = ' + fmt(r.measured[x - 1]) + '   p = ' + fmt(r.kinetic[x - 1]) + '   D = ' + fmt(r.difference[x - 1])
        : 'the report has no step ' + x);
    }
    if (x >= 1 && d && x <= d.stepCount) {
      parts.push('step ' + x + ' (from result.txt):  F = ' + fmt(d.F[x - 1]) + '   p = ' + fmt(d.p[x - 1]) + '   D = ' + fmt(d.D[x - 1]));
    }
    if (d && x < d.E.length) parts.push('state ' + x + ':  E = ' + fmt(d.E[x]) + '   outside the box: ' + d.outside[x]);
    else if (app.run) parts.push('result.txt has no state ' + x);
    return parts.join('\n');
  }

  NAMES.forEach((n) => {
    const p = plots[n];
    const c = p.plot.canvas;
    let drag = null;
    const localX = (ev) => ev.clientX - c.getBoundingClientRect().left;
    const stepAt = (px) => Math.max(0, Math.min(A.lastState(), Math.round(p.plot.pxToX(px))));
    c.addEventListener('pointerdown', (ev) => {
      if (ev.button !== 0 || !A.hasData()) return;
      drag = { from: localX(ev) };
      c.setPointerCapture && c.setPointerCapture(ev.pointerId);
    });
    c.addEventListener('pointermove', (ev) => {
      if (!A.hasData()) return;
      const px = localX(ev);
      if (drag && Math.abs(px - drag.from) >= 3) {
        band = [n, drag.from, px];
        root.GasViews.showTooltip('', ev);
      }
      hoverX = stepAt(px);
      el.plotReadout.textContent = readout(hoverX);
      if (!band) root.GasViews.showTooltip(el.plotReadout.textContent, ev);
      // Only the plots change while the mouse moves over them.
      A.flush();
      renderPlots();
    });
    c.addEventListener('pointerup', (ev) => {
      const was = drag;
      drag = null;
      if (!was) return;
      const px = localX(ev);
      if (band) {
        band = null;
        const b = p.plot.plotBox();
        const a = Math.max(b.left, Math.min(was.from, px)), z = Math.min(b.right, Math.max(was.from, px));
        setWindow(Math.floor(p.plot.pxToX(a)), Math.ceil(p.plot.pxToX(z)));
      } else {
        A.goTo(stepAt(px));
      }
    });
    c.addEventListener('pointerleave', () => {
      if (drag) return;
      hoverX = null;
      root.GasViews.showTooltip('', {});
      A.flush();
      renderPlots();
    });
    c.addEventListener('dblclick', () => setWindow(0, xMax()));
    c.addEventListener('wheel', (ev) => {
      if (!A.hasData()) return;
      ev.preventDefault();
      const [x0, x1] = windowNow();
      const k = Math.exp(Math.max(-300, Math.min(300, A.wheelPixels(ev))) * 0.002);
      const u = Math.max(0, Math.min(1, p.plot.unit(p.plot.pxToX(localX(ev)))));
      // Zoomed about the step under the cursor, in the axis's own units.
      const L = el.logAxis.checked ? (x) => Math.log10(x + 1) : (x) => x;
      const Linv = el.logAxis.checked ? (l) => Math.pow(10, l) - 1 : (l) => l;
      const l0 = L(x0), l1 = L(x1), lc = l0 + u * (l1 - l0);
      setWindow(Math.round(Linv(lc - (lc - l0) * k)), Math.round(Linv(lc + (l1 - lc) * k)));
    }, { passive: false });
  });

  el.zoom100.addEventListener('click', () => setWindow(0, 100));
  el.zoomReset.addEventListener('click', () => setWindow(0, xMax()));
  el.logAxis.addEventListener('change', () => A.render());

  root.GasPlots = {
    dataChanged: dataChanged,
    setWindow: setWindow,
    snapshot: () => {
      const out = {};
      NAMES.forEach((n) => { out[n] = shown[n] ? Object.assign({}, shown[n]) : null; });
      return out;
    },
    readout: readout,
    plots: () => NAMES.map((n) => ({ name: n, canvas: plots[n].plot.canvas, title: plots[n].title.textContent, series: plots[n].plot.series }))
  };
  dataChanged();
})(window);
