// The pressures, wall bands and speed statistics recomputed from the snapshot
// alone, checked against the real program's report and hand-made states.
'use strict';
const assert = require('node:assert/strict');
const { fixture, loadScripts, readStates } = require('./lib.js');

const { GasParse, GasAnalysis: A } = loadScripts('lib/parse.js', 'lib/analysis.js');

const run = GasParse.parseSnapshotText(fixture('run500/result.txt'));
const report = GasParse.parseReportText(fixture('run500/report.txt'));
const plain = readStates(fixture('run500/result.txt'));

// A state of 100 particles resting at the centre of the box, in no band.
function restingState() {
  const v = new Float64Array(GasParse.PARTICLES * GasParse.FIELDS);
  for (let p = 0; p < GasParse.PARTICLES; p++) v.set([50, 5, 5, 0, 0, 0], p * GasParse.FIELDS);
  return v;
}
function withParticle(p, q) {
  const v = restingState();
  v.set(q, p * GasParse.FIELDS);
  return v;
}
function reportText(F, p) {
  let t = 'Enter number of steps\n';
  for (let s = 0; s < F.length; s++) t += `${F[s]} ${p[s]}\n ${F[s] - p[s]}\n`;
  return t + 'Hello world!\n';
}
// One unit in the sixth significant digit of v.
const unit = (v) => 10 ** (Math.floor(Math.log10(Math.abs(v))) - 5);

