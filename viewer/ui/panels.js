//# allFunctionsCalledOnLoad
// The state shown at a glance and in detail: the gauges (F, p, D, kT, E,
// particles outside), where the step's measured pressure comes from (the
// impulse per wall band), the distribution of speeds beside the
// Maxwell–Boltzmann curve of the state's kinetic temperature; and the
// names of the loaded files and the list of messages, kept short.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'gauges', 'snapshot-name', 'report-name', 'bands-title', 'bands', 'bands-note',
    'speeds-title', 'histogram', 'speeds-note', 'hist-fixed'
  ]);
  const fmt = A.fmt;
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
    const step = Math.max(1, Shown.s);
    if (!Shown.states || step - 1 >= Shown.stateCount() || Shown.isHole(step - 1)) {
      el.bandsTitle.textContent = 'Wall impulse per band';
      // The bands with no numbers: the table keeps its size for the state to come.
      Analysis.BANDS.concat(['sum']).forEach((label, b) => {
        const tr = document.createElement('tr');
        cell(tr, label, 'label');
        for (let k = 0; k < 4; k++) cell(tr, '—', 'num');
        cell(tr, '', 'bar-cell');
        (b < Analysis.BANDS.length ? body : foot).appendChild(tr);
      });
      el.bandsNote.textContent = !Shown.states ? 'Pick or drop result.txt to see where the measured pressure comes from.'
        : (Shown.isHole(step - 1) ? 'State ' + (step - 1) + ' was in a damaged block (skipped); step ' + step + ' starts from it.'
          : 'result.txt has no state ' + (step - 1) + ', which step ' + step + ' starts from.');
      return;
    }
    const wb = Analysis.wallBands(Shown.states.state(step - 1));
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
    if (Shown.report && step <= Shown.report.stepCount) note += ' The report\'s F of step ' + step + ': ' + fmt(Shown.report.measured[step - 1]) + '.';
    el.bandsNote.textContent = note;
    bandsShown = {
      step: step,
      rows: wb.bands.map((b) => Object.assign({}, b)),
      impulse: wb.impulse, pressure: wb.pressure,
      shown: Array.from(el.bands.querySelectorAll('tbody tr, tfoot tr')).map((r) => Array.from(r.cells).map((c) => c.textContent))
    };
  }

  function runMaxSpeed(speeds) {
    const source = Shown.snap || Shown.states;
    let top = source && A.isFiniteNumber(source.maxSpeed) ? source.maxSpeed : 0;
    speeds.forEach((v) => { if (A.isFiniteNumber(v) && v > top) top = v; });
    return top > 0 ? top : 1;
  }

  function renderHistogram() {
    const w = Math.max(240, Math.min(560, A.widthFor(el.histogram)));
    // Lower on a wide screen, where the panels share the window's height with the views.
    const h = root.innerWidth >= 1400 ? 140 : 170;
    const ctx = A.sizeCanvas(el.histogram, w, h);
    const st = Shown.currentState();
    histShown = null;
    if (!st) {
      ctx.clearRect(0, 0, w, h);
      el.speedsTitle.textContent = 'Speeds';
      el.speedsNote.textContent = !Shown.states ? 'Pick or drop result.txt to see the speeds.'
        : Shown.isHole(Shown.s) ? 'State ' + Shown.s + ' was in a damaged block (skipped).' : 'result.txt has no state ' + Shown.s + '.';
      A.describe(el.histogram, 'histogram of the speeds: ' + el.speedsNote.textContent);
      return;
    }
    const speeds = Analysis.speeds(st);
    const fixed = el.histFixed.checked;
    const hist = Analysis.histogram(speeds, BINS, fixed ? runMaxSpeed(speeds) : undefined);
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
    const drawnHist = Draw.drawHistogram(ctx, w, h, hist, curve, A.theme(), fixed ? { yMax: A.PARTICLES } : null);
    el.speedsTitle.textContent = 'Speeds of state ' + Shown.s;
    A.describe(el.histogram, 'histogram of the speeds of state ' + Shown.s + ': ' + BINS + ' bins from ' + fmt(hist.edges[0]) + ' to ' +
      fmt(hist.edges[BINS]) + ' holding ' + Array.from(hist.counts).join(', ') + ' particles' +
      (curve.length ? '; the curve is the Maxwell–Boltzmann distribution of kT = ' + fmt(kT) : ''));
    el.speedsNote.textContent = 'kT = 2E / 3N = ' + fmt(kT) + ' (N = 100, m = 0.01). ' +
      A.plural(hist.finite, 'finite speed') + ' in ' + BINS + ' bins' +
      (fixed ? ' from 0 to ' + fmt(hist.edges[BINS]) + ', the fastest of the whole run' : '') +
      (hist.notFinite ? ', ' + hist.notFinite + ' not finite (left out)' : '') +
      '; the curve is the Maxwell–Boltzmann distribution of that kT, scaled to the finite speeds.';
    histShown = {
      counts: Array.from(hist.counts), edges: Array.from(hist.edges), finite: hist.finite, notFinite: hist.notFinite,
      kT: kT, curvePoints: curve.length, bars: drawnHist.bars.map((b) => Object.assign({}, b)), note: el.speedsNote.textContent,
      fixed: fixed, yMax: drawnHist.yMax
    };
  }

  // The step's F, p and D (the report's when there is one), and the
  // state's kT, E and particles outside. Each meter shows the value's place
  // between 0 and the largest magnitude of the run, on a log scale
  // (log(1 + |v|)), since a run's values span many orders. The gauges and
  // their names are in the page from the start (data-key), so that they
  // hold their place before the first render.
  const GAUGES = [
    { key: 'F', colour: 'seriesF', step: true },
    { key: 'p', colour: 'seriesP', step: true },
    { key: 'D', colour: 'seriesD', step: true },
    { key: 'kT', colour: 'seriesE' },
    { key: 'E', colour: 'seriesE' },
    { key: 'outside', colour: 'marker' }
  ].map((g) => {
    const div = el.gauges.querySelector('[data-key="' + g.key + '"]');
    return Object.assign(g, { div: div, name: div.querySelector('.name').textContent, value: div.querySelector('.value'), bar: div.querySelector('.meter div') });
  });
  let gaugesShown = null;

  function maxAbs(a) {
    let m = 0;
    for (let i = 0; i < a.length; i++) { const v = Math.abs(a[i]); if (v > m && v < Infinity) m = v; }
    return m;
  }

  // F, p and D of step s from states s − 1 and s, as the figures of a run
  // have them; null where either state is not there.
  function ownStep(s) {
    const run = Shown.states;
    if (!run || s < 1 || s >= Shown.stateCount() || Shown.isHole(s) || Shown.isHole(s - 1)) return null;
    const F = Analysis.wallBands(run.state(s - 1)).pressure;
    const p = Analysis.kineticPressure(run.state(s));
    return { F: F, p: p, D: F - p };
  }

  function gaugeValues() {
    const r = Shown.report, d = Shown.derived, s = Shown.s;
    const step = s >= 1 ? s - 1 : -1;
    const fromReport = r && step >= 0 && step < r.stepCount;
    const fromSnap = d && step >= 0 && step < d.stepCount;
    const series = { F: r ? r.measured : d ? d.F : null, p: r ? r.kinetic : d ? d.p : null, D: r ? r.difference : d ? d.D : null };
    const out = {};
    // From the snapshot, a step is missing where it starts from or ends in a skipped block.
    const stepMissing = !fromReport && fromSnap && (Shown.isHole(s) || Shown.isHole(s - 1));
    // A followed run's states can come faster than their figures are worked
    // out: a step shown before its figures gives its own, from its two states,
    // by the same sums.
    const own = !fromReport && !fromSnap && step >= 0 ? ownStep(s) : null;
    ['F', 'p', 'D'].forEach((k) => {
      const v = fromReport ? series[k][step] : fromSnap ? d[k][step] : own ? own[k] : null;
      const m = series[k] ? maxAbs(series[k]) : 0;
      out[k] = { value: v, missing: stepMissing, max: own && Math.abs(own[k]) < Infinity ? Math.max(m, Math.abs(own[k])) : m };
    });
    // So does a state shown before its figures, as the views do.
    const hasState = d && s < d.E.length;
    const st = hasState ? null : Shown.currentState();
    const missing = Shown.isHole(s);
    const E = hasState ? d.E[s] : st ? Analysis.energy(st) : null;
    const eMax = Math.max(d ? maxAbs(d.E) : 0, E != null && Math.abs(E) < Infinity ? Math.abs(E) : 0);
    out.E = { value: E, missing: missing, max: eMax };
    out.kT = { value: E == null ? null : 2 * E / (3 * A.PARTICLES), missing: missing, max: 2 * eMax / (3 * A.PARTICLES) };
    out.outside = { value: hasState ? d.outside[s] : st ? Analysis.outsideCount(st).outside : null, missing: missing, max: A.PARTICLES };
    return out;
  }

  function renderGauges() {
    const th = A.theme();
    const values = gaugeValues();
    gaugesShown = {};
    GAUGES.forEach((g) => {
      const v = values[g.key];
      const text = v.value == null ? '—' : v.missing ? 'missing' : g.key === 'outside' ? String(v.value) : fmt(v.value);
      const share = v.value == null || !(v.max > 0) ? 0
        : g.key === 'outside' ? v.value / v.max : Math.log10(1 + Math.abs(v.value)) / Math.log10(1 + v.max);
      g.value.textContent = text;
      g.value.style.setProperty('--chars', String(text.length));
      g.div.title = g.name + (g.step ? ' of step ' + Shown.s + (Shown.s === 0 ? ' (none: the initial state)' : '') : ' of state ' + Shown.s) +
        (Shown.report && g.step ? ', from the report' : '');
      g.bar.style.width = (100 * Math.max(0, Math.min(1, share || 0))).toFixed(1) + '%';
      g.bar.style.background = th[g.colour];
      gaugesShown[g.key] = text;
    });
  }

  function renderFileNames() {
    [[el.snapshotName, Shown.names.snapshot], [el.reportName, Shown.names.report]].forEach(([node, name]) => {
      node.textContent = name || 'none loaded';
      node.title = name || '';
      node.classList.toggle('none', !name);
    });
  }

  el.histFixed.addEventListener('change', () => A.render());

  root.GasPanels = {
    render: () => { renderGauges(); renderFileNames(); renderBands(); renderHistogram(); },
    snapshot: () => ({
      bands: bandsShown ? structuredClone(bandsShown) : null,
      histogram: histShown ? structuredClone(histShown) : null,
      gauges: gaugesShown ? Object.assign({}, gaugesShown) : null
    })
  };
})(window);
