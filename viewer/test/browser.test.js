// The page in headless Chromium, opened from disk, driven like a person would,
// mostly on real runs of the program (test/fixtures/README.md). Every test
// fails on any page error or console error.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  VIEWER, FIXTURES, fixture, loadScripts, readStates, launch, withViewer, setSlider, state, loadInto, bytesFile,
  RUN, REPORT, OTHER_REPORT, LONG_REPORT, realRun, stepOf, holdWorkerMessages,
} = require('./lib.js');

const { GasParse, GasDraw } = loadScripts('lib/parse.js', 'ui/draw.js');
const fmt = GasParse.formatNumber;

const { runText, runStates, reportLines } = realRun();
const longLines = fixture('run20000/report.txt').split('\n');
// The first `count` states of the 500-step run, as text.
const blocks = runText.split('\n\n');
const firstStates = (count) => blocks.slice(0, count).join('\n\n') + '\n\n';

const LIGHT_BACKGROUNDS = ['251,251,248', '238,243,248', '221,227,234'];   // outside the box, inside, grid
// How far a pixel's colour ('r,g,b') is from the nearest of some colours
// ('r,g,b' or 'rgb(r,g,b)'), and whether it is nearer to one of `these`
// than to any of `those`: what a person sees, whatever a rasteriser does
// to edges.
const rgbOf = (c) => c.match(/\d+/g).slice(0, 3).map(Number);
const nearest = (c, list) => Math.min(...list.map((o) => { const a = rgbOf(c), b = rgbOf(o); return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }));
const nearerTo = (c, these, those) => nearest(c, these) < nearest(c, those);
const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
const speed = (q) => Math.sqrt((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]);
const outsideBox = (q) => q[0] < 0 || q[0] > 100 || q[1] < 0 || q[1] > 10 || q[2] < 0 || q[2] > 10;
// One unit in the sixth significant digit of v.
const unit = (v) => (v === 0 ? 1e-300 : 10 ** (Math.floor(Math.log10(Math.abs(v))) - 5));

async function pixel(page, canvasId, x, y) {
  return page.evaluate(([id, px, py]) => {
    const c = document.getElementById(id);
    const r = c.width / c.clientWidth;
    const d = c.getContext('2d').getImageData(Math.round(px * r), Math.round(py * r), 1, 1).data;
    return `${d[0]},${d[1]},${d[2]}`;
  }, [canvasId, x, y]);
}

// How many pixels inside the plot area of a plot canvas show this colour, also
// where a line only partly covers a pixel (a blend of the background and it).
async function paintedIn(page, canvasId, box, rgb) {
  return page.evaluate(([id, b, want]) => {
    const c = document.getElementById(id);
    const r = c.width / c.clientWidth;
    const ctx = c.getContext('2d');
    const bg = ctx.getImageData(1, 1, 1, 1).data;
    const x0 = Math.ceil(b.left * r) + 1, y0 = Math.ceil(b.top * r) + 1;
    const d = ctx.getImageData(x0, y0, Math.floor((b.right - b.left) * r) - 2, Math.floor((b.bottom - b.top) * r) - 2).data;
    const w = [0, 1, 2].map((k) => want[k] - bg[k]);
    const ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      const p = [0, 1, 2].map((k) => d[i + k] - bg[k]);
      const t = (p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / ww;
      const off = Math.hypot(p[0] - t * w[0], p[1] - t * w[1], p[2] - t * w[2]);
      if (t >= 0.4 && t <= 1.1 && off < 25) n++;
    }
    return n;
  }, [canvasId, box, rgb]);
}