const tests = [
  {
    name: 'real run: F and p from the snapshot alone equal the report\'s to six-digit rounding at every step',
    fn() {
      const d = A.derive(run);
      assert.equal(d.stepCount, 500);
      assert.equal(d.stepCount, report.stepCount);
      const verdict = A.compareWithReport(d, report);
      assert.equal(verdict.sameRun, true, verdict.message);
      assert.equal(verdict.step, -1);
      // Independently of the tolerance used above: the recomputed value written
      // with six digits is at most one unit of the last digit from the report's.
      let nonzero = 0;
      for (let s = 0; s < d.stepCount; s++) {
        for (const [mine, theirs, what] of [[d.F[s], report.measured[s], 'F'], [d.p[s], report.kinetic[s], 'p']]) {
          if (theirs === 0) { assert.equal(mine, 0, `${what} of step ${s + 1}`); continue; }
          nonzero++;
          const written = Number(mine.toPrecision(6));
          assert.ok(Math.abs(written - theirs) <= unit(theirs) * 1.0001, `${what} of step ${s + 1}: ${written} vs ${theirs}`);
        }
        assert.equal(d.D[s], d.F[s] - d.p[s]);
      }
      assert.ok(nonzero > 900, 'the run has wall impulses and energy to compare');
      // Energy and particles outside the box, counted the plain way.
      for (let s = 0; s < plain.length; s++) {
        const e = plain[s].reduce((acc, q) => acc + ((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]) * (0.01 / 2), 0);
        assert.equal(d.E[s], e, `energy of state ${s}`);
        const out = plain[s].filter((q) => !(q[0] >= 0 && q[0] <= 100 && q[1] >= 0 && q[1] <= 10 && q[2] >= 0 && q[2] <= 10)).length;
        assert.equal(d.outside[s], out, `outside in state ${s}`);
      }
    },
  },
  {
    name: 'wall bands: a particle counts in the first band whose strict test holds, outside ones apart',
    fn() {
      const V = [1, 2, 2];   // speed 3, impulse 3 × (m + m) = 0.06
      const cases = [
        // position, band index (-1: none), outside the box
        [[2.9, 5, 5], 0, false], [[3, 5, 5], -1, false], [[97, 5, 5], -1, false], [[97.0001, 5, 5], 3, false],
        [[1, 1, 5], 0, false], [[50, 2.5, 1], 1, false], [[50, 5, 2.999], 2, false], [[50, 7.5, 5], 4, false],
        [[50, 5, 7.01], 5, false], [[50, 7, 7], -1, false], [[-50, 5, 5], 0, true], [[150, 5, 5], 3, true],
        [[50, -1e6, 12], 1, true], [[50, 5, 10.5], 5, true], [[NaN, 5, 5], -1, false], [[Infinity, 5, 5], 3, true],
        [[-Infinity, NaN, 5], 0, true],
      ];
      for (const [pos, band, outside] of cases) {
        const w = A.wallBands(withParticle(37, [...pos, ...V]));
        const what = `particle at ${pos}`;
        assert.deepEqual(w.bands.map((b) => b.label), A.BANDS);
        w.bands.forEach((b, i) => {
          assert.equal(b.count, i === band ? 1 : 0, `${what}: count of band ${b.label}`);
          assert.equal(b.outsideCount, i === band && outside ? 1 : 0, `${what}: outside in ${b.label}`);
          assert.ok(Math.abs(b.impulse - (i === band ? 0.06 : 0)) < 1e-15, `${what}: impulse of ${b.label}`);
          assert.equal(b.outsideImpulse, i === band && outside ? b.impulse : 0, `${what}: outside impulse of ${b.label}`);
        });
        assert.equal(w.pressure, w.impulse * 10 / 4200);
      }
      // A speed that is not finite is carried, not dropped.
      assert.equal(A.wallBands(withParticle(0, [1, 5, 5, Infinity, 0, 0])).pressure, Infinity);
      assert.ok(Number.isNaN(A.wallBands(withParticle(0, [1, 5, 5, NaN, 0, 0])).bands[0].impulse));
    },
  },
  {
    name: 'wall bands of every real state sum to the step\'s recomputed F',
    fn() {
      const d = A.derive(run);
      for (let s = 0; s < d.stepCount; s++) {
        const w = A.wallBands(run.state(s));
        const sum = w.bands.reduce((acc, b) => acc + b.impulse, 0);
        assert.ok(Math.abs(sum * 10 / 4200 - d.F[s]) <= 1e-12 * d.F[s], `step ${s + 1}: ${sum * 10 / 4200} vs ${d.F[s]}`);
        assert.ok(Math.abs(w.pressure - d.F[s]) <= 1e-12 * d.F[s], `step ${s + 1}`);
        const inBand = plain[s].filter((q) => q[0] < 3 || q[1] < 3 || q[2] < 3 || q[0] > 97 || q[1] > 7 || q[2] > 7).length;
        assert.equal(w.bands.reduce((acc, b) => acc + b.count, 0), inBand, `particles in a band before step ${s + 1}`);
        for (const b of w.bands) assert.ok(b.outsideCount <= b.count && b.outsideImpulse <= b.impulse, `step ${s + 1} ${b.label}`);
      }
    },
  },
  {
    name: 'histogram: every finite speed counted once, in the bin that holds it',
    fn() {
      const odd = GasParse.parseSnapshotText(fixture('odd-values.txt'));
      const states = [run.state(0), run.state(1), run.state(5), run.state(500), odd.state(1), restingState()];
      for (const values of states) {
        const sp = A.speeds(values);
        for (let p = 0; p < 100; p++) {
          const q = values.subarray(p * 6, p * 6 + 6);
          assert.ok(Object.is(sp[p], Math.sqrt((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5])), `speed of particle ${p}`);
        }
        const finite = Array.from(sp).filter(Number.isFinite);
        for (const bins of [1, 7, 30]) {
          const h = A.histogram(sp, bins);
          assert.equal(h.counts.length, bins);
          assert.equal(h.edges.length, bins + 1);
          assert.equal(h.finite, finite.length);
          assert.equal(h.notFinite, 100 - finite.length);
          assert.equal(h.counts.reduce((a, b) => a + b, 0), finite.length);
          assert.equal(h.max, Math.max(0, ...finite));
          const expected = new Array(bins).fill(0);
          for (const v of finite) {
            let b = h.edges.findIndex((e, i) => i < bins && v >= e && (v < h.edges[i + 1] || i === bins - 1));
            expected[b]++;
          }
          assert.deepEqual(Array.from(h.counts), expected);
        }
      }
      assert.equal(A.histogram(A.speeds(odd.state(1)), 10).notFinite, 3, 'nan, inf and -inf speeds');
    },
  },
  {
    name: 'a report that belongs to another run is flagged, with the step and the reason',
    fn() {
      const d = A.derive(run);
      const lines = fixture('run500/report.txt').split('\n');
      const edit = (fn) => { const l = lines.slice(); fn(l); return l.join('\n'); };
      const scaled = (line, k, f) => line.split(' ').map((t, i) => (i === k ? String(Number(t) * f) : t)).join(' ');
      const cases = [
        ['the run itself', fixture('run500/report.txt'), true, -1, /agrees with the snapshot at all 500 steps/],
        // Another run differs from step 1 on; the step named is the first, not the worst.
        ['another clock', fixture('other500/report.txt'), false, 1, /: at step 1 the (measured|kinetic) pressure \S+ is \S+ in the report but \S+ from the snapshot/],
        ['F off at steps 90 and 250, 250 the worse', edit((l) => { l[179] = scaled(l[179], 0, 1.0001); l[499] = scaled(l[499], 0, 1.5); }), false, 90, /at step 90 the measured pressure F/],
        // Every step both hold agrees: the shorter file is cut short, not of another run.
        ['a longer run of the same clock', fixture('run20000/report.txt'), true, -1, /^the snapshot is cut short \(20000 steps in the report, 500 steps in the snapshot\): the 500 steps both hold agree/],
        ['cut to 300 steps (head -n 601)', lines.slice(0, 601).join('\n') + '\n', true, -1, /^the report is cut short \(300 steps in the report, 500 steps in the snapshot\): the 300 steps both hold agree/],
        ['one F off by 1e-4 at step 250', edit((l) => { l[499] = scaled(l[499], 0, 1.0001); }), false, 250, /at step 250 the measured pressure F/],
        ['one p off by 1e-4 at step 17', edit((l) => { l[33] = scaled(l[33], 1, 0.9999); }), false, 17, /at step 17 the kinetic pressure p/],
        ['one F made inf at step 400', edit((l) => { l[799] = 'inf ' + l[799].split(' ')[1]; }), false, 400, /at step 400 .* inf in the report/],
      ];
      for (const [what, text, sameRun, step, message] of cases) {
        const r = GasParse.parseReportText(text);
        const verdict = A.compareWithReport(d, r);
        assert.equal(verdict.sameRun, sameRun, `${what}: ${verdict.message}`);
        assert.equal(verdict.step, step, what);
        assert.match(verdict.message, message, what);
        if (!sameRun) assert.match(verdict.message, /^the report and the snapshot do not belong to the same run: /, what);
      }
    },
  },
  {
    name: 'a particle that rounding may have moved across a band edge is allowed for, either way',
    fn() {
      const j = 3 * (0.01 + 0.01) * 10 / 4200;   // the pressure of one particle at speed 3
      // Written positions within rounding of an edge: the program may have seen
      // the particle on either side, so a report with or without it agrees.
      const cases = [
        // position, in a band as written
        [[3.00001, 5, 5], false], [[2.99999, 5, 5], true], [[96.9999, 5, 5], false], [[97.0001, 5, 5], true],
        [[50, 7.00003, 5], true], [[50, 5, 6.99997], false],
      ];
      for (const [pos, inBand] of cases) {
        const values = withParticle(60, [...pos, 1, 2, 2]);
        const d = A.derive({ stateCount: 2, state: () => values });
        assert.ok(Math.abs(d.F[0] - (inBand ? j : 0)) < 1e-18, `${pos}: F`);
        assert.ok(Math.abs((inBand ? d.FslackDown[0] : d.FslackUp[0]) - j) < 1e-18, `${pos}: the particle's share is uncertain`);
        assert.equal(inBand ? d.FslackUp[0] : d.FslackDown[0], 0, `${pos}: only one way`);
        const p = d.p[0];
        for (const [F, sameRun] of [[0, true], [j, true], [2 * j, false], [-j, false]]) {
          const verdict = A.compareWithReport(d, GasParse.parseReportText(reportText([F], [p])));
          assert.equal(verdict.sameRun, sameRun, `${pos}, report F ${F}: ${verdict.message}`);
        }
      }
      // Away from the edges nothing is uncertain, and a report counting the particle disagrees.
      const d = A.derive({ stateCount: 2, state: () => withParticle(60, [3.001, 5, 5, 1, 2, 2]) });
      assert.deepEqual([d.FslackUp[0], d.FslackDown[0]], [0, 0]);
      assert.equal(A.compareWithReport(d, GasParse.parseReportText(reportText([j], [d.p[0]]))).sameRun, false);
    },
  },
  {
    name: 'states with nan and inf: every function returns values, none throws',
    fn() {
      const odd = GasParse.parseSnapshotText(fixture('odd-values.txt'));
      const d = A.derive(odd);
      assert.equal(d.stepCount, 1);
      assert.ok(Number.isNaN(d.p[0]) && Number.isNaN(d.D[0]) && Number.isNaN(d.E[1]));
      assert.ok(Number.isFinite(d.F[0]));
      assert.deepEqual([d.outside[1], d.notFinite[1]], [1, 2], 'x = 1234567 is outside; nan x and nan z are not finite');
      const cases = [
        // a state, the expected F of a step from it, its kinetic pressure
        [withParticle(4, [1, 5, 5, Infinity, 0, 0]), Infinity, Infinity],
        [withParticle(4, [1, 5, 5, -Infinity, 0, 0]), Infinity, Infinity],
        [withParticle(4, [1, 5, 5, NaN, 0, 0]), NaN, NaN],
        [withParticle(4, [NaN, NaN, NaN, 3, 0, 4]), 0, 25 * 0.005 * 16.62 / 249310.8],
        [withParticle(4, [-Infinity, 5, 5, 1e300, 1e300, 0]), Infinity, Infinity],
      ];
      for (const [values, F, p] of cases) {
        const two = { stateCount: 2, state: () => values };
        const dd = A.derive(two);
        assert.ok(Object.is(dd.F[0], F) || (Number.isNaN(F) && Number.isNaN(dd.F[0])), `F ${dd.F[0]} for ${values.subarray(24, 30)}`);
        assert.ok(Object.is(dd.p[0], p) || (Number.isNaN(p) && Number.isNaN(dd.p[0])), `p ${dd.p[0]}`);
        A.wallBands(values);
        A.histogram(A.speeds(values), 20);
        assert.ok(Number.isFinite(A.robustMax(A.speeds(values))));
        A.temperature(values);
        // A report that prints the same non-finite values belongs to the run.
        const r = GasParse.parseReportText(reportText([F], [p]).replace(/NaN/g, 'nan').replace(/Infinity/g, 'inf'));
        assert.equal(A.compareWithReport(dd, r).sameRun, true, A.compareWithReport(dd, r).message);
      }
    },
  },
  {
    name: 'a growing run: each call computes only the new states and gives the whole run\'s series',
    fn() {
      const whole = A.derive(run);
      let calls = 0;
      const prefix = (n) => ({ stateCount: n, state: (s) => { assert.ok(s < n); calls++; return run.state(s); } });
      let d = null;
      for (const n of [0, 1, 2, 3, 200, 200, 377, 501]) {
        d = A.derive(prefix(n), d);
        assert.equal(d.stepCount, Math.max(0, n - 1));
        assert.deepEqual(Array.from(d.F), Array.from(whole.F.subarray(0, d.stepCount)), `F after ${n} states`);
        assert.deepEqual(Array.from(d.p), Array.from(whole.p.subarray(0, d.stepCount)), `p after ${n} states`);
        assert.deepEqual(Array.from(d.E), Array.from(whole.E.subarray(0, n)), `E after ${n} states`);
      }
      assert.equal(calls, 501, 'each state read once');
      // Figures worked out by the loader (its workers) are taken as they are: no state is read.
      const figures = new Float64Array(501 * A.FIGURES);
      for (let s = 0; s < 501; s++) A.stateFigures(run.state(s), figures, s * A.FIGURES);
      const given = A.derive({ stateCount: 501, state: () => assert.fail('a state read'),
        figures: (s) => figures.subarray(s * A.FIGURES, (s + 1) * A.FIGURES) });
      for (const key of ['F', 'FslackUp', 'FslackDown', 'p', 'D', 'E', 'outside', 'notFinite']) {
        assert.deepEqual(Array.from(given[key]), Array.from(whole[key]), `${key} from the loader's figures`);
      }
      // The same in slices of the whole run's states.
      let sliced = null;
      for (const upTo of [100, 100, 250, 5000]) {
        sliced = A.derive(run, sliced, upTo);
        assert.equal(sliced.stateCount, Math.min(501, upTo));
      }
      for (const key of ['F', 'p', 'D', 'E', 'outside']) assert.deepEqual(Array.from(sliced[key]), Array.from(whole[key]), key);
    },
  },
  {
    name: 'energy, temperature, Maxwell–Boltzmann density and the robust maximum',
    fn() {
      const tens = restingState();
      for (let p = 0; p < 100; p++) tens.set([6, 0, 8], p * 6 + 3);
      assert.equal(A.energy(tens), 50, 'speed 10: 100 × 0.5');
      assert.equal(A.kineticPressure(tens), 50 * 16.62 / 249310.8);
      assert.equal(A.temperature(tens), 2 * 50 / 300);
      for (const kT of [A.temperature(tens), A.temperature(run.state(0)), A.temperature(run.state(300))]) {
        const m = A.MASS;
        const top = 12 * Math.sqrt(kT / m);
        let area = 0;
        const n = 20000;
        for (let i = 0; i < n; i++) area += A.maxwellBoltzmann((i + 0.5) * top / n, kT, m) * top / n;
        assert.ok(Math.abs(area - 1) < 1e-6, `density integrates to 1 for kT ${kT}: ${area}`);
        const peak = Math.sqrt(2 * kT / m);
        assert.ok(A.maxwellBoltzmann(peak, kT, m) > A.maxwellBoltzmann(peak * 0.99, kT, m));
        assert.ok(A.maxwellBoltzmann(peak, kT, m) > A.maxwellBoltzmann(peak * 1.01, kT, m));
      }
      const ramp = Float64Array.from({ length: 100 }, (_, i) => i + 1);
      const cases = [
        [ramp, 95],
        [Float64Array.from(ramp, (v, i) => (i < 5 ? NaN : i < 8 ? Infinity : v)), 96],
        [new Float64Array(100).fill(NaN), 0],
        [Float64Array.from(ramp, (v, i) => (i === 99 ? 1e6 : 1)), 1],
      ];
      for (const [sp, max] of cases) assert.equal(A.robustMax(sp), max);
    },
  },
  {
    name: 'a damaged block leaves a gap: later states keep their numbers, F and p are not computed across it, the check skips it',
    fn() {
      const whole = A.derive(run);
      const lines = fixture('run500/result.txt').split('\n');
      // Damaged blocks: state 300 (a field that is no number), and states 420
      // and 421 run together (the empty line between them lost).
      lines[101 * 300 + 17] = lines[101 * 300 + 17].replace(/^\S+/, '1.2.3');
      lines.splice(101 * 421 - 1, 1);
      const damaged = GasParse.parseSnapshotText(lines.join('\n'));
      assert.equal(damaged.stateCount, 501);
      assert.deepEqual(Array.from(damaged.holes), [300, 420, 421]);
      assert.match(damaged.messages[0].text, /^line 30318, field 1: "1\.2\.3" is not a number \(particle 17 of state 300\)/);
      assert.match(damaged.messages[1].text, /^line 42521: "[-0-9.e+]+" where the empty line that closes state 420 should be/);
      const d = A.derive(damaged);
      assert.deepEqual(Array.from(d.holes), [300, 420, 421]);
      // F of step s + 1 is from state s, p of step s from state s (index s − 1).
      const missingF = new Set([300, 420, 421]);
      const missingP = new Set([299, 419, 420]);
      for (let i = 0; i < 500; i++) {
        assert.equal(Number.isNaN(d.F[i]), missingF.has(i), `F of step ${i + 1}`);
        assert.equal(Number.isNaN(d.p[i]), missingP.has(i), `p of step ${i + 1}`);
        if (!missingF.has(i)) assert.equal(d.F[i], whole.F[i], `F of step ${i + 1}`);
        if (!missingP.has(i)) assert.equal(d.p[i], whole.p[i], `p of step ${i + 1}`);
      }
      for (const s of [300, 420, 421]) assert.ok(Number.isNaN(d.E[s]) && Number.isNaN(d.outside[s]), `state ${s} has no figures`);
      assert.equal(d.E[301], whole.E[301], 'the state after the gap is the file\'s state 301');
      const verdict = A.compareWithReport(d, report);
      assert.equal(verdict.sameRun, true, verdict.message);
      assert.match(verdict.message, /at all 495 steps \(5 steps beside skipped damaged blocks left out\)/);
      // A difference after the gap is still found, at its own step.
      const edited = fixture('run500/report.txt').split('\n');
      edited[2 * 450 - 1] = edited[2 * 450 - 1].replace(/^\S+/, '7');
      assert.equal(A.compareWithReport(d, GasParse.parseReportText(edited.join('\n'))).step, 450);
    },
  },
  {
    name: 'a run still being written: the shorter file is not flagged',
    fn() {
      const d = A.derive(run, undefined, 201);
      const verdict = A.compareWithReport(d, report, { live: true });
      assert.deepEqual([verdict.sameRun, verdict.cut], [true, null]);
      assert.match(verdict.message, /^the 200 steps both hold agree .* so far$/);
      const cut = A.compareWithReport(d, report);
      assert.deepEqual([cut.sameRun, cut.cut], [true, 'snapshot']);
    },
  },
];

module.exports = { name: 'analysis', tests };
