// The analysis of the state shown: where the step's measured pressure
// comes from (the impulse per wall band) and the distribution of speeds
// beside the Maxwell–Boltzmann curve of the state's kinetic temperature.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app, fmt = A.fmt;
  const Draw = root.GasDraw, Analysis = root.GasAnalysis;
  const BINS = 20;
  const CURVE_POINTS = 120;

  let bandsShown = null;
  let histShown = null;

  function cell(tr, text, cls) {
    const td = document.createElement('td');
    td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
    return td;
  }

  function renderBands() {
    const body = el.bands.tBodies[0], foot = el.bands.tFoot;
    body.textContent = '';
    foot.textContent = '';
    bandsShown = null;
    // State s is the result of step s, whose F comes from the state before
    // it; the initial state shows the step it leads into.
    const step = Math.max(1, app.s);
    if (!app.run || step - 1 >= A.stateCount()) {
      el.bandsTitle.textContent = 'Wall impulse per band';
      el.bandsNote.textContent = app.run ? 'result.txt has no state ' + (step - 1) + ', which step ' + step + ' starts from.'
        : 'Pick or drop result.txt to see where the measured pressure comes from.';
      return;
    }
    const wb = Analysis.wallBands(app.run.state(step - 1));
    el.bandsTitle.textContent = 'Wall impulse per band in step ' + step + ' (from state ' + (step - 1) + ')';
    let count = 0, outCount = 0, outImpulse = 0;
    wb.bands.forEach((b) => {
      const tr = document.createElement('tr');
      cell(tr, b.label, 'label');
      cell(tr, String(b.count), 'num');
      cell(tr, fmt(b.impulse), 'num');
      cell(tr, String(b.outsideCount), 'num');
      cell(tr, fmt(b.outsideImpulse), 'num');
      const bar = cell(tr, '', 'bar-cell');
      const share = wb.impulse > 0 && A.isFiniteNumber(b.impulse) ? b.impulse / wb.impulse : 0;
      const div = document.createElement('div');
      div.className = 'bar';
      div.style.width = (100 * Math.max(0, Math.min(1, share))).toFixed(1) + '%';
      const inner = document.createElement('div');
      inner.className = 'bar-outside';
      inner.style.width = b.impulse > 0 ? (100 * b.outsideImpulse / b.impulse).toFixed(1) + '%' : '0';
      div.appendChild(inner);
      bar.appendChild(div);
      body.appendChild(tr);
      count += b.count; outCount += b.outsideCount; outImpulse += b.outsideImpulse;
    });
    const tr = document.createElement('tr');
    cell(tr, 'sum', 'label');
    cell(tr, String(count), 'num');
    cell(tr, fmt(wb.impulse), 'num');
    cell(tr, String(outCount), 'num');
    cell(tr, fmt(outImpulse), 'num');
    cell(tr, '', 'bar-cell');
    foot.appendChild(tr);
    let note = 'F = ' + fmt(wb.impulse) + ' × 10 / (1 × 4200) = ' + fmt(wb.pressure) +
      '. A particle counts in the first band it is in (strict tests, in this order), with impulse 2m × its speed; ' +
      (100 - count) + ' are in no band.';
    if (app.report && step <= app.report.stepCount) note += ' The report\'s F of step ' + step + ': ' + fmt(app.report.measured[step - 1]) + '.';
    el.bandsNote.textContent = note;
    bandsShown = {
      step: step,
      rows: wb.bands.map((b) => Object.assign({}, b)),
      impulse: wb.impulse, pressure: wb.pressure,
      shown: Array.from(el.bands.querySelectorAll('tbody tr, tfoot tr')).map((r) => Array.from(r.cells).map((c) => c.textContent))
    };
  }

  function renderHistogram() {
    const w = Math.max(240, Math.min(560, A.widthFor(el.histogram)));
    const h = 170;
    const ctx = A.sizeCanvas(el.histogram, w, h);
    const st = A.currentState();
    histShown = null;
    if (!st) {
      ctx.clearRect(0, 0, w, h);
      el.speedsTitle.textContent = 'Speeds';
      el.speedsNote.textContent = app.run ? 'result.txt has no state ' + app.s + '.' : 'Pick or drop result.txt to see the speeds.';
      return;
    }
    const speeds = Analysis.speeds(st);
    const hist = Analysis.histogram(speeds, BINS);
    const kT = Analysis.temperature(st);
    const curve = [];
    const lo = hist.edges[0], hi = hist.edges[hist.edges.length - 1];
    const width = (hi - lo) / (hist.edges.length - 1);
    if (kT > 0 && A.isFiniteNumber(kT) && hi > lo) {
      for (let i = 0; i <= CURVE_POINTS; i++) {
        const v = lo + (hi - lo) * i / CURVE_POINTS;
        // Expected particles per bin: the density times the bin width and the count.
        const y = hist.finite * width * Analysis.maxwellBoltzmann(v, kT, Analysis.MASS);
        if (A.isFiniteNumber(y)) curve.push({ x: v, y: y });
      }
    }
    const drawnHist = Draw.drawHistogram(ctx, w, h, hist, curve, A.theme());
    el.speedsTitle.textContent = 'Speeds of state ' + app.s;
    el.speedsNote.textContent = 'kT = 2E / 3N = ' + fmt(kT) + ' (N = 100, m = 0.01). ' +
      A.plural(hist.finite, 'finite speed') + ' in ' + BINS + ' bins' +
      (hist.notFinite ? ', ' + hist.notFinite + ' not finite (left out)' : '') +
      '; the curve is the Maxwell–Boltzmann distribution of that kT, scaled to the finite speeds.';
    histShown = {
      counts: Array.from(hist.counts), edges: Array.from(hist.edges), finite: hist.finite, notFinite: hist.notFinite,
      kT: kT, curvePoints: curve.length, bars: drawnHist.bars.map((b) => Object.assign({}, b)), note: el.speedsNote.textContent
    };
  }

  A.onRender(() => { renderBands(); renderHistogram(); });

  root.GasPanels = {
    snapshot: () => ({
      bands: bandsShown ? structuredClone(bandsShown) : null,
      histogram: histShown ? structuredClone(histShown) : null
    })
  };
})(window);
