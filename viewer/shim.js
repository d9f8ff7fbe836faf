// Stand-in for load.js and analysis.js until they land; removed then.
(function (root) {
  'use strict';
  const P = root.GasParse;
  if (!root.GasLoad) {
    root.GasLoad = {
      kindOf(first) { return /^\s*Enter number of steps/.test(first) || first.trim().split(/\s+/).length === 2 ? 'report' : 'snapshot'; },
      load(file, kind, opts) {
        let cancelled = false;
        const parser = kind === 'snapshot' ? P.createSnapshotParser({ resume: true }) : P.createReportParser();
        const started = performance.now();
        const promise = (async () => {
          const reader = file.stream().getReader();
          const dec = new TextDecoder();
          let bytes = 0, last = performance.now();
          for (;;) {
            const c = await reader.read();
            if (cancelled) { reader.cancel(); throw new Error('cancelled'); }
            if (c.done) break;
            bytes += c.value.byteLength;
            parser.push(dec.decode(c.value, { stream: true }));
            if (performance.now() - last > 50) {
              if (opts && opts.onProgress) opts.onProgress({ fraction: bytes / (file.size || 1), parser });
              await new Promise((r) => setTimeout(r, 0));
              last = performance.now();
            }
          }
          parser.push(dec.decode());
          const r = parser.finish();
          r.seconds = (performance.now() - started) / 1000;
          r.damaged = r.damaged || [];
          return r;
        })();
        return { promise, cancel() { cancelled = true; } };
      },
    };
  }
  if (!root.GasAnalysis) {
    const M = P.MASS, N = P.PARTICLES;
    const BANDS = ['x < 3', 'y < 3', 'z < 3', '100 − x < 3', '10 − y < 3', '10 − z < 3'];
    const energy = (v) => { let e = 0; for (let p = 0; p < N; p++) { const k = 6 * p; e += ((v[k + 3] * v[k + 3] + v[k + 4] * v[k + 4]) + v[k + 5] * v[k + 5]) * (M / 2); } return e; };
    const kineticPressure = (v) => energy(v) * 16.62 / 249310.8;
    const isOut = (x, y, z) => x < 0 || x > 100 || y < 0 || y > 10 || z < 0 || z > 10;
    function wallBands(v) {
      const bands = BANDS.map((label) => ({ label, count: 0, impulse: 0, outsideCount: 0, outsideImpulse: 0 }));
      let impulse = 0;
      for (let p = 0; p < N; p++) {
        const k = 6 * p, x = v[k], y = v[k + 1], z = v[k + 2];
        const b = x < 3 ? 0 : y < 3 ? 1 : z < 3 ? 2 : 100 - x < 3 ? 3 : 10 - y < 3 ? 4 : 10 - z < 3 ? 5 : -1;
        if (b < 0) continue;
        const j = Math.sqrt((v[k + 3] * v[k + 3] + v[k + 4] * v[k + 4]) + v[k + 5] * v[k + 5]) * (M + M);
        bands[b].count++; bands[b].impulse += j; impulse += j;
        if (isOut(x, y, z)) { bands[b].outsideCount++; bands[b].outsideImpulse += j; }
      }
      return { bands, impulse, pressure: impulse * 10 / (1 * 4200) };
    }
    function outsideCount(v) {
      let outside = 0, notFinite = 0;
      for (let p = 0; p < N; p++) { const x = v[6 * p], y = v[6 * p + 1], z = v[6 * p + 2]; if (!(Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z))) notFinite++; else if (isOut(x, y, z)) outside++; }
      return { outside, notFinite };
    }
    function derive(run) {
      const n = run.stateCount, steps = Math.max(0, n - 1);
      const F = new Float64Array(steps), p = new Float64Array(steps), D = new Float64Array(steps), E = new Float64Array(n), outside = new Float64Array(n);
      for (let s = 0; s < n; s++) { const v = run.state(s); E[s] = energy(v); outside[s] = outsideCount(v).outside; if (s > 0) { p[s - 1] = kineticPressure(v); } if (s < steps) F[s] = wallBands(v).pressure; }
      for (let s = 0; s < steps; s++) D[s] = F[s] - p[s];
      return { stepCount: steps, F, p, D, E, outside };
    }
    function compareWithReport(d, r) {
      if (d.stepCount !== r.stepCount) return { sameRun: false, message: `the report has ${r.stepCount} steps, result.txt ${d.stepCount}: they do not belong to the same run`, step: -1 };
      for (let s = 0; s < d.stepCount; s++) {
        for (const [a, b] of [[d.F[s], r.measured[s]], [d.p[s], r.kinetic[s]]]) {
          if (Number.isFinite(a) && Math.abs(a - b) > 2e-5 * Math.abs(b) + 1e-300) return { sameRun: false, message: `step ${s + 1}: the report and result.txt do not belong to the same run`, step: s + 1 };
        }
      }
      return { sameRun: true, message: 'the report and result.txt belong to the same run', step: -1 };
    }
    const speeds = (v) => { const o = new Float64Array(N); for (let p = 0; p < N; p++) { const k = 6 * p; o[p] = Math.sqrt((v[k + 3] * v[k + 3] + v[k + 4] * v[k + 4]) + v[k + 5] * v[k + 5]); } return o; };
    function histogram(sp, bins) {
      const fin = Array.from(sp).filter(Number.isFinite);
      const max = fin.length ? Math.max(...fin) : 1;
      const edges = []; for (let i = 0; i <= bins; i++) edges.push(max * i / bins);
      const counts = new Array(bins).fill(0);
      for (const s of fin) counts[Math.min(bins - 1, Math.floor(s / (max || 1) * bins))]++;
      return { edges, counts, finite: fin.length, notFinite: sp.length - fin.length, max };
    }
    const temperature = (v) => 2 * energy(v) / (3 * N);
    const maxwellBoltzmann = (v, kT, m) => 4 * Math.PI * Math.pow(m / (2 * Math.PI * kT), 1.5) * v * v * Math.exp(-m * v * v / (2 * kT));
    function robustMax(sp) { const f = Array.from(sp).filter(Number.isFinite).sort((a, b) => a - b); return f.length ? f[Math.min(f.length - 1, Math.floor(0.95 * (f.length - 1)))] : 0; }
    root.GasAnalysis = { MASS: M, WALL_AREA: 4200, TIME_STEP: 1, KINETIC_SCALE: 16.62, KINETIC_DIVISOR: 249310.8, BANDS, energy, kineticPressure, wallBands, outsideCount, derive, compareWithReport, speeds, histogram, temperature, maxwellBoltzmann, robustMax };
  }
})(window);
