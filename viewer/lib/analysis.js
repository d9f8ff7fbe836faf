//# allFunctionsCalledOnLoad
// What the snapshot file alone says about a run: the two pressures the program
// prints, recomputed from the states it wrote, the wall impulse split by band,
// and the speed distribution. Pure functions of one state's 600 numbers (as
// GasParse gives them), so the same file runs in the browser and in node.
// Like GasParse, it keeps its own text (GasAnalysis.source), so that the
// loader's workers can work out each state's figures as they read it.
(function (install) {
  'use strict';
  const root = typeof window !== 'undefined' ? window : globalThis;
  install(root);
  root.GasAnalysis.source = '(' + install.toString() + ')(self);\n';
})(function (root) {
  'use strict';

  const Parse = root.GasParse;
  const formatNumber = Parse.formatNumber;
  const plural = Parse.plural;
  const PARTICLES = Parse.PARTICLES;
  const FIELDS = Parse.FIELDS;
  const MASS = 0.01;
  const BOX_X = 100;
  const BOX_Y = 10;
  const BOX_Z = 10;
  const RADIUS = 3;
  const WALL_AREA = 4200;
  const TIME_STEP = 1;
  const KINETIC_SCALE = 16.62;
  const KINETIC_DIVISOR = 249310.8;
  const BANDS = ['x < 3', 'y < 3', 'z < 3', '100 − x < 3', '10 − y < 3', '10 − z < 3'];

  // Every number in both files is rounded to six significant digits, so a
  // written value is within half a unit of its sixth digit of the true one:
  // |written − true| <= 0.5e-5 × 10^X <= 5e-6 × |true|, with 10^X <= |true|.
  const ROUNDING = 5e-6;
  // A speed is a square root of a sum of squares of rounded components, each
  // off by a factor within 1 ± ROUNDING, so the speed (and any sum of speeds,
  // all positive) is off by a factor within 1 ± ROUNDING; the report rounds
  // the result once more. Energies are sums of squares: 1 ± (2 ROUNDING +
  // ROUNDING²), then the report's own rounding. The factor 1.001 covers the
  // second-order terms and the double rounding of the sums (about 1e-14).
  const TOLERANCE_F = (ROUNDING + ROUNDING) * 1.001;
  const TOLERANCE_P = (2 * ROUNDING + ROUNDING * ROUNDING + ROUNDING) * 1.001;

  // The speed of particle p of a state.
  function speedOf(values, p) {
    const k = p * FIELDS;
    const vi = values[k + 3];
    const vj = values[k + 4];
    const vk = values[k + 5];
    return Math.sqrt((vi * vi + vj * vj) + vk * vk);
  }

  // Summed in ascending particle order, each term formed as the program forms
  // it, so exact inputs give the program's own double.
  function energy(values) {
    let sum = 0;
    for (let p = 0; p < PARTICLES; p++) {
      const k = p * FIELDS;
      const vi = values[k + 3];
      const vj = values[k + 4];
      const vk = values[k + 5];
      sum += (vi * vi + vj * vj + vk * vk) * (MASS / 2);
    }
    return sum;
  }

  function kineticPressure(values) {
    return energy(values) * KINETIC_SCALE / KINETIC_DIVISOR;
  }

  // The index of the first band of six whose strict test holds, or -1. A
  // position that is not a number fails every test and matches none.
  function bandOf(x, y, z) {
    if (x < RADIUS) return 0;
    if (y < RADIUS) return 1;
    if (z < RADIUS) return 2;
    if (BOX_X - x < RADIUS) return 3;
    if (BOX_Y - y < RADIUS) return 4;
    if (BOX_Z - z < RADIUS) return 5;
    return -1;
  }

  function inBox(x, y, z) {
    return x >= 0 && x <= BOX_X && y >= 0 && y <= BOX_Y && z >= 0 && z <= BOX_Z;
  }

  // Whether the written coordinate v could stand for a true value on the other
  // side of the band edge: the true value lies within ROUNDING × |v| of v.
  function nearEdge(v, edge) {
    return Math.abs(v - edge) <= ROUNDING * Math.abs(v);
  }

  // Whether rounding may have moved the particle into or out of every band:
  // its impulse then may or may not be in the program's sum.
  function bandUncertain(x, y, z) {
    return nearEdge(x, RADIUS) || nearEdge(x, BOX_X - RADIUS) ||
      nearEdge(y, RADIUS) || nearEdge(y, BOX_Y - RADIUS) ||
      nearEdge(z, RADIUS) || nearEdge(z, BOX_Z - RADIUS);
  }

  function toPressure(impulse) {
    return impulse * 10 / (TIME_STEP * WALL_AREA);
  }

  // The wall rule: each particle in the first band that holds it adds the
  // impulse 2m|V|, summed in particle order as the program sums it (the
  // bands' own sums may differ from it in the last bits). With `bands`,
  // each band's particles and impulse, and those outside the box, are
  // counted there too. Besides the impulse, what rounding leaves open:
  // the impulse of particles that rounding may have moved into the bands
  // (left out as written) and out of them (counted as written).
  function wallSums(values, bands) {
    let impulse = 0;
    let mayAdd = 0;
    let mayDrop = 0;
    for (let p = 0; p < PARTICLES; p++) {
      const k = p * FIELDS;
      const x = values[k];
      const y = values[k + 1];
      const z = values[k + 2];
      const band = bandOf(x, y, z);
      const unsure = bandUncertain(x, y, z);
      if (band < 0 && !unsure) continue;
      const j = speedOf(values, p) * (MASS + MASS);
      if (band >= 0) {
        impulse += j;
        if (bands) {
          const b = bands[band];
          b.count++;
          b.impulse += j;
          if (!inBox(x, y, z)) {
            b.outsideCount++;
            b.outsideImpulse += j;
          }
        }
      }
      if (unsure) {
        if (band >= 0) mayDrop += j; else mayAdd += j;
      }
    }
    return { impulse, mayAdd, mayDrop };
  }

  function wallBands(values) {
    const bands = BANDS.map((label) => ({ label, count: 0, impulse: 0, outsideCount: 0, outsideImpulse: 0 }));
    const impulse = wallSums(values, bands).impulse;
    return { bands, impulse, pressure: toPressure(impulse) };
  }

  function outsideCount(values) {
    let outside = 0;
    let notFinite = 0;
    for (let p = 0; p < PARTICLES; p++) {
      const k = p * FIELDS;
      const x = values[k];
      const y = values[k + 1];
      const z = values[k + 2];
      if (!(Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z))) notFinite++;
      else if (!inBox(x, y, z)) outside++;
    }
    return { outside, notFinite };
  }

  function grown(array, size) {
    if (array && array.length >= size) return array;
    const next = new array.constructor(Math.max(size, array ? array.length * 2 : 0, 1024));
    if (array) next.set(array);
    return next;
  }

  // What derive needs of one state, six numbers: its energy, the particles
  // outside the box and those not finite, and, for the step it starts, the
  // measured pressure and the rounding slack above and below it. Written to
  // out[at .. at + 5]; all NaN for a hole. Workers work these out as they
  // read, so the page's own pass over a long run is a copy.
  const FIGURES = 6;
  function stateFigures(values, out, at) {
    const o = outsideCount(values);
    const w = wallSums(values, null);
    out[at] = energy(values);
    out[at + 1] = o.outside;
    out[at + 2] = o.notFinite;
    out[at + 3] = toPressure(w.impulse);
    out[at + 4] = toPressure(w.mayAdd);
    out[at + 5] = toPressure(w.mayDrop);
  }

  // Per-step series from a run's states. Given an earlier result for the same
  // run, only the states added since are computed; the storage grows by
  // doubling and is shared with that earlier result. With upTo, only the
  // first upTo states are taken, so that a long run can be worked through in
  // slices between frames.
  // A state that is a hole in the file (run.isHole(s): a damaged block was
  // skipped there) has no numbers, so whatever needs it is NaN, which the
  // plots and the export take for "missing": E, outside and notFinite of that
  // state, F of the step it starts (F of step s + 1 is at index s) and p of
  // the step that ends in it (index s − 1), and D of both.
  function derive(run, previous, upTo) {
    const stateCount = upTo === undefined ? run.stateCount : Math.max(0, Math.min(run.stateCount, upTo));
    const stepCount = Math.max(0, stateCount - 1);
    const store = previous && previous.store && previous.stateCount <= stateCount ? previous.store : {
      F: new Float64Array(0), p: new Float64Array(0), D: new Float64Array(0),
      FslackUp: new Float64Array(0), FslackDown: new Float64Array(0),
      E: new Float64Array(0), outside: new Float64Array(0), notFinite: new Float64Array(0),
      Fstate: new Float64Array(0), upState: new Float64Array(0), downState: new Float64Array(0),
    };
    const firstState = store === (previous && previous.store) ? previous.stateCount : 0;
    const firstStep = store === (previous && previous.store) ? previous.stepCount : 0;
    const isHole = run.isHole || (() => false);
    for (const name of ['F', 'p', 'D', 'FslackUp', 'FslackDown']) store[name] = grown(store[name], stepCount);
    for (const name of ['E', 'outside', 'notFinite', 'Fstate', 'upState', 'downState']) store[name] = grown(store[name], stateCount);
    // Per state: the figures the loader worked out, or worked out here.
    const mine = new Float64Array(FIGURES);
    for (let s = firstState; s < stateCount; s++) {
      let f = run.figures ? run.figures(s) : null;
      if (!f) {
        if (isHole(s)) mine.fill(NaN); else stateFigures(run.state(s), mine, 0);
        f = mine;
      }
      store.E[s] = f[0];
      store.outside[s] = f[1];
      store.notFinite[s] = f[2];
      store.Fstate[s] = f[3];
      store.upState[s] = f[4];
      store.downState[s] = f[5];
    }
    // Step s + 1 goes from state s to state s + 1: F from state s, p from s + 1.
    for (let s = firstStep; s < stepCount; s++) {
      store.F[s] = store.Fstate[s];
      store.FslackUp[s] = store.upState[s];
      store.FslackDown[s] = store.downState[s];
      store.p[s] = store.E[s + 1] * KINETIC_SCALE / KINETIC_DIVISOR;
      store.D[s] = store.F[s] - store.p[s];
    }
    const result = {
      stateCount,
      stepCount,
      F: store.F.subarray(0, stepCount),
      p: store.p.subarray(0, stepCount),
      D: store.D.subarray(0, stepCount),
      // How much the program's F may be above or below F because rounding may
      // have moved a particle into or out of the bands: the pressure of such
      // particles left out, and of those counted.
      FslackUp: store.FslackUp.subarray(0, stepCount),
      FslackDown: store.FslackDown.subarray(0, stepCount),
      E: store.E.subarray(0, stateCount),
      outside: store.outside.subarray(0, stateCount),
      notFinite: store.notFinite.subarray(0, stateCount),
      // The holes' state numbers among the states taken, ascending.
      holes: (run.holes || []).filter((h) => h < stateCount),
    };
    Object.defineProperty(result, 'store', { value: store, enumerable: false });
    return result;
  }

  function sameValue(a, b) {
    return a === b || (a !== a && b !== b);
  }

  // How far beyond what rounding explains a report value is from the
  // recomputed one: <= 1 when rounding explains it, Infinity when one of the
  // two is not finite and the other differs. The report may be higher by up
  // to slackUp, lower by up to slackDown, besides the rounding.
  function excess(mine, theirs, relative, slackUp, slackDown) {
    if (sameValue(mine, theirs)) return 0;
    if (!Number.isFinite(mine) || !Number.isFinite(theirs)) return Infinity;
    const slack = theirs > mine ? slackUp : slackDown;
    const allowed = relative * Math.max(Math.abs(mine), Math.abs(theirs)) + slack * (1 + relative);
    return allowed > 0 ? Math.abs(mine - theirs) / allowed : Infinity;
  }

  // Whether the report and the snapshot belong to one run, over the steps
  // both hold: the first step where F or p differs by more than rounding
  // explains decides it, named with both values. Steps next to a hole of the
  // snapshot (a skipped damaged block) cannot be recomputed and are left out.
  // When all common steps agree and one file holds fewer steps, that file is
  // cut short (or, options.live, still being written: nothing to say).
  // Returns {sameRun, step (the first differing step, or -1), cut ('report',
  // 'snapshot' or null), common, skipped, message}.
  function compareWithReport(derived, report, options) {
    const live = !!(options && options.live);
    const common = Math.min(derived.stepCount, report.stepCount);
    const holes = new Set(derived.holes);
    let skipped = 0;
    let step = -1;
    let what = '';
    for (let s = 0; s < common; s++) {
      // Step s + 1 goes from state s to state s + 1.
      if (holes.has(s) || holes.has(s + 1)) {
        skipped++;
        continue;
      }
      const eF = excess(derived.F[s], report.measured[s], TOLERANCE_F, derived.FslackUp[s], derived.FslackDown[s]);
      const eP = excess(derived.p[s], report.kinetic[s], TOLERANCE_P, 0, 0);
      if (eF > 1) {
        what = 'the measured pressure F is ' + formatNumber(report.measured[s]) + ' in the report but ' +
          formatNumber(derived.F[s]) + ' from the snapshot';
      } else if (eP > 1) {
        what = 'the kinetic pressure p is ' + formatNumber(report.kinetic[s]) + ' in the report but ' +
          formatNumber(derived.p[s]) + ' from the snapshot';
      } else {
        continue;
      }
      step = s + 1;
      break;
    }
    const checked = common - skipped;
    const gaps = skipped > 0 ? ' (' + plural(skipped, 'step') + ' beside skipped damaged blocks left out)' : '';
    if (step >= 0) {
      return {
        sameRun: false, step, cut: null, common, skipped,
        message: 'the report and the snapshot do not belong to the same run: at step ' + step + ' ' + what +
          ', more than six-digit rounding explains (the first step that differs)',
      };
    }
    const agree = plural(checked, 'step') + ' both hold agree' + gaps + ' (within six-digit rounding)';
    let cut = null;
    let message;
    if (derived.stepCount === report.stepCount) {
      message = 'the report agrees with the snapshot at all ' + plural(checked, 'step') + gaps + ' (within six-digit rounding)';
    } else if (live) {
      message = 'the ' + agree + ' so far';
    } else {
      cut = report.stepCount < derived.stepCount ? 'report' : 'snapshot';
      message = 'the ' + cut + ' is cut short (' + plural(report.stepCount, 'step') + ' in the report, ' +
        plural(derived.stepCount, 'step') + ' in the snapshot): the ' + agree;
    }
    return { sameRun: true, step: -1, cut, common, skipped, message };
  }

  function speeds(values) {
    const out = new Float64Array(PARTICLES);
    for (let p = 0; p < PARTICLES; p++) out[p] = speedOf(values, p);
    return out;
  }

  // Equal bins from 0 to `top`, or without it to the fastest finite speed;
  // a speed at the top falls in the last bin. Speeds that are not finite
  // are counted apart.
  function histogram(speedsArray, binCount, top) {
    let max = 0;
    let finite = 0;
    for (const v of speedsArray) {
      if (Number.isFinite(v)) {
        finite++;
        if (v > max) max = v;
      }
    }
    const hi = top !== undefined ? top : max > 0 ? max : 1;
    const edges = new Float64Array(binCount + 1);
    for (let b = 0; b <= binCount; b++) edges[b] = b === binCount ? hi : hi * b / binCount;
    const counts = new Int32Array(binCount);
    for (const v of speedsArray) {
      if (!Number.isFinite(v)) continue;
      let b = Math.floor(v / hi * binCount);
      if (b >= binCount) b = binCount - 1;
      while (b > 0 && v < edges[b]) b--;
      while (b < binCount - 1 && v >= edges[b + 1]) b++;
      counts[b]++;
    }
    return { edges, counts, finite, notFinite: speedsArray.length - finite, max };
  }

  function temperature(values) {
    return 2 * energy(values) / (3 * PARTICLES);
  }

  function maxwellBoltzmann(v, kT, m) {
    return 4 * Math.PI * Math.pow(m / (2 * Math.PI * kT), 1.5) * v * v * Math.exp(-m * v * v / (2 * kT));
  }

  // The 95th percentile by nearest rank: a few particles shot far faster than
  // the rest do not wash the others out of the colour scale.
  function robustMax(speedsArray) {
    const finite = Array.from(speedsArray).filter(Number.isFinite).sort((a, b) => a - b);
    if (finite.length === 0) return 0;
    return finite[Math.max(0, Math.ceil(0.95 * finite.length) - 1)];
  }

  root.GasAnalysis = {
    MASS,
    BOX: Object.freeze({ x: BOX_X, y: BOX_Y, z: BOX_Z }),
    RADIUS,
    inBox,
    bandOf,
    BANDS,
    energy,
    kineticPressure,
    wallBands,
    outsideCount,
    derive,
    compareWithReport,
    speedOf,
    speeds,
    histogram,
    temperature,
    maxwellBoltzmann,
    robustMax,
    FIGURES,
    stateFigures,
  };
});
