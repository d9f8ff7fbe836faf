//# allFunctionsCalledOnLoad
// The plots on a common step axis: F and p, D, E, and the speed of a
// followed particle. With a report they show the report's numbers, without
// one what result.txt alone says. All share one window of steps: drag to
// zoom to steps, the wheel or a pinch zooms, a double-click or "all steps"
// resets, and the axis can be logarithmic.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'window-label', 'zoom-100', 'zoom-reset', 'log-axis', 'pressure-plot', 'difference-plot',
    'energy-plot', 'pressure-legend', 'difference-legend', 'energy-legend', 'pressure-title',
    'difference-title', 'energy-title', 'plot-readout', 'plots-hint', 'followed-head',
    'followed-plot', 'followed-legend', 'followed-title'
  ]);
  const fmt = A.fmt;
  const Draw = root.GasDraw, Analysis = root.GasAnalysis;
  const MIN_SPAN = 2;          // the narrowest window, in steps

  const plots = {
    pressure: { plot: new Draw.TimePlot(el.pressurePlot, 'step'), legend: el.pressureLegend, title: el.pressureTitle },
    difference: { plot: new Draw.TimePlot(el.differencePlot, 'step'), legend: el.differenceLegend, title: el.differenceTitle },
    energy: { plot: new Draw.TimePlot(el.energyPlot, 'state'), legend: el.energyLegend, title: el.energyTitle },
    followed: { plot: new Draw.TimePlot(el.followedPlot, 'state'), legend: el.followedLegend, title: el.followedTitle, head: el.followedHead }
  };
  const NAMES = Object.keys(plots);

  let win = null;              // [x0, x1] or null for every step
  let hoverX = null;
  let band = null;             // [plot name, px from, px to] while dragging
  const shown = {};            // per plot what the last render drew, for the hook

  function xMax() { return Math.max(1, Shown.lastState()); }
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
    const r = Shown.report, d = Shown.derived;
    const out = { pressure: [], difference: [], energy: [], followed: [] };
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
    const f = followedSpeeds();
    if (f) out.followed = [{ label: '|V| of particle ' + f.particle, colour: th.seriesV, values: f.values, xOffset: 0 }];
    return { lists: out, source: source };
  }

  // The followed particle's speed in every state read so far, extended as
  // more states arrive.
  let follow = null;
  function followedSpeeds() {
    const p = Shown.selected, n = Shown.stateCount();
    if (p == null || n === 0) { follow = null; return null; }
    if (!follow || follow.particle !== p || follow.count > n) follow = { particle: p, count: 0, values: new Float64Array(0) };
    if (follow.count < n) {
      const values = new Float64Array(n);
      values.set(follow.values.subarray(0, follow.count));
      for (let s = follow.count; s < n; s++) values[s] = Analysis.speedOf(Shown.states.state(s), p);
      follow.values = values;
      follow.count = n;
    }
    return follow;
  }
  function followKey() { return Shown.selected == null ? '' : Shown.selected + ':' + Shown.stateCount(); }
  let shownFollow = '';

  function dataChanged() {
    shownFollow = followKey();
    const s = series();
    const empty = {
      pressure: 'pick or drop result.txt or a console report to see the pressures',
      difference: 'pick or drop result.txt or a console report to see the difference',
      energy: 'pick or drop result.txt to see the kinetic energy'
    };
    NAMES.forEach((n) => plots[n].plot.setData(s.lists[n], empty[n]));
    const from = s.source === 'report' ? ' — from ' + (Shown.names.report || 'the report')
      : s.source ? ' — computed from ' + (Shown.names.snapshot || 'result.txt') : '';
    plots.pressure.title.textContent = 'Pressure per step' + from;
    plots.difference.title.textContent = 'Difference per step' + from;
    plots.energy.title.textContent = 'Total kinetic energy per state' + (Shown.derived ? ' — from ' + (Shown.names.snapshot || 'result.txt') : '');
    plots.followed.title.textContent = follow ? 'Speed of particle ' + follow.particle + ' per state (followed)' : '';
    plots.followed.head.hidden = plots.followed.plot.canvas.hidden = !follow;
  }
  function shownNames() { return NAMES.filter((n) => !plots[n].plot.canvas.hidden); }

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
    if (odd.nan) notes.push('○ nan or missing');
    if (notes.length) {
      const item = document.createElement('span');
      item.className = 'item odd';
      item.textContent = notes.join('  ') + ' (marked at the edge)';
      frag.appendChild(item);
    }
    p.legend.textContent = '';
    p.legend.appendChild(frag);
  }

  // Side by side with the views on a wide screen, the plots share the
  // window's height; stacked on a narrow one they stay short.
  function plotHeight(w, count) {
    if (root.innerWidth < 1400) return w < 600 ? 150 : 170;
    return Math.max(120, Math.min(240, Math.floor((root.innerHeight - 250 - 30 * count) / count)));
  }

  // Drawing a plot's lines anew is the costly part of a render (several
  // milliseconds on a long run, more while workers load a file beside it).
  // A whole render in an animation frame (one asked for by loading) leaves
  // that to the frames after it, which draw the plots anew one by one, each
  // frame at least one and more while they fit in FRAME_BUDGET_MS by what
  // they cost the last time; meanwhile a plot keeps its picture. A render
  // the user asked for draws them all at once.
  const FRAME_BUDGET_MS = A.FRAME_BUDGET_MS;
  const cost = {};             // per plot the milliseconds its last drawing anew took
  let putOff = 0;              // whole renders in a row that put some plot off
  const layered = new Set();   // plots whose layer holds steps they do not show yet

  function renderPlots(leftover) {
    const [x0, x1] = windowNow();
    const log = el.logAxis.checked;
    const w = Math.max(260, A.widthFor(el.pressurePlot));
    if (followKey() !== shownFollow) dataChanged();
    const names = shownNames();
    const h = plotHeight(w, names.length);
    const th = A.theme();
    // In a frame of their own at least one is drawn, and so it is after two
    // frames of waiting (whole renders in frame after frame).
    let mustDraw = leftover === true || putOff >= 2;
    let left = false;
    // The plots always show the same steps. New steps (more of a run read, a
    // zoom) are drawn into each plot's layer, one or more a frame as they
    // fit, while every plot keeps its picture; once all layers hold them, all
    // plots show them in one frame.
    const key = x0 + ' ' + x1 + ' ' + xMax() + ' ' + log;
    const moved = names.some((n) => !shown[n] || shown[n].key !== key);
    NAMES.forEach((n) => { if (!names.includes(n)) shown[n] = null; });
    names.forEach((n) => {
      plots[n].plot.resize(w, h);
      plots[n].plot.setWindow(x0, x1, log);
    });
    if (moved) {
      for (const n of names.filter((m) => plots[m].plot.dirty)) {
        const spent = A.frameSpent();
        if (spent !== null && !mustDraw && spent + (cost[n] || 0) > FRAME_BUDGET_MS) break;
        mustDraw = false;
        const started = performance.now();
        plots[n].plot.renderLayer(A.dpr(), th);
        cost[n] = performance.now() - started;
        layered.add(n);
      }
      left = names.some((n) => plots[n].plot.dirty);
    }
    if (!left) names.forEach((n) => {
      const p = plots[n];
      const anew = p.plot.dirty;
      if (anew) {
        const spent = A.frameSpent();
        if (spent !== null && !mustDraw && (leftover !== true || spent + (cost[n] || 0) > FRAME_BUDGET_MS)) { left = true; return; }
        mustDraw = false;
      }
      const started = performance.now();
      A.sizeCanvas(p.plot.canvas, w, h);
      const b = band && band[0] === n ? [band[1], band[2]] : null;
      const mx = p.plot.render(A.dpr(), th, Shown.hasData() ? Shown.s : null, hoverX, b);
      if (anew) cost[n] = performance.now() - started;
      if (anew || layered.has(n)) legendHtml(p);
      layered.delete(n);
      A.describe(p.plot.canvas, plotText(p, x0, x1, log));
      const box = p.plot.plotBox();
      shown[n] = {
        x: mx, left: box.left, right: box.right, top: box.top, bottom: box.bottom, width: w, height: h,
        xMax: xMax(), x0: x0, x1: x1, log: log, key: key,
        range: p.plot.range ? Object.assign({}, p.plot.range) : null,
        odd: Object.assign({}, p.plot.odd),
        series: p.plot.series.map((se) => se.label),
        empty: p.plot.emptyLines.slice(),
        title: p.title.textContent
      };
    });
    putOff = left && leftover !== true ? putOff + 1 : 0;
    if (left) A.later(renderLeft);
    el.windowLabel.textContent = !Shown.hasData() ? '' : win
      ? 'steps ' + fmt(Math.round(x0)) + '–' + fmt(Math.round(x1)) + ' of ' + xMax()
      : 'all ' + xMax() + ' steps';
    el.zoomReset.disabled = !win;
    el.plotsHint.textContent = A.touchInput() ? 'drag: zoom to steps · pinch: zoom · tap: go to state · double-tap: all steps'
      : 'drag: zoom to steps · wheel: zoom · click: go to state · double-click: all steps';
  }
  function renderLeft() { renderPlots(true); }

  // A plot in words: its title and lines, the steps and values in sight,
  // and each line's value at the state shown.
  function plotText(p, x0, x1, log) {
    const pl = p.plot;
    const head = p.title.textContent + (pl.series.length ? ': ' + pl.series.map((se) => se.label).join(' and ') : '');
    if (!pl.range) return head + '. ' + (pl.emptyLines.join(' ') || 'nothing to draw');
    let text = head + '. ' + pl.xLabel + 's ' + fmt(Math.round(x0)) + ' to ' + fmt(Math.round(x1)) + (log ? ' on a log scale' : '') +
      ', values from ' + fmt(pl.range.lo) + ' to ' + fmt(pl.range.hi);
    const s = Shown.s;
    if (Shown.hasData() && s >= x0 && s <= x1) {
      const at = pl.series.map((se) => {
        const v = se.values[s - se.xOffset];
        return se.label.split(/[ ,]/)[0] + ' = ' + (v === undefined ? 'none' : fmt(v));
      });
      text += '. At ' + pl.xLabel + ' ' + s + ': ' + at.join(', ');
    }
    return text;
  }
  renderPlots.themeChanged = () => {
    dataChanged();
    NAMES.forEach((n) => plots[n].plot.invalidate());
  };

  function readout(x) {
    const parts = [];
    const r = Shown.report, d = Shown.derived;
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
    else if (Shown.states) parts.push('result.txt has no state ' + x);
    return parts.join('\n');
  }

  // Zooms the window by k about the place u (0 to 1) across the plot, in
  // the axis's own units.
  function zoomAbout(u, k) {
    const [x0, x1] = windowNow();
    const log = el.logAxis.checked;
    const L = log ? (x) => Math.log10(x + 1) : (x) => x;
    const Linv = log ? (l) => Math.pow(10, l) - 1 : (l) => l;
    const l0 = L(x0), l1 = L(x1), lc = l0 + u * (l1 - l0);
    setWindow(Math.round(Linv(lc - (lc - l0) * k)), Math.round(Linv(lc + (l1 - lc) * k)));
  }

  function attach(n) {
    const p = plots[n];
    const c = p.plot.canvas;
    const touches = new Map();
    let drag = null, pinch = null;
    let clickFrom = null;     // the state shown before a click, which a double-click restores
    let lastUp = null;        // when the last click ended: none before the first
    const localX = (ev) => ev.clientX - c.getBoundingClientRect().left;
    const stepAt = (px) => Math.max(0, Math.min(Shown.lastState(), Math.round(p.plot.pxToX(px))));
    const placeOf = (px) => Math.max(0, Math.min(1, p.plot.unit(p.plot.pxToX(px))));
    const spread = () => { const xs = Array.from(touches.values()); return { mid: (xs[0] + xs[1]) / 2, d: Math.max(8, Math.abs(xs[0] - xs[1])) }; };
    c.addEventListener('pointerdown', (ev) => {
      if (ev.button !== 0 || !Shown.hasData()) return;
      touches.set(ev.pointerId, localX(ev));
      c.setPointerCapture && c.setPointerCapture(ev.pointerId);
      if (touches.size === 2) { drag = null; band = null; pinch = spread(); return; }
      // The events' own times, not the time they are handled: a page busy drawing the
      // first click's state must not make the second click of a double-click look late.
      if (lastUp === null || ev.timeStamp - lastUp > 500) clickFrom = Shown.s;
      drag = { from: localX(ev) };
    });
    c.addEventListener('pointermove', (ev) => {
      if (!Shown.hasData()) return;
      const px = localX(ev);
      if (touches.has(ev.pointerId)) touches.set(ev.pointerId, px);
      if (pinch && touches.size >= 2) {
        const now = spread();
        zoomAbout(placeOf(now.mid), pinch.d / now.d);
        pinch = now;
        return;
      }
      if (drag && Math.abs(px - drag.from) >= 3) {
        band = [n, drag.from, px];
        root.GasViews.showTooltip('', ev);
      }
      hoverX = stepAt(px);
      el.plotReadout.textContent = readout(hoverX);
      if (!band && ev.pointerType !== 'touch') root.GasViews.showTooltip(el.plotReadout.textContent, ev);
      // Only the plots change while the mouse moves over them.
      A.flush();
      renderPlots();
    });
    const end = (ev, cancelled) => {
      touches.delete(ev.pointerId);
      if (pinch) { if (touches.size < 2) pinch = null; drag = null; return; }
      const was = drag;
      drag = null;
      if (!was) return;
      const px = localX(ev);
      if (band) {
        band = null;
        if (cancelled) { renderPlots(); return; }
        const b = p.plot.plotBox();
        const a = Math.max(b.left, Math.min(was.from, px)), z = Math.min(b.right, Math.max(was.from, px));
        setWindow(Math.floor(p.plot.pxToX(a)), Math.ceil(p.plot.pxToX(z)));
      } else if (!cancelled) {
        lastUp = ev.timeStamp;
        Shown.goTo(stepAt(px));
      }
    };
    c.addEventListener('pointerup', (ev) => end(ev, false));
    c.addEventListener('pointercancel', (ev) => end(ev, true));
    c.addEventListener('pointerleave', (ev) => {
      if (drag || ev.pointerType === 'touch') return;
      hoverX = null;
      root.GasViews.showTooltip('', {});
      A.flush();
      renderPlots();
    });
    // A double-click shows every step and leaves the state shown as it was
    // before its first click.
    c.addEventListener('dblclick', () => {
      if (clickFrom != null) Shown.moveTo(clickFrom);
      setWindow(0, xMax());
    });
    c.addEventListener('wheel', (ev) => {
      if (!Shown.hasData()) return;
      ev.preventDefault();
      zoomAbout(placeOf(localX(ev)), Math.exp(Math.max(-300, Math.min(300, A.wheelPixels(ev))) * 0.002));
    }, { passive: false });
  }
  NAMES.forEach(attach);

  // The keyboard on a focused plot: ← → step through the states (the time
  // bar's keys), + and − zoom the steps about the state shown, [ and ] pan
  // by a quarter of the steps shown, 0 shows every step; the readout below
  // reads the state shown.
  function keyOnPlot(ev) {
    if (!Shown.hasData() || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    const [x0, x1] = windowNow();
    const here = () => Math.max(0, Math.min(1, (Shown.s - x0) / Math.max(1, x1 - x0)));
    const shift = (d) => { const q = Math.max(-x0, Math.min(xMax() - x1, Math.max(1, Math.round((x1 - x0) / 4)) * d)); setWindow(x0 + q, x1 + q); };
    const act = {
      '+': () => zoomAbout(here(), 0.8), '=': () => zoomAbout(here(), 0.8), '-': () => zoomAbout(here(), 1.25),
      '[': () => shift(-1), ']': () => shift(1), '0': () => setWindow(0, xMax()),
    }[ev.key];
    if (act) { ev.preventDefault(); act(); }
    // After the time bar has moved the state (its listener runs on the document, later).
    setTimeout(() => { el.plotReadout.textContent = readout(Shown.s); }, 0);
  }
  NAMES.forEach((n) => {
    const c = plots[n].plot.canvas;
    c.tabIndex = 0;
    c.addEventListener('keydown', keyOnPlot);
  });

  el.zoom100.addEventListener('click', () => setWindow(0, 100));
  el.zoomReset.addEventListener('click', () => setWindow(0, xMax()));
  el.logAxis.addEventListener('change', () => A.render());

  root.GasPlots = {
    render: renderPlots,
    dataChanged: dataChanged,
    snapshot: () => {
      const out = {};
      NAMES.forEach((n) => { out[n] = shown[n] ? Object.assign({}, shown[n]) : null; });
      return out;
    },
    plots: () => (A.flush(), shownNames()).map((n) => ({ canvas: plots[n].plot.canvas, title: plots[n].title.textContent, series: plots[n].plot.series }))
  };
  dataChanged();
})(window);