async function origin(page, id) {
  return page.$eval('#' + id, (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
}

// The page x of step x on a plot, from what the hook says the plot shows.
function plotPx(m, o, x) {
  const u = m.log ? (Math.log10(x + 1) - Math.log10(m.x0 + 1)) / (Math.log10(m.x1 + 1) - Math.log10(m.x0 + 1)) : (x - m.x0) / (m.x1 - m.x0);
  return o.x + m.left + u * (m.right - m.left);
}

async function hoverStep(page, plot, step) {
  const m = (await state(page)).plots[plot];
  const o = await origin(page, plot + '-plot');
  const x = plotPx(m, o, step), y = o.y + (m.top + m.bottom) / 2;
  await page.mouse.move(x, y);
  // The readout is shown beside the cursor, touching neither it nor the window's edge.
  const tip = await page.$eval('#tooltip', (e) => (e.hidden ? null : e.getBoundingClientRect().toJSON()));
  assert.ok(tip, 'a readout beside the cursor');
  const vw = await page.evaluate(() => window.innerWidth);
  assert.ok(tip.left >= 0 && tip.right <= vw, 'within the window');
  assert.ok(Math.min(Math.abs(tip.left - x), Math.abs(tip.right - x)) <= 30 && Math.min(Math.abs(tip.top - y), Math.abs(tip.bottom - y)) <= 30,
    `next to the cursor: ${JSON.stringify(tip)} for ${x},${y}`);
  assert.ok(!(x >= tip.left && x <= tip.right && y >= tip.top && y <= tip.bottom), 'not under the cursor');
  return (await state(page)).readout;
}

// The drawn view must put every finite particle where its data says, to scale.
function checkView(view, particles, axis) {
  const b = view.box;
  assert.ok(close((b.right - b.left) / (b.bottom - b.top), 10), 'the box is drawn 10 times longer than high');
  const scale = (b.right - b.left) / 100;
  assert.ok(close(view.scale, scale));
  particles.forEach((q, p) => {
    const pt = view.points[p];
    if (!Number.isFinite(q[0]) || !Number.isFinite(q[axis])) { assert.equal(pt, null, `particle ${p} is not drawn`); return; }
    assert.ok(close(pt.px, b.left + q[0] * scale, 1e-6 * Math.max(1, Math.abs(pt.px))), `particle ${p}: px ${pt.px} for x ${q[0]}`);
    assert.ok(close(pt.py, b.bottom - q[axis] * scale, 1e-6 * Math.max(1, Math.abs(pt.py))), `particle ${p}: py`);
    assert.ok(close(pt.r, Math.max(2.5, 3 * scale)), `particle ${p}: radius`);
    assert.equal(pt.outside, outsideBox(q), `particle ${p}: inside or outside the box`);
  });
}

// A point on particle p's disc that no later (drawn on top) disc covers.
function visiblePoint(points, p) {
  const q = points[p];
  for (let k = 0; k <= 24; k++) {
    for (const f of [0, 0.5, 0.85]) {
      const a = (k / 24) * 2 * Math.PI;
      const x = q.px + Math.cos(a) * q.r * f, y = q.py + Math.sin(a) * q.r * f;
      const covered = points.some((o, i) => i > p && o && (o.px - x) ** 2 + (o.py - y) ** 2 <= (o.r + 1.5) ** 2);
      if (!covered) return { x, y };
    }
  }
  throw new Error(`particle ${p} is hidden`);
}

const onCanvas = (view, q) => q && q.px + q.r >= 0 && q.px - q.r <= view.width && q.py + q.r >= 0 && q.py - q.r <= view.height;

const tests = [
  {
    name: 'real run, result.txt alone: states drawn to scale, F, p and D computed and equal to the report',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        let st = await state(page);
        assert.equal(st.stateCount, 501);
        for (const name of ['pressure', 'difference', 'energy']) {
          assert.ok(st.plots[name].range, `${name} is drawn from result.txt alone`);
          assert.match(st.plots[name].title, /from result\.txt$/, name);
        }
        assert.equal(st.plots.pressure.series.length, 2);
        for (const s of [0, 1, 3, 50, 500]) {
          await setSlider(page, s);
          st = await state(page);
          assert.equal(st.label, `state ${s} of 500 ` + (s === 0 ? '(initial state)' : `(after step ${s})`));
          st.particles.forEach((q, p) => assert.deepEqual([q.x, q.y, q.z, q.vx, q.vy, q.vz], runStates[s][p], `state ${s} particle ${p}`));
          await page.click('#fit-box');
          st = await state(page);
          checkView(st.views.top, runStates[s], 1);
          checkView(st.views.side, runStates[s], 2);
          const outside = runStates[s].filter(outsideBox).length;
          assert.match(st.boxStatus, new RegExp(`^${outside} particles? outside the box`));
          for (const name of ['pressure', 'difference', 'energy']) {
            const m = st.plots[name];
            assert.ok(close(m.x, m.left + (s / 500) * (m.right - m.left)), `${name} marker at ${m.x}`);
          }
        }
        // The series the page computed, every step, against the report (six-digit rounding
        // of the snapshot's positions and velocities may move the last digit by one).
        const rows = (await page.evaluate(() => window.gasViewer.csv())).trim().split('\n').map((l) => l.split(','));
        assert.equal(rows.length, 502);
        for (let s = 1; s <= 500; s++) {
          const want = stepOf(reportLines, s), row = rows[s + 1];
          assert.equal(row[0], String(s));
          assert.ok(Math.abs(Number(row[5]) - Number(want.F)) <= unit(Number(want.F)), `step ${s}: F ${row[5]} vs ${want.F}`);
          assert.ok(Math.abs(Number(row[6]) - Number(want.p)) <= unit(Number(want.p)), `step ${s}: p ${row[6]} vs ${want.p}`);
        }
        // What hovering shows is the same series.
        for (const s of [1, 2, 5, 70, 500]) {
          const text = await hoverStep(page, 'pressure', s);
          const m = new RegExp(`^step ${s} \\(from result\\.txt\\):  F = (\\S+)   p = (\\S+)   D = (\\S+)\\nstate ${s}:  E = (\\S+)   outside the box: (\\d+)$`).exec(text);
          assert.ok(m, text);
          assert.equal(m[1], fmt(Number(rows[s + 1][5])));
          assert.equal(m[2], fmt(Number(rows[s + 1][6])));
          assert.equal(Number(m[5]), runStates[s].filter(outsideBox).length);
          assert.equal((await state(page)).tooltip, text, 'the readout is shown beside the cursor');
        }
      });
    },
  },
  {
    name: 'report beside result.txt: its values plotted; a report of another run is flagged',
    async fn(browser) {
      const cases = [
        [REPORT, true, /agrees with the snapshot at all 500 steps/],
        [OTHER_REPORT, false, /do not belong to the same run: at step 1 /],
        [LONG_REPORT, true, /^the snapshot is cut short .*: the 500 steps both hold agree/],
      ];
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        for (const [file, same, message] of cases) {
          await loadInto(page, 'report', file);
          const st = await state(page);
          assert.equal(st.comparison.sameRun, same, path.relative(FIXTURES, file));
          assert.match(st.comparison.message, message);
          const shown = await page.$eval('#comparison', (e) => (e.hidden ? null : e.textContent));
          assert.ok(shown && shown.includes(st.comparison.message), 'the verdict is on the page');
          assert.match(st.plots.pressure.title, /from report\.txt$/);
          assert.deepEqual(st.plots.pressure.series, ['F, measured (report)', 'p, kinetic (report)']);
          const lines = fs.readFileSync(file, 'utf8').split('\n');
          const want = stepOf(lines, 7);
          assert.match(await hoverStep(page, 'pressure', 7), new RegExp(`^step 7 \\(report\\):  F = ${want.F}   p = ${want.p}   D = ${want.D}\\n`));
        }
      });
    },
  },
  {
    name: 'plot zoom on a real 20,000-step report: a drag shows the first 100 steps, single steps read on hover',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'report', LONG_REPORT);
        let st = await state(page);
        assert.equal(st.stepCount, 20000);
        const m = st.plots.pressure;
        const o = await origin(page, 'pressure-plot');
        const y = o.y + (m.top + m.bottom) / 2;
        // Each action, then the window of steps it must leave (low, high bounds of x1).
        const drag = async (fromStep, toStep) => {
          const now = (await state(page)).plots.pressure;
          await page.mouse.move(plotPx(now, o, fromStep), y);
          await page.mouse.down();
          await page.mouse.move(plotPx(now, o, toStep), y, { steps: 4 });
          await page.mouse.up();
        };
        const actions = [
          ['drag over the first 100 steps', () => drag(0, 100), 0, [100, 115]],
          ['all steps', () => page.click('#zoom-reset'), 0, [20000, 20000]],
          ['first 100 steps button', () => page.click('#zoom-100'), 0, [100, 100]],
          ['wheel out about step 50', async () => { await page.mouse.move(plotPx((await state(page)).plots.pressure, o, 50), y); await page.mouse.wheel(0, 200); }, 0, [115, 135]],
          ['double-click resets', () => page.mouse.dblclick(o.x + m.left + 20, y), 0, [20000, 20000]],
          ['log axis, then a drag to step 100', async () => { await page.check('#log-axis'); await drag(0, 100); }, 0, [100, 110]],
        ];
        for (const [what, act, x0, [lo, hi]] of actions) {
          await act();
          st = await state(page);
          for (const name of ['pressure', 'difference', 'energy']) {
            const w = st.plots[name];
            assert.equal(w.x0, x0, `${what}: ${name} starts at ${w.x0}`);
            assert.ok(w.x1 >= lo && w.x1 <= hi, `${what}: ${name} ends at ${w.x1}`);
          }
          assert.ok(st.plots.pressure.range, `${what}: the plot is drawn`);
        }
        assert.equal(st.plots.pressure.log, true);
        for (const s of [1, 2, 3, 37, 99]) {
          const want = stepOf(longLines, s);
          assert.equal(await hoverStep(page, 'pressure', s), `step ${s} (report):  F = ${want.F}   p = ${want.p}   D = ${want.D}`);
        }
        // Zoomed in, the value range is that of the steps shown: the early steps' own spread.
        const F = Array.from({ length: 100 }, (_, i) => Number(stepOf(longLines, i + 1).F));
        const pp = Array.from({ length: 100 }, (_, i) => Number(stepOf(longLines, i + 1).p));
        const lo = Math.min(...F, ...pp), hi = Math.max(...F, ...pp);
        const r = st.plots.pressure.range;
        assert.ok(r.lo <= lo && r.lo >= lo - 0.1 * (hi - lo) && r.hi >= hi && r.hi <= hi + 0.1 * (hi - lo), `range ${r.lo}..${r.hi} for ${lo}..${hi}`);
        // A click still goes to the state under the cursor.
        const now = (await state(page)).plots.pressure;
        await page.mouse.click(plotPx(now, o, 20), y);
        assert.equal((await state(page)).state, 20);
      });
    },
  },
  {
    name: 'inf in either file keeps every plot drawn and is marked at the edge',
    async fn(browser) {
      const lines = fixture('run500/report.txt').split('\n');
      const report = lines.map((l, i) => (i === 5 ? 'inf ' + l.split(' ')[1] : i === 8 ? ' -inf' : l)).join('\n');
      const snapBlocks = blocks.slice(0, 30);
      const st2 = snapBlocks[2].split('\n');
      const t = st2[5].split(' ');
      t[3] = 'inf';
      st2[5] = t.join(' ');
      snapBlocks[2] = st2.join('\n');
      const snapshot = snapBlocks.join('\n\n') + '\n\n';
      const cases = [
        // file kind, text, plot and the marks it must carry
        ['report', report, { pressure: 'inf', difference: 'negInf' }],
        ['snapshot', snapshot, { pressure: 'inf', energy: 'inf' }],
      ];
      const colours = { pressure: [217, 72, 15], difference: [47, 158, 68], energy: [112, 72, 232] };
      for (const [kind, text, marked] of cases) {
        await withViewer(browser, async (page) => {
          await loadInto(page, kind, bytesFile(kind === 'report' ? 'report.txt' : 'result.txt', text));
          const st = await state(page);
          for (const name of ['pressure', 'difference', 'energy']) {
            const m = st.plots[name];
            if (kind === 'report' && name === 'energy') continue;   // a report has no energy
            assert.ok(m.range && Number.isFinite(m.range.lo) && Number.isFinite(m.range.hi), `${kind}: ${name} has a finite range`);
            assert.ok(await paintedIn(page, name + '-plot', m, colours[name]) > 50, `${kind}: ${name} shows its line`);
            if (marked[name]) assert.ok(m.odd[marked[name]] >= 1, `${kind}: ${name} marks ${marked[name]}: ${JSON.stringify(m.odd)}`);
          }
          const legends = await page.$$eval('.plot-legend', (els) => els.map((e) => e.textContent));
          assert.ok(legends.some((l) => /inf \(marked at the edge\)/.test(l)), legends.join(' | '));
        });
      }
    },
  },
  {
    name: 'wall bands: the table of the step shown sums to its F; the histogram counts the finite speeds',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        for (const s of [0, 1, 3, 70, 500]) {
          await setSlider(page, s);
          const st = await state(page);
          const step = Math.max(1, s);
          const b = st.bands;
          assert.equal(b.step, step);
          assert.equal(b.rows.length, 6);
          assert.deepEqual(b.rows.map((r) => r.label), ['x < 3', 'y < 3', 'z < 3', '100 − x < 3', '10 − y < 3', '10 − z < 3']);
          // The bands of the state before the step, by the wall rule, counted here apart.
          const before = runStates[step - 1];
          const band = (q) => (q[0] < 3 ? 0 : q[1] < 3 ? 1 : q[2] < 3 ? 2 : 100 - q[0] < 3 ? 3 : 10 - q[1] < 3 ? 4 : 10 - q[2] < 3 ? 5 : -1);
          const counts = [0, 0, 0, 0, 0, 0], outs = [0, 0, 0, 0, 0, 0];
          before.forEach((q) => { const k = band(q); if (k >= 0) { counts[k]++; if (outsideBox(q)) outs[k]++; } });
          assert.deepEqual(b.rows.map((r) => r.count), counts, `state ${s}: particles per band`);
          assert.deepEqual(b.rows.map((r) => r.outsideCount), outs, `state ${s}: outside per band`);
          const sum = b.rows.reduce((a, r) => a + r.impulse, 0);
          assert.ok(Math.abs(sum - b.impulse) <= 1e-12 * b.impulse, 'the bands sum to the impulse');
          const F = Number(stepOf(reportLines, step).F);
          assert.ok(Math.abs(b.pressure - F) <= unit(F), `state ${s}: F ${b.pressure} vs the report's ${F}`);
          // The table as shown: six band rows and the sum, whose numbers add up.
          assert.equal(b.shown.length, 7);
          const shownSum = b.shown.slice(0, 6).reduce((a, r) => a + Number(r[2]), 0);
          assert.ok(Math.abs(shownSum - Number(b.shown[6][2])) <= 6 * unit(b.impulse), `shown rows ${shownSum} vs sum ${b.shown[6][2]}`);
          assert.equal(b.shown[6][1], String(counts.reduce((a, c) => a + c, 0)));

          const h = st.histogram;
          const finite = runStates[s].map(speed).filter(Number.isFinite);
          assert.equal(h.finite, finite.length);
          assert.equal(h.counts.reduce((a, c) => a + c, 0), finite.length, 'every finite speed is in a bin');
          finite.forEach((v) => assert.ok(v >= h.edges[0] && v <= h.edges[h.edges.length - 1] * (1 + 1e-12), `speed ${v} within the bins`));
          const e = runStates[s].reduce((a, q) => a + ((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]) * 0.005, 0);
          assert.ok(Math.abs(h.kT - (2 * e) / 300) <= 1e-12 * h.kT, `kT ${h.kT}`);
          assert.ok(h.curvePoints > 10, 'the Maxwell–Boltzmann curve is drawn');
          assert.match(h.note, new RegExp(`^kT = 2E / 3N = ${fmt(h.kT).replace(/[.+]/g, '\\$&')} `));
          assert.ok(h.bars.every((bar, i) => bar.count === h.counts[i]));
        }
      });
      // Speeds that are not finite are counted apart.
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', path.join(FIXTURES, 'odd-values.txt'));
        await setSlider(page, 1);
        const h = (await state(page)).histogram;
        const speeds = readStates(fixture('odd-values.txt'))[1].map(speed);
        assert.equal(h.finite, speeds.filter(Number.isFinite).length);
        assert.equal(h.notFinite, speeds.filter((v) => !Number.isFinite(v)).length);
        assert.ok(h.notFinite > 0);
        assert.equal(h.counts.reduce((a, c) => a + c, 0), h.finite);
      });
    },
  },
  {
    name: 'colours: a per-state scale with its maximum labelled, outside particles hollow',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        for (const s of [0, 3]) {
          await setSlider(page, s);
          const st = await state(page);
          const max = st.legend.max;
          const speeds = runStates[s].map(speed);
          assert.ok(max > 0 && max <= Math.max(...speeds), `colour maximum ${max}`);
          assert.ok(speeds.filter((v) => v > max).length <= 6, 'the maximum is near the top of this state\'s speeds');
          assert.ok(st.legend.text.includes(fmt(max)), 'the maximum is written by the legend');
          st.views.top.points.forEach((q, p) => assert.equal(q.colour, GasDraw.colourAt(speeds[p] / max), `particle ${p}`));
          const colours = new Set(st.views.top.points.map((q) => q.colour));
          assert.ok(colours.size >= 40, `state ${s}: ${colours.size} different colours`);
          // On the logarithmic scale the same maximum, the colours placed by log(1 + v).
          await page.selectOption('#colour-scale', 'log');
          const lg = await state(page);
          assert.equal(lg.legend.max, max);
          assert.equal(lg.legend.log, true);
          lg.views.top.points.forEach((q, p) => assert.equal(q.colour, GasDraw.colourAt(Math.log10(1 + speeds[p]) / Math.log10(1 + max)), `log: particle ${p}`));
          await page.selectOption('#colour-scale', 'robust');
        }
        // At state 3 most particles are outside: a ring's centre shows what is under it, a disc's does not.
        await setSlider(page, 3);
        const view = (await state(page)).views.top;
        // No other disc covers the centre, and no other ring passes near it.
        const free = (p) => view.points.every((o, i) => {
          if (i === p || !o) return true;
          const d = Math.hypot(o.px - view.points[p].px, o.py - view.points[p].py);
          return o.outside ? Math.abs(d - o.r) > 5 : d > o.r + 2;
        });
        const ring = view.points.findIndex((q, p) => q && q.outside && q.px > 2 && q.px < view.width - 2 && q.py > 2 && q.py < view.height - 2 && free(p));
        assert.ok(ring >= 0, 'a ring on its own');
        const centre = await pixel(page, 'top-view', view.points[ring].px, view.points[ring].py);
        assert.ok(nearest(centre, LIGHT_BACKGROUNDS) <= 12, `a ring is hollow: ${centre} at its centre, its colour ${view.points[ring].colour}`);
        await setSlider(page, 0);
        const view0 = (await state(page)).views.top;
        const disc = view0.points.findIndex((q, p) => q && !q.outside && onCanvas(view0, q));
        const spot = visiblePoint(view0.points, disc);
        const inside = await pixel(page, 'top-view', spot.x, spot.y);
        // (A disc lets some of the box show through.)
        assert.ok(nearest(inside, LIGHT_BACKGROUNDS) > 30, `a disc is filled: ${inside}, its colour ${view0.points[disc].colour}`);
      });
    },
  },
  {
    name: 'views: wheel zoom and drag pan keep the point under the cursor; fit all marks the far ones; no rescale while playing',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await setSlider(page, 500);
        await page.click('#fit-all');
        let st = await state(page);
        for (const name of ['top', 'side', 'end']) {
          const v = st.views[name];
          const drawn = v.points.filter(Boolean);
          const seen = drawn.filter((q) => onCanvas(v, q)).length;
          const marked = v.marks.reduce((n, m) => n + m.count, 0);
          assert.ok(seen >= 0.85 * drawn.length, `${name}: ${seen} of ${drawn.length} in sight`);
          assert.equal(seen + marked, drawn.length, `${name}: every particle is in sight or counted at an edge`);
          v.marks.forEach((m) => {
            assert.ok(m.x >= 0 && m.x <= v.width && m.y >= 0 && m.y <= v.height, 'marks are inside the canvas');
            assert.match(m.arrow, /^[←→↑↓↖↗↙↘]$/);
          });
        }
        // Playing and stepping keep the view where the fit put it.
        const cam = st.camera;
        await page.selectOption('#speed', '240');
        await page.click('#first');
        await page.click('#play');
        await page.waitForFunction(() => window.gasViewer.state().state >= 40, null, { timeout: 120000 });
        await page.click('#play');
        assert.deepEqual((await state(page)).camera, cam, 'no rescale while playing');

        const o = await origin(page, 'top-view');
        const at = { x: 300, y: 60 };
        const world = (c, v, p) => ({ x: c.x + (p.x - v.width / 2) / c.scale, y: c.y - (p.y - v.height / 2) / c.scale });
        st = await state(page);
        const before = world(st.camera, st.views.top, at);
        await page.mouse.move(o.x + at.x, o.y + at.y);
        await page.mouse.wheel(0, -300);
        st = await state(page);
        assert.ok(st.camera.scale > cam.scale * 1.5, 'the wheel zooms in');
        const after = world(st.camera, st.views.top, at);
        // To within the half pixel by which the page may place the mouse apart from where it was asked.
        const px = 1 / st.camera.scale;
        assert.ok(close(after.x, before.x, px) && close(after.y, before.y, px), `the point under the cursor stays: ${JSON.stringify([before, after])}`);
        const c0 = st.camera;
        await page.mouse.down();
        await page.mouse.move(o.x + at.x + 80, o.y + at.y + 20, { steps: 5 });
        await page.mouse.up();
        st = await state(page);
        assert.ok(close(st.camera.x, c0.x - 80 / c0.scale, 1 / c0.scale), 'dragging pans x');
        assert.ok(close(st.camera.y, c0.y + 20 / c0.scale, 1 / c0.scale), 'and y of the view dragged');
        assert.equal(st.camera.z, c0.z, 'z, which the top view does not show, stays');
        await page.click('#fit-box');
        st = await state(page);
        assert.ok(close(st.views.top.box.left, st.views.side.box.left) && close(st.views.top.scale, st.views.side.scale), 'both views share the x axis');
        assert.ok(st.views.top.box.left >= 0 && st.views.top.box.right <= st.views.top.width, 'the box fits');
      });
    },
  },
  {
    name: 'particles: hovering and clicking show index, position and velocity as the program writes them',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await setSlider(page, 2);
        const lines = blocks[2].split('\n');
        const textOf = (p) => {
          const t = lines[p].trim().split(' ');
          return `particle ${p}\nposition (${t.slice(0, 3).join(', ')})\nvelocity (${t.slice(3).join(', ')})\n` +
            `speed ${fmt(speed(t.map(Number)))}` + (outsideBox(t.map(Number)) ? '\noutside the box' : '');
        };
        await page.click('#fit-all');
        const st = await state(page);
        let checked = 0;
        for (const id of ['top-view', 'side-view']) {
          const view = id === 'top-view' ? st.views.top : st.views.side;
          const o = await origin(page, id);
          for (let p = 99; p >= 0 && checked < 4; p--) {
            if (!onCanvas(view, view.points[p]) || view.points[p].px < 0 || view.points[p].px > view.width) continue;
            let spot;
            try { spot = visiblePoint(view.points, p); } catch (err) { continue; }
            if (spot.x < 1 || spot.y < 1 || spot.x > view.width - 1 || spot.y > view.height - 1) continue;
            await page.mouse.move(o.x + spot.x, o.y + spot.y);
            const hovered = await state(page);
            assert.equal(hovered.tooltip, textOf(p), id);
            assert.equal(hovered.info, textOf(p).replace(/\n/g, '   '));
            if (checked === 0) {
              await page.mouse.click(o.x + spot.x, o.y + spot.y);
              await page.mouse.move(2, 2);
              const after = await state(page);
              assert.equal(after.tooltip, null, 'the tooltip goes with the mouse');
              assert.ok(after.info.startsWith(`particle ${p} `), 'a clicked particle stays selected');
            }
            checked++;
            break;
          }
        }
        assert.equal(checked, 2, 'a particle hovered in each view');
      });
    },
  },
  {
    name: 'keyboard: ← → space Home End move in time wherever the focused control does not use the key; buttons, boxes, the list and the slider keep theirs',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        // Per focused control, per key: the state shown after it (from state 10),
        // whether it plays, and what the control itself did. Keys a control
        // uses are its own, as the platform has them; the others move in time.
        const look = () => page.evaluate(() => ({
          s: window.GasShown.s, playing: window.GasPlayback.playing(), log: document.getElementById('log-axis').checked,
          speed: document.getElementById('speed').value,
        }));
        const T = true, F = false;
        const table = [
          // control, key, state, playing, log axis ticked, speed value changed
          ['#forward', 'ArrowRight', 11, F, F, F], ['#forward', 'End', 500, F, F, F], ['#forward', ' ', 11, F, F, F],
          ['#log-axis', ' ', 10, F, T, F], ['#log-axis', 'ArrowLeft', 9, F, F, F], ['#log-axis', 'Home', 0, F, F, F],
          ['#fit-all', ' ', 10, F, F, F], ['#fit-all', 'ArrowRight', 11, F, F, F],
          ['#slider', 'ArrowRight', 11, F, F, F], ['#slider', 'End', 500, F, F, F], ['#slider', ' ', 10, T, F, F],
          ['#speed', 'ArrowDown', 10, F, F, T], ['#speed', 'End', 10, F, F, T], ['#speed', 'Home', 10, F, F, T],
          ['body', 'ArrowRight', 11, F, F, F], ['body', 'ArrowLeft', 9, F, F, F], ['body', 'Home', 0, F, F, F],
          ['body', 'End', 500, F, F, F], ['body', ' ', 10, T, F, F],
        ];
        for (const [control, key, s, plays, log, speedChanged] of table) {
          await page.evaluate(() => {
            document.getElementById('log-axis').checked = false;
            document.getElementById('log-axis').dispatchEvent(new Event('change', { bubbles: true }));
            document.getElementById('speed').value = '10';
            if (window.GasPlayback.playing()) document.getElementById('play').click();
          });
          await setSlider(page, 10);
          if (control === 'body') await page.evaluate(() => document.activeElement && document.activeElement.blur());
          else await page.focus(control);
          await page.keyboard.press(key);
          const got = await look();
          const what = `${key === ' ' ? 'space' : key} on ${control}`;
          // Playing moves on from state 10 at once; only whether it plays is compared then.
          if (!plays) assert.equal(got.s, s, `${what}: state`);
          assert.equal(got.playing, plays, `${what}: playing`);
          assert.equal(got.log, log, `${what}: log step axis`);
          assert.equal(got.speed !== '10', speedChanged, `${what}: speed list`);
          if (plays) await page.click('#play');
        }
        await page.evaluate(() => { document.getElementById('speed').value = '10'; });
        assert.equal(await page.$eval('#speed', (e) => e.value), '10', 'the arrows did not change the speed list');
        // In a text field the keys are the field's.
        await page.evaluate(() => { const i = document.createElement('input'); i.id = 'typing'; document.body.appendChild(i); });
        await setSlider(page, 10);
        await page.focus('#typing');
        await page.keyboard.type('a b');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('Home');
        assert.equal((await state(page)).state, 10);
        assert.equal(await page.$eval('#typing', (e) => e.value), 'a b');
        const keys = await page.textContent('#keys');
        for (const k of ['←', '→', 'space', 'Home', 'End']) assert.ok(keys.includes(k), `the page lists ${k}`);
      });
    },
  },
  {
    name: 'keyboard: a focused view zooms, pans, fits and chooses particles; a focused plot zooms, pans and steps with its readout',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await setSlider(page, 10);
        for (const id of ['top-view', 'side-view', 'end-view', 'pressure-plot', 'difference-plot', 'energy-plot']) {
          assert.equal(await page.$eval('#' + id, (c) => c.tabIndex), 0, `${id} takes the focus`);
        }
        await page.focus('#top-view');
        const cam = async () => (await state(page)).camera;
        const c0 = await cam();
        // key, what it does to the camera, the chosen particle after it
        const viewKeys = [
          ['+', (a, b) => b.scale > a.scale * 1.2, null],
          ['-', (a, b) => b.scale < a.scale, null],
          ['ArrowRight', (a, b) => b.x > a.x && b.scale === a.scale, null],
          ['ArrowUp', (a, b) => b.y > a.y, null],
          ['0', (a, b) => b.mode === 'box', null],
          ['.', (a, b) => b.scale === a.scale, 0],
          ['.', () => true, 1],
          [',', () => true, 0],
          [',', () => true, 99],
          ['Escape', () => true, null],
        ];
        let before = c0;
        for (const [key, check, chosen] of viewKeys) {
          await page.keyboard.press(key);
          const st = await state(page);
          assert.ok(check(before, st.camera), `${key} on a view: ${JSON.stringify([before, st.camera])}`);
          assert.equal(st.selected, chosen, `${key} on a view: the particle chosen`);
          assert.equal(st.state, 10, `${key} on a view leaves the state`);
          before = st.camera;
        }
        await page.focus('#energy-plot');
        const win = async () => { const e = (await state(page)).plots.energy; return [e.x0, e.x1]; };
        assert.deepEqual(await win(), [0, 500]);
        await page.keyboard.press('+');
        const [a0, a1] = await win();
        assert.ok(a0 <= 10 && a1 < 500 && a1 - a0 < 500, `+ zooms about the state shown: ${[a0, a1]}`);
        await page.keyboard.press(']');
        const [b0, b1] = await win();
        assert.ok(b0 > a0 && b1 - b0 === a1 - a0, `] pans: ${[a0, a1]} → ${[b0, b1]}`);
        await page.keyboard.press('0');
        assert.deepEqual(await win(), [0, 500]);
        await page.keyboard.press('ArrowRight');
        const st = await state(page);
        assert.equal(st.state, 11, '→ on a plot steps');
        // The readout follows in a task of its own, once the time bar has moved the state.
        await page.waitForFunction(() => /state 11:/.test(window.gasViewer.state().readout), null, { timeout: 60000 });
        // The focus ring is drawn.
        assert.notEqual(await page.$eval('#energy-plot', (c) => getComputedStyle(c).outlineStyle), 'none');
      });
    },
  },
  {
    name: 'no phantom runs: random bytes are not a snapshot file; of a drop with two snapshots the second is named as left unread',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        const junk = Array.from({ length: 200000 }, (_, i) => (i * 7919 + 13) % 251);
        const dropped = (files) => page.evaluate(([list, bytes]) => {
          const d = new DataTransfer();
          for (const [name, text] of list) d.items.add(new File([text === null ? new Uint8Array(bytes) : text], name));
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
        }, [files, junk]);
        // Nothing loaded: nothing to save.
        const disabled = () => page.evaluate(() => ['png-views', 'csv-particles', 'csv', 'png-plots'].map((id) => document.getElementById(id).disabled));
        assert.deepEqual(await disabled(), [true, true, true, true]);
        await dropped([['junk.bin', null]]);
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot === 1);
        let st = await state(page);
        assert.equal(st.stateCount, 0);
        assert.deepEqual(st.messages.map((m) => m.level), ['error', 'info'], JSON.stringify(st.messages));
        assert.match(st.messages[0].text, /^junk\.bin: line 1, field 1: ".*" is not a number \(particle 0 of state 0\); this is not a snapshot file \(result\.txt\)$/);
        assert.match(st.messages[1].text, /nothing of it is shown/);
        // Two snapshots and a report in one drop: the first snapshot and the report are read.
        await dropped([['result.txt', runText], ['junk.bin', null], ['report.txt', reportLines.join('\n')]]);
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot === 2 && window.gasViewer.state().loads.report === 1);
        await page.waitForFunction(() => window.gasViewer.state().messages.some((m) => /left unread/.test(m.text)));
        st = await state(page);
        assert.equal(st.stateCount, 501);
        assert.equal(st.stepCount, 500);
        assert.ok(st.messages.some((m) => m.level === 'warning' && /^result\.txt: also dropped and left unread \(one snapshot at a time\): junk\.bin$/.test(m.text)),
          JSON.stringify(st.messages));
        assert.equal(st.comparison.sameRun, true);
        assert.deepEqual(await disabled(), [false, false, false, false]);
      });
    },
  },
  {
    name: 'layout: no sideways scrolling at 390 px, legends whole, one screen at 1920 × 1080, light and dark',
    async fn(browser) {
      const cases = [
        [{ width: 390, height: 844 }, 'light'],
        [{ width: 390, height: 844 }, 'dark'],
        [{ width: 1920, height: 1080 }, 'light'],
        [{ width: 1920, height: 1080 }, 'dark'],
      ];
      for (const [viewport, scheme] of cases) {
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', RUN);
          await loadInto(page, 'report', REPORT);
          await setSlider(page, 3);
          const where = `${viewport.width}x${viewport.height} ${scheme}`;
          const m = await page.evaluate(() => {
            const box = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.getBoundingClientRect().toJSON());
            return {
              scrollWidth: document.documentElement.scrollWidth,
              legendItems: box('.plot-legend .item, .key-items, #legend, #legend-caption'),
              canvases: box('canvas'),
              views: box('canvas.view'),
              plots: box('canvas.plot'),
              // A box that scrolls sideways inside the page hides what it holds just as well.
              sideways: Array.from(document.querySelectorAll('.table-wrap, .panel, section'))
                .filter((e) => e.scrollWidth > e.clientWidth + 1)
                .map((e) => `${e.className || e.tagName}: ${e.scrollWidth} > ${e.clientWidth}`),
              background: getComputedStyle(document.body).backgroundColor,
            };
          });
          assert.ok(m.scrollWidth <= viewport.width, `${where}: the page is ${m.scrollWidth} px wide`);
          assert.deepEqual(m.sideways, [], `${where}: boxes that scroll sideways`);
          for (const r of [...m.legendItems, ...m.canvases]) {
            assert.ok(r.left >= 0 && r.right <= viewport.width + 0.5, `${where}: ${JSON.stringify(r)} within the width`);
          }
          if (viewport.width >= 1920) {
            for (const r of [...m.views, ...m.plots]) assert.ok(r.bottom <= viewport.height, `${where}: ${JSON.stringify(r)} on the first screen`);
          }
          if (viewport.width < 500) {
            // Every control to tap is at least 24 px high, a box with its label.
            const small = await page.evaluate(() => Array.from(document.querySelectorAll('button, select, input, summary'))
              .filter((e) => e.offsetParent !== null && e.type !== 'file' && e.type !== 'range')
              .map((e) => [e.id || e.textContent.trim().slice(0, 20), (e.closest('label') || e).getBoundingClientRect().height])
              .filter(([, h]) => h < 24));
            assert.deepEqual(small, [], `${where}: tap targets under 24 px`);
          }
          const [r, g, b] = m.background.match(/\d+/g).map(Number);
          assert.equal(r + g + b < 150, scheme === 'dark', `${where}: background ${m.background}`);
          const plotBg = await pixel(page, 'pressure-plot', 3, 3);
          assert.equal(plotBg.split(',').map(Number).reduce((a, c) => a + c, 0) < 200, scheme === 'dark', `${where}: plot background ${plotBg}`);
        }, viewport, 1, scheme);
      }
      // The system switching to dark while the page is open repaints the canvases.
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        const sum = async () => (await pixel(page, 'pressure-plot', 3, 3)).split(',').map(Number).reduce((a, c) => a + c, 0);
        assert.ok(await sum() > 600);
        await page.emulateMedia({ colorScheme: 'dark' });
        // The media query matches at once; the page hears of the change with
        // the next rendering update. Its colours are the style sheet's dark
        // ones once it has.
        await page.waitForFunction(() => matchMedia('(prefers-color-scheme: dark)').matches &&
          window.GasApp.theme().plotBg === getComputedStyle(document.documentElement).getPropertyValue('--plot-bg').trim());
        await state(page);
        assert.ok(await sum() < 200, 'the plot turned dark');
        const m = (await state(page)).plots.pressure;
        assert.ok(await paintedIn(page, 'pressure-plot', m, [255, 138, 76]) > 50, 'F in its dark-scheme colour');
      });
    },
  },
  {
    name: 'files: a trailing empty line is named but loses nothing, a damaged block is skipped and named, the same file again reloads',
    async fn(browser) {
      const good = firstStates(12);
      const damagedLines = good.split('\n');
      damagedLines[5 * 101 + 40] = '1 2 3 ';     // state 5, particle 40
      const cases = [
        // name, text, states kept, a message that must be shown (or null: only the info line)
        ['the whole run', good, 12, null],
        // gas never writes it: named as gas-export names it, with every state kept.
        ['trailing empty line', good + '\n', 12, /line 1213: an empty line where a particle line should be \(particle 0 of state 12\); showing the 12 whole states/],
        // The damaged state 5 leaves a gap; the states after it keep their numbers.
        ['damaged block in the middle', damagedLines.join('\n'), 12, /line 546/],
      ];
      await withViewer(browser, async (page) => {
        for (const [what, text, kept, message] of cases) {
          await loadInto(page, 'snapshot', bytesFile('result.txt', text));
          const st = await state(page);
          assert.equal(st.stateCount, kept, `${what}: ${st.stateCount} states`);
          if (message === null) {
            assert.deepEqual(st.messages.map((m) => m.level), ['info'], `${what}: ${JSON.stringify(st.messages)}`);
          } else {
            assert.ok(st.messages.some((m) => m.level !== 'info' && message.test(m.text)), `${what}: ${JSON.stringify(st.messages)}`);
            const shown = await page.$$eval('#messages li', (items) => items.map((li) => li.textContent));
            assert.ok(shown.some((t) => message.test(t)), `${what}: shown on the page`);
          }
          // The states after the damage are whole and in order.
          await page.keyboard.press('End');
          const last = await state(page);
          assert.deepEqual(last.particles.map((q) => q.x), runStates[11].map((q) => q[0]), `${what}: the last state`);
        }
        // Picking the same file again reads it again.
        for (let i = 1; i <= 2; i++) {
          await loadInto(page, 'snapshot', RUN);
          assert.equal(await page.$eval('#snapshot-input', (e) => e.value), '', 'the input is emptied for the next pick');
        }
        assert.equal((await state(page)).stateCount, 501);
      });
    },
  },
  {
    name: 'reload: a dropped run that is still growing is read again by the reload button; a picked one is picked again',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        // What the disk holds, behind a handle like the one Chromium gives for a dropped file.
        await page.evaluate(() => {
          window.disk = {};
          DataTransferItem.prototype.getAsFileSystemHandle = function () {
            const name = this.getAsFile().name;
            return Promise.resolve({ kind: 'file', name, getFile: async () => window.disk[name] });
          };
        });
        const put = (text) => page.evaluate((t) => { window.disk['result.txt'] = new File([t], 'result.txt'); }, text);
        await put(firstStates(40));
        const dt = await page.evaluateHandle(() => { const d = new DataTransfer(); d.items.add(window.disk['result.txt']); return d; });
        await page.dispatchEvent('body', 'drop', { dataTransfer: dt });
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot === 1);
        assert.equal((await state(page)).stateCount, 40);
        await put(firstStates(40) + blocks[40].slice(0, 3000));
        await page.click('#reload');
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot === 2);
        let st = await state(page);
        assert.equal(st.stateCount, 40);
        assert.ok(st.messages.some((m) => m.level === 'warning' && /: the file ends (inside the line \(particle \d+ of|after \d+ of the 100 particle lines of) state 40/.test(m.text)),
          'the cut block is named');
        await put(firstStates(120));
        await page.click('#reload');
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot === 3);
        st = await state(page);
        assert.equal(st.stateCount, 120);
        assert.equal(st.plots.energy.xMax, 119);
      });
      // A file picked with the button that has grown since: Chromium will not read it again,
      // and the page says what to do.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-viewer-'));
      try {
        const file = path.join(dir, 'result.txt');
        fs.writeFileSync(file, firstStates(10));
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', file);
          fs.appendFileSync(file, blocks[10] + '\n\n');
          await page.click('#reload');
          await page.waitForFunction(() => window.gasViewer.state().loads.snapshot === 2);
          const st = await state(page);
          assert.ok(st.messages.some((m) => m.level === 'error' && /pick it again or drop it/.test(m.text)), JSON.stringify(st.messages));
          await loadInto(page, 'snapshot', file);
          assert.equal((await state(page)).stateCount, 11, 'picked again, it is read as it is now');
        });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'loading: the first states of a large file can be viewed while the rest loads',
    async fn(browser) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-viewer-'));
      const file = path.join(dir, 'result.txt');
      try {
        // The real run's states, 16 times over: 8,016 states, 40 MB.
        fs.writeFileSync(file, runText.repeat(16));
        await withViewer(browser, async (page) => {
          // The loader's workers are held back once the first part's first
          // chunk of states has reached the page: the rest is still loading
          // until the test lets it through, however fast the machine reads.
          await page.evaluate(holdWorkerMessages);
          await page.evaluate(() => {
            let passed = false;
            window.gasHeld.set((d) => {
              if (passed) return true;
              passed = d && d.type === 'chunk' && d.segment === 0;
              return false;
            });
          });
          await page.setInputFiles('#snapshot-input', file);
          await page.waitForFunction(() => {
            const s = window.gasViewer.state();
            return s.stateCount > 0 && s.views.top.points.some(Boolean) && s.plots.energy.range;
          });
          const seen = await state(page);
          assert.ok(seen.loading.snapshot, 'states were shown before the load ended');
          assert.equal(seen.stateCount, 256, 'the first chunk\'s states');
          assert.ok(seen.progress.shown && seen.progress.value < 1, JSON.stringify(seen.progress));
          assert.equal(seen.loads.snapshot, 0);
          await page.evaluate(() => window.gasHeld.set(null));
          await page.waitForFunction(() => window.gasViewer.state().loads.snapshot > 0, null, { timeout: 120000 });
          const st = await state(page);
          assert.equal(st.stateCount, 8016);
          assert.equal(st.progress.shown, false);
        });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'export: the series as CSV and the views and plots as PNG',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        const downloads = [
          ['#csv', 'result-series.csv', (buf) => {
            const rows = buf.toString('utf8').trim().split('\n').map((l) => l.split(','));
            assert.deepEqual(rows[0], ['step', 'F (report)', 'p (report)', 'D (report)', 'E (result.txt)',
              'F (from result.txt)', 'p (from result.txt)', 'D (from result.txt)', 'particles outside the box']);
            assert.equal(rows.length, 502);
            assert.deepEqual(rows[1].slice(0, 4), ['0', '', '', '']);
            for (const s of [1, 2, 250, 500]) {
              const want = stepOf(reportLines, s);
              assert.deepEqual(rows[s + 1].slice(0, 4), [String(s), want.F, want.p, want.D], `row of step ${s}`);
              assert.equal(Number(rows[s + 1][8]), runStates[s].filter(outsideBox).length);
              assert.equal(Number(rows[s + 1][7]), Number(rows[s + 1][5]) - Number(rows[s + 1][6]), `D of step ${s} is F − p`);
              const e = runStates[s].reduce((a, q) => a + ((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]) * 0.005, 0);
              assert.ok(Math.abs(Number(rows[s + 1][4]) - e) <= 1e-12 * e);
            }
          }],
          ['#png-views', 'result-state-0.png', null],
          ['#png-plots', 'result-plots.png', null],
        ];
        for (const [button, name, check] of downloads) {
          const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
          assert.equal(download.suggestedFilename(), name);
          const buf = fs.readFileSync(await download.path());
          if (check) check(buf);
          else assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${name} is a PNG`);
        }
      });
    },
  },
  {
    name: 'high-density screens: at device scale 2 discs and the marker are painted at twice their CSS position',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        const st = await state(page);
        checkView(st.views.top, runStates[0], 1);
        for (const [id, view] of [['top-view', st.views.top], ['side-view', st.views.side]]) {
          let painted = 0;
          for (const pt of view.points) {
            if (!onCanvas(view, pt) || pt.px < 0 || pt.px >= view.width) continue;
            if (!LIGHT_BACKGROUNDS.includes(await pixel(page, id, pt.px, pt.py))) painted++;
          }
          assert.ok(painted >= 95, `${id}: ${painted} disc centres painted`);
        }
        await setSlider(page, 250);
        const m = (await state(page)).plots.energy;
        const red = await pixel(page, 'energy-plot', m.x, m.top - 6);
        const plotBg = await pixel(page, 'energy-plot', 3, 3);
        assert.ok(nearest(red, ['228,0,43']) < 30 && nearerTo(red, ['228,0,43'], [plotBg]), `the marker is painted where the hook says: ${red}`);
      }, { width: 1000, height: 1400 }, 2);
    },
  },
  {
    name: 'odd values: nan positions are left out, inf and exponent forms read back as written',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', path.join(FIXTURES, 'odd-values.txt'));
        await setSlider(page, 1);
        const st = await state(page);
        assert.equal(st.views.top.points[3], null, 'x = nan');
        assert.notEqual(st.views.top.points[10], null, 'x and y are finite');
        assert.equal(st.views.side.points[10], null, 'z = nan');
        assert.equal(st.particles[5].vx, Infinity);
        assert.equal(st.particles[9].x, 1234570);
        assert.match(st.boxStatus, /2 with a position that is not finite \(not drawn\)\. Total kinetic energy: nan\./);
        const o = await origin(page, 'top-view');
        const spot5 = visiblePoint(st.views.top.points, 5);
        await page.mouse.move(o.x + spot5.x, o.y + spot5.y);
        assert.match((await state(page)).tooltip, /^particle 5\nposition \(50, 5, 5\)\nvelocity \(inf, 0, 0\)\nspeed inf$/);
        assert.ok(st.plots.energy.odd.nan >= 1, 'the nan energy is marked');
      });
    },
  },
  {
    name: 'screenshot: the real 500-step run with its report, state 3, log step axis, a particle hovered',
    async fn(browser) {
      // The README's picture is only replaced on request, so a test run leaves the tree as
      // it was: UPDATE_SCREENSHOT=1 npm test writes docs/screenshot.png.
      const out = process.env.UPDATE_SCREENSHOT
        ? path.join(VIEWER, 'docs', 'screenshot.png')
        : path.join(os.tmpdir(), `gas-viewer-screenshot-${process.pid}.png`);
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        await setSlider(page, 3);
        await page.check('#log-axis');
        const st = await state(page);
        const view = st.views.top;
        const p = view.points.findIndex((q, i) => q && q.outside && onCanvas(view, q) && q.px > 200 && q.px < view.width - 200 &&
          q.py > 20 && q.py < view.height - 20 && (() => { try { visiblePoint(view.points, i); return true; } catch (e) { return false; } })());
        const o = await origin(page, 'top-view');
        const spot = visiblePoint(view.points, p);
        await page.mouse.move(o.x + spot.x, o.y + spot.y);
        assert.match((await state(page)).tooltip, new RegExp(`^particle ${p}\\n`));
        fs.mkdirSync(path.dirname(out), { recursive: true });
        await page.screenshot({ path: out });
      }, { width: 1920, height: 1080 });
      const head = fs.readFileSync(out).subarray(0, 8);
      if (!process.env.UPDATE_SCREENSHOT) fs.rmSync(out, { force: true });
      assert.deepEqual([...head], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    },
  },
];

module.exports = {
  name: 'browser',
  setup: launch,
  teardown: (browser) => browser.close(),
  tests,
};
