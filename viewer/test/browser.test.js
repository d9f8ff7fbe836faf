// The page in headless Chromium, opened from disk, driven like a person would.
// Every test fails on any page error or console error.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { VIEWER, FIXTURES, fixture, readStates, launch, openViewer, state, loadInto, bytesFile } = require('./lib.js');
const { g, makeRun, bigValue, writeBigSnapshot } = require('./gen.js');

const SMALL = path.join(FIXTURES, 'small.txt');
const SMALL_REPORT = path.join(FIXTURES, 'small-report.txt');
const BACKGROUNDS = ['251,251,248', '238,243,248'];   // outside and inside the box

const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
const same = (a, b) => Object.is(a, b) || (Number.isNaN(a) && Number.isNaN(b));
const energyOf = (st) => st.reduce((e, q) => e + (q[3] ** 2 + q[4] ** 2 + q[5] ** 2) * 0.01 / 2, 0);

// Runs body with a fresh page; the page must report no problem.
async function withViewer(browser, body) {
  const v = await openViewer(browser);
  let failure = null;
  try {
    await body(v.page);
  } catch (err) {
    failure = err;
  }
  try {
    await v.close();
  } catch (err) {
    failure = failure || err;
  }
  if (failure) throw failure;
}

async function pixel(page, canvasId, x, y) {
  return page.evaluate(([id, px, py]) => {
    const c = document.getElementById(id);
    const d = c.getContext('2d').getImageData(Math.round(px), Math.round(py), 1, 1).data;
    return `${d[0]},${d[1]},${d[2]}`;
  }, [canvasId, x, y]);
}

async function canvasOrigin(page, id) {
  return page.$eval('#' + id, (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
}

async function setSlider(page, value) {
  await page.evaluate((v) => {
    const s = document.getElementById('slider');
    s.value = String(v);
    s.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

// The drawn view must put every finite particle where its data says, to scale.
function checkView(view, particles, axis) {
  const b = view.box;
  assert.ok(close((b.right - b.left) / (b.bottom - b.top), 10), 'the box is drawn 10 times longer than high');
  const scale = (b.right - b.left) / 100;
  assert.ok(close(view.scale, scale));
  particles.forEach((q, p) => {
    const x = q[0], y = q[axis];
    const pt = view.points[p];
    if (!Number.isFinite(x) || !Number.isFinite(y)) { assert.equal(pt, null, `particle ${p} is not drawn`); return; }
    assert.ok(close(pt.px, b.left + x * scale), `particle ${p}: px ${pt.px} for x ${x}`);
    assert.ok(close(pt.py, b.bottom - y * scale), `particle ${p}: py ${pt.py} for ${axis === 1 ? 'y' : 'z'} ${y}`);
    assert.ok(close(pt.r, Math.max(1.5, 3 * scale)), `particle ${p}: radius`);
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

const tests = [
  {
    name: 'runs: every state is drawn where its data puts it, with its energy and plot marker',
    async fn(browser) {
      const runs = [
        ['small.txt', 'small-report.txt'],
        ['program/result.txt', 'program/report.txt'],   // the real program's output
      ];
      for (const [resultName, reportName] of runs) {
        const expected = readStates(fixture(resultName));
        const last = expected.length - 1;
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', path.join(FIXTURES, resultName));
          await loadInto(page, 'report', path.join(FIXTURES, reportName));
          for (let s = 0; s <= last; s++) {
            if (s > 0) await page.click('#forward');
            const st = await state(page);
            assert.equal(st.state, s);
            assert.equal(st.label, `state ${s} of ${last} ` + (s === 0 ? '(initial state)' : `(after step ${s})`));
            assert.equal(st.particles.length, 100);
            st.particles.forEach((q, p) => {
              const got = [q.x, q.y, q.z, q.vx, q.vy, q.vz];
              got.forEach((v, f) => assert.ok(same(v, expected[s][p][f]), `${resultName} state ${s} particle ${p} field ${f}: ${v}`));
            });
            checkView(st.views.top, expected[s], 1);
            checkView(st.views.side, expected[s], 2);
            // Something is painted at the centre of each disc inside the canvas.
            for (const [id, view] of [['top-view', st.views.top], ['side-view', st.views.side]]) {
              for (const pt of view.points) {
                if (pt.px < 0 || pt.px >= view.width || pt.py < 0 || pt.py >= view.height) continue;
                assert.ok(!BACKGROUNDS.includes(await pixel(page, id, pt.px, pt.py)), `${id}: nothing drawn at ${pt.px},${pt.py}`);
              }
            }
            const e = energyOf(expected[s]);
            assert.ok(Math.abs(st.energy - e) <= 1e-12 * e, `energy ${st.energy} vs ${e}`);
            for (const name of ['pressure', 'difference', 'energy']) {
              const m = st.plots[name];
              assert.equal(m.xMax, last);
              assert.ok(close(m.x, m.left + (s / last) * (m.right - m.left)), `${name} marker at ${m.x}`);
            }
          }
          assert.ok(await page.isDisabled('#forward'), 'no step past the last state');
          for (let s = last; s > 0; s--) await page.click('#back');
          assert.equal((await state(page)).state, 0);
          assert.ok(await page.isDisabled('#back'));
          const st = await state(page);
          assert.deepEqual(st.messages.map((m) => m.level), ['info', 'info'], JSON.stringify(st.messages));
          assert.match(st.messages[0].text, new RegExp(`^${path.basename(resultName).replace('.', '\\.')}: read ${last + 1} states \\(${101 * (last + 1)} lines\\)`));
          assert.match(st.messages[1].text, new RegExp(`^${path.basename(reportName).replace('.', '\\.')}: read ${last} steps`));
        });
      }
    },
  },
  {
    name: 'drop: both files dropped at once are told apart by their first line',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        const files = [['report.txt', fixture('small-report.txt')], ['result.txt', fixture('small.txt')]];
        const dt = await page.evaluateHandle((list) => {
          const d = new DataTransfer();
          for (const [name, text] of list) d.items.add(new File([text], name, { type: 'text/plain' }));
          return d;
        }, files);
        await page.dispatchEvent('body', 'drop', { dataTransfer: dt });
        await page.waitForFunction(() => {
          const l = window.gasViewer.state().loads;
          return l.snapshot === 1 && l.report === 1;
        });
        const st = await state(page);
        assert.equal(st.stateCount, 3);
        assert.equal(st.stepCount, 2);
        assert.deepEqual(st.messages.map((m) => m.level), ['info', 'info']);
      });
    },
  },
  {
    name: 'plots: hovering reads the report\'s own numbers, clicking goes to that state',
    async fn(browser) {
      const expected = readStates(fixture('small.txt'));
      const report = fixture('small-report.txt').split('\n');
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', SMALL);
        await loadInto(page, 'report', SMALL_REPORT);
        const m = (await state(page)).plots.pressure;
        const o = await canvasOrigin(page, 'pressure-plot');
        const at = (step) => ({ x: o.x + m.left + (step / 2) * (m.right - m.left), y: o.y + (m.top + m.bottom) / 2 });
        for (const step of [1, 2]) {
          const [F, p] = report[2 * step - 1].split(' ');
          const D = report[2 * step].trim();
          await page.mouse.move(at(step).x, at(step).y);
          const st = await state(page);
          assert.equal(st.readout, `step ${step}:  F = ${F}   p = ${p}   D = ${D}\nstate ${step}:  E = ${g(energyOf(expected[step]))}`);
        }
        await page.mouse.move(at(0).x + 1, at(0).y);
        assert.match((await state(page)).readout, /^state 0 is the initial state: no step yet\nstate 0:  E = /);
        await page.mouse.click(at(2).x, at(2).y);
        assert.equal((await state(page)).state, 2);
        const eo = await canvasOrigin(page, 'energy-plot');
        const em = (await state(page)).plots.energy;
        await page.mouse.click(eo.x + em.left + (em.right - em.left) / 2, eo.y + em.top + 5);
        assert.equal((await state(page)).state, 1);
      });
    },
  },
  {
    name: 'particles: hovering and clicking show index, position and velocity',
    async fn(browser) {
      const block = fixture('small.txt').split('\n\n')[2].split('\n');
      const tooltipOf = (p) => {
        const t = block[p].trim().split(' ');
        return `particle ${p}\nposition (${t.slice(0, 3).join(', ')})\nvelocity (${t.slice(3).join(', ')})\n` +
          `speed ${g(Math.hypot(...t.slice(3).map(Number)))}`;
      };
      // A particle that is on the canvas and not wholly covered: 42 if it can be.
      const pick = (view) => {
        for (const p of [42, ...Array.from({ length: 100 }, (_, i) => 99 - i)]) {
          const q = view.points[p];
          if (!q || q.px < 0 || q.px > view.width || q.py < 0 || q.py > view.height) continue;
          try { return { p, spot: visiblePoint(view.points, p) }; } catch (err) { /* covered: try the next */ }
        }
        throw new Error('no particle to hover');
      };
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', SMALL);
        await setSlider(page, 2);
        const st = await state(page);
        assert.equal(st.state, 2);
        for (const id of ['top-view', 'side-view']) {
          const { p, spot } = pick(id === 'top-view' ? st.views.top : st.views.side);
          const o = await canvasOrigin(page, id);
          await page.mouse.move(o.x + spot.x, o.y + spot.y);
          const hovered = await state(page);
          assert.equal(hovered.tooltip, tooltipOf(p), id);
          assert.equal(hovered.info, tooltipOf(p).replace(/\n/g, '   '), id);
        }
        const { p, spot } = pick(st.views.top);
        assert.equal(p, 42, 'particle 42 can be seen from above');
        assert.match(tooltipOf(42), /^particle 42\nposition \(39\.925, -0\.45, 3\.4\)\nvelocity \(-1, -9\.75, 2\)/);
        const o = await canvasOrigin(page, 'top-view');
        await page.mouse.click(o.x + spot.x, o.y + spot.y);
        await page.mouse.move(5, 5);
        const after = await state(page);
        assert.equal(after.tooltip, null, 'the tooltip goes with the mouse');
        assert.match(after.info, /^particle 42 /, 'a clicked particle stays selected');
        await page.click('#back');
        assert.match((await state(page)).info, /^particle 42 {3}position \(40\.025, 0\.525, 3\.2\)/, 'the selection follows the particle');
      });
    },
  },
  {
    name: 'view: fitting all particles brings the ones outside the box into view',
    async fn(browser) {
      const st2 = readStates(fixture('small.txt'))[2];
      const outside = st2.filter((q) => q[0] < 0 || q[0] > 100 || q[1] < 0 || q[1] > 10 || q[2] < 0 || q[2] > 10).length;
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', SMALL);
        await setSlider(page, 2);
        let st = await state(page);
        assert.ok(st.views.top.points[7].px > st.views.top.width, 'x = 130 is off the canvas when the box fills it');
        assert.match(await page.textContent('#box-status'), new RegExp(`^${outside} particles outside the box`));
        await page.selectOption('#fit', 'all');
        st = await state(page);
        for (const [name, axis] of [['top', 1], ['side', 2]]) {
          const view = st.views[name];
          checkView(view, st2, axis);
          view.points.forEach((pt, p) => {
            assert.ok(pt.px - pt.r >= 0 && pt.px + pt.r <= view.width, `${name}: particle ${p} within the width`);
            assert.ok(pt.py - pt.r >= 0 && pt.py + pt.r <= view.height, `${name}: particle ${p} within the height`);
          });
        }
        assert.ok(close(st.views.top.box.left, st.views.side.box.left) && close(st.views.top.scale, st.views.side.scale),
          'both views share the x axis');
      });
    },
  },
  {
    name: 'colours: each disc has the legend\'s colour at its speed, for both speed scales',
    async fn(browser) {
      const states = readStates(fixture('small.txt'));
      const speed = (q) => Math.hypot(q[3], q[4], q[5]);
      const runMax = Math.max(...states.flat().map(speed));
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', SMALL);
        await setSlider(page, 1);
        // The legend bar spans columns 10..349 of its canvas, 0 to the top speed
        // (the two end columns carry its frame).
        const legend = await page.evaluate(() => {
          const d = document.getElementById('legend').getContext('2d').getImageData(0, 10, 420, 1).data;
          const out = [];
          for (let i = 0; i < 420; i++) out.push([d[4 * i], d[4 * i + 1], d[4 * i + 2]]);
          return out;
        });
        const rgb = (c) => /^rgb\((\d+),(\d+),(\d+)\)$/.exec(c).slice(1).map(Number);
        for (const scale of ['run', 'state']) {
          await page.selectOption('#colour-scale', scale);
          const st = await state(page);
          const top = scale === 'run' ? runMax : Math.max(...states[1].map(speed));
          const legendNow = scale === 'run' ? legend : await page.evaluate(() => {
            const d = document.getElementById('legend').getContext('2d').getImageData(0, 10, 420, 1).data;
            return Array.from({ length: 420 }, (_, i) => [d[4 * i], d[4 * i + 1], d[4 * i + 2]]);
          });
          assert.deepEqual(legendNow.slice(10, 350), legend.slice(10, 350), 'the colour bar itself does not change');
          states[1].forEach((q, p) => {
            const column = Math.min(348, Math.max(11, 10 + Math.round((speed(q) / top) * 339)));
            const want = legend[column];
            const got = rgb(st.views.top.points[p].colour);
            assert.ok(got.every((c, k) => Math.abs(c - want[k]) <= 4), `${scale}: particle ${p} ${got} vs ${want}`);
            assert.equal(st.views.side.points[p].colour, st.views.top.points[p].colour);
          });
        }
        const fastest = states[1].map(speed).indexOf(Math.max(...states[1].map(speed)));
        assert.equal((await state(page)).views.top.points[fastest].colour, 'rgb(253,231,37)', 'the fastest takes the top colour');
      });
    },
  },
  {
    name: 'high-density screens: at device scale 2 discs and the marker are painted at twice their CSS position',
    async fn(browser) {
      const expected = readStates(fixture('small.txt'));
      const v = await openViewer(browser, { width: 1000, height: 1400 }, 2);
      try {
        await loadInto(v.page, 'snapshot', SMALL);
        await loadInto(v.page, 'report', SMALL_REPORT);
        await v.page.click('#forward');
        const st = await state(v.page);
        checkView(st.views.top, expected[1], 1);
        checkView(st.views.side, expected[1], 2);
        for (const [id, view] of [['top-view', st.views.top], ['side-view', st.views.side]]) {
          for (const pt of view.points) {
            if (pt.px < 0 || pt.px >= view.width) continue;
            assert.ok(!BACKGROUNDS.includes(await pixel(v.page, id, 2 * pt.px, 2 * pt.py)), `${id}: nothing drawn at 2 × ${pt.px},${pt.py}`);
          }
        }
        const m = st.plots.difference;
        const red = await pixel(v.page, 'difference-plot', 2 * m.x, 2 * (m.top + m.bottom) / 2);
        assert.equal(red, '228,0,43', 'the marker is painted where the hook says');
      } finally {
        await v.close();
      }
    },
  },
  {
    name: 'odd values: nan positions are left out, inf and exponent forms read back as written',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', path.join(FIXTURES, 'odd-values.txt'));
        await setSlider(page, 1);
        await page.selectOption('#fit', 'all');
        const st = await state(page);
        assert.equal(st.views.top.points[3], null, 'x = nan');
        assert.equal(st.views.side.points[3], null, 'x = nan');
        assert.notEqual(st.views.top.points[10], null, 'x and y are finite');
        assert.equal(st.views.side.points[10], null, 'z = nan');
        assert.equal(st.particles[5].vx, Infinity);
        assert.equal(st.particles[6].vx, -Infinity);
        assert.equal(st.particles[9].x, 1234570);
        assert.ok(Number.isNaN(st.energy));
        assert.match(await page.textContent('#box-status'), /2 with a position that is not finite \(not drawn\)\. Total kinetic energy: nan$/);
        const o = await canvasOrigin(page, 'top-view');
        const spot = visiblePoint(st.views.top.points, 9);
        await page.mouse.move(o.x + spot.x, o.y + spot.y);
        assert.equal((await state(page)).tooltip,
          'particle 9\nposition (1.23457e+006, -5e-005, 5)\nvelocity (1.23457e+006, 0, 0)\nspeed 1.23457e+006');
        await page.selectOption('#fit', 'box');
        const spot5 = visiblePoint((await state(page)).views.top.points, 5);
        await page.mouse.move(o.x + spot5.x, o.y + spot5.y);
        assert.match((await state(page)).tooltip, /^particle 5\nposition \(50, 5, 5\)\nvelocity \(inf, 0, 0\)\nspeed inf$/);
        assert.deepEqual((await state(page)).messages.map((m) => m.level), ['info']);
      });
    },
  },
  {
    name: 'broken files: the message names the line and what was wrong, whole states stay',
    async fn(browser) {
      const lines = fixture('small.txt').split('\n');
      const edit = (fn) => { const l = lines.slice(); fn(l); return l.join('\n'); };
      const rep = fixture('small-report.txt').split('\n');
      const cases = [
        ['snapshot', 'five numbers', edit((l) => { l[56] = '1 2 3 4 5 '; }), 0, 'error', /^bad\.txt: line 57: expected six numbers/],
        ['snapshot', 'bad number', edit((l) => { l[149] = l[149].replace(/^\S+/, '4.0q'); }), 1, 'error', /^bad\.txt: line 150: "4\.0q" is not a number/],
        ['snapshot', 'no empty line', edit((l) => { l.splice(201, 1); }), 1, 'error', /^bad\.txt: line 202: expected the empty line that ends state 1/],
        ['snapshot', 'cut in state 2', lines.slice(0, 250).join('\n') + '\n12.5 3', 2, 'warning',
          /^bad\.txt: the file ends in an unfinished block: state 2 .*showing the 2 whole states/],
        ['snapshot', 'the report instead', fixture('small-report.txt'), 0, 'error', /^bad\.txt: line 1: this is a saved console report/],
        ['report', 'bad number', rep.map((l, i) => (i === 3 ? '0 nope' : l)).join('\n'), 1, 'error', /^bad\.txt: report line 4: "nope" is not a number/],
        ['report', 'cut after F p', rep.slice(0, 4).join('\n') + '\n', 1, 'warning', /^bad\.txt: the report ends after the first line of step 2/],
      ];
      await withViewer(browser, async (page) => {
        for (const [kind, what, text, kept, level, message] of cases) {
          await loadInto(page, kind, bytesFile('bad.txt', text));
          const st = await state(page);
          const count = kind === 'snapshot' ? st.stateCount : st.stepCount;
          assert.equal(count, kept, `${what}: ${count} kept`);
          const first = st.messages.find((m) => m.level !== 'info') || st.messages[0];
          assert.equal(first.level, level, `${what}: ${first.text}`);
          assert.match(first.text, message, what);
          const shown = await page.$$eval('#messages li', (items) => items.map((li) => li.textContent));
          assert.ok(shown.some((t) => message.test(t)), `${what}: shown on the page`);
          // Start each case from a clean slate.
          await loadInto(page, kind, kind === 'snapshot' ? SMALL : SMALL_REPORT);
        }
        if (cases.length) {
          const st = await state(page);
          assert.equal(st.stateCount, 3);
          assert.equal(st.stepCount, 2);
        }
      });
    },
  },
  {
    name: 'playback: play runs to the last state and stops, pause holds, keys step',
    async fn(browser) {
      const run = makeRun(40, 2);
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', bytesFile('result.txt', run.result));
        await loadInto(page, 'report', bytesFile('report.txt', run.report));
        await page.selectOption('#speed', '240');
        await page.click('#play');
        assert.equal((await state(page)).playing, true);
        await page.waitForFunction(() => !window.gasViewer.state().playing, null, { timeout: 20000 });
        assert.equal((await state(page)).state, 40);
        await page.selectOption('#speed', '5');
        await page.click('#play');
        await page.waitForFunction(() => window.gasViewer.state().state >= 2, null, { timeout: 20000 });
        await page.click('#play');
        const held = await state(page);
        assert.equal(held.playing, false);
        await page.waitForTimeout(900);
        assert.equal((await state(page)).state, held.state, 'no step while paused');
        await page.mouse.click(5, 5);
        await page.keyboard.press('ArrowRight');
        assert.equal((await state(page)).state, held.state + 1);
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        assert.equal((await state(page)).state, held.state - 1);
      });
    },
  },
  {
    name: 'large report: 100,000 steps drawn by column min and max, exact values on hover',
    async fn(browser) {
      const n = 100000, spike = 61234;
      const F = (i) => (i === spike ? 0.05 : 0.003 + 0.0005 * Math.sin(i / 300));
      const p = (i) => 0.003 + i * 1e-9;
      let text = 'Enter number of steps\n';
      for (let i = 1; i <= n; i++) text += `${g(F(i))} ${g(p(i))}\n ${g(F(i) - p(i))}\n`;
      text += 'Hello world!\n';
      await withViewer(browser, async (page) => {
        await loadInto(page, 'report', bytesFile('report.txt', text));
        const st = await state(page);
        assert.equal(st.stepCount, n);
        const m = st.plots.pressure;
        assert.equal(m.xMax, n);
        const colour = await page.evaluate(([mm, steps]) => {
          const ctx = document.getElementById('pressure-plot').getContext('2d');
          const top = Math.ceil(mm.top) + 1, rows = Math.floor((mm.bottom - mm.top) * 0.3);
          const reach = (step) => {
            const x = Math.round(mm.left + (step / 100000) * (mm.right - mm.left));
            const d = ctx.getImageData(x - 1, top, 3, rows).data;
            for (let i = 0; i < d.length; i += 4) if (d[i] > 170 && d[i + 1] < 120 && d[i + 2] < 80) return true;
            return false;
          };
          return steps.map(reach);
        }, [m, [spike, 30000]]);
        assert.deepEqual(colour, [true, false], 'the one-step spike reaches the top of the plot, a quiet column does not');
        const o = await canvasOrigin(page, 'pressure-plot');
        const mx = Math.round(o.x + m.left + (spike / n) * (m.right - m.left)) + 0.25;
        await page.mouse.move(mx, o.y + 100);
        const readout = (await state(page)).readout;
        const step = Number(/^step (\d+):/.exec(readout)[1]);
        assert.ok(Math.abs(step - spike) <= n / (m.right - m.left), `hover near the spike reads step ${step}`);
        assert.equal(readout, `step ${step}:  F = ${g(F(step))}   p = ${g(p(step))}   D = ${g(F(step) - p(step))}`);
        // Moving through the states redraws only the marker: a hang would show here.
        const ms = await page.evaluate(() => {
          const s = document.getElementById('slider');
          const t0 = performance.now();
          for (let i = 0; i < 50; i++) { s.value = String(i * 2000); s.dispatchEvent(new Event('input')); }
          return performance.now() - t0;
        });
        assert.ok(ms < 10000, `50 state changes took ${ms} ms`);
        assert.ok(close((await state(page)).plots.pressure.x, m.left + (98000 / n) * (m.right - m.left)));
      });
    },
  },
  {
    name: 'large snapshot: 20,000 states (~100 MB) load with a progress bar while the page stays live',
    async fn(browser) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-viewer-'));
      const file = path.join(dir, 'result.txt');
      const states = 20000;
      try {
        const size = writeBigSnapshot(file, states);
        assert.ok(size > 95e6, `generated ${size} bytes`);
        await withViewer(browser, async (page) => {
          await page.evaluate(() => {
            window.ticks = { count: 0, last: performance.now(), maxGap: 0 };
            setInterval(() => {
              const now = performance.now();
              window.ticks.maxGap = Math.max(window.ticks.maxGap, now - window.ticks.last);
              window.ticks.last = now;
              window.ticks.count++;
            }, 50);
          });
          await page.setInputFiles('#snapshot-input', file);
          const samples = [];
          const started = Date.now();
          for (;;) {
            const s = await page.evaluate(() => ({ v: window.gasViewer.state(), ticks: window.ticks.count }));
            samples.push({ shown: s.v.progress.shown, value: s.v.progress.value, ticks: s.ticks });
            if (s.v.loads.snapshot > 0) break;
            assert.ok(Date.now() - started < 240000, 'the load hangs');
            await new Promise((r) => setTimeout(r, 100));
          }
          const during = samples.filter((s) => s.shown && s.value > 0 && s.value < 1);
          const values = [...new Set(during.map((s) => s.value))];
          assert.ok(values.length >= 3, `the progress bar moved: ${values.join(' ')}`);
          for (let i = 1; i < during.length; i++) assert.ok(during[i].value >= during[i - 1].value, 'progress never goes back');
          assert.ok(during[during.length - 1].ticks - during[0].ticks >= 5, 'the page timer fired during the load');
          const gap = await page.evaluate(() => window.ticks.maxGap);
          assert.ok(gap < 3000, `the page froze for ${gap} ms`);

          const st = await state(page);
          assert.equal(st.progress.shown, false);
          assert.equal(st.stateCount, states);
          assert.deepEqual(st.messages.map((m) => m.level), ['info']);
          assert.match(st.messages[0].text, /read 20000 states \(2020000 lines\)/);
          await page.focus('#slider');
          await page.keyboard.press('End');
          for (const s of [states - 1, 12345]) {
            if (s !== states - 1) await setSlider(page, s);
            const at = await state(page);
            assert.equal(at.state, s);
            let e = 0;
            at.particles.forEach((q, p) => {
              const want = [0, 1, 2, 3, 4, 5].map((f) => Number(bigValue(s, p, f)));
              assert.deepEqual([q.x, q.y, q.z, q.vx, q.vy, q.vz], want, `state ${s} particle ${p}`);
              e += (want[3] ** 2 + want[4] ** 2 + want[5] ** 2) * 0.005;
            });
            assert.ok(Math.abs(at.energy - e) <= 1e-12 * e);
          }

          // A file picked while another is loading wins; the old load is dropped.
          await page.setInputFiles('#snapshot-input', file);
          await page.waitForFunction(() => window.gasViewer.state().progress.value > 0.05, null, { timeout: 60000 });
          await loadInto(page, 'snapshot', SMALL);
          await page.waitForTimeout(500);
          const after = await state(page);
          assert.equal(after.stateCount, 3);
          assert.equal(after.progress.shown, false);
          assert.deepEqual(after.loads, { snapshot: 2, report: 0 }, 'the dropped load never finished');
          assert.match(after.messages[0].text, /^small\.txt: read 3 states/);
        });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'screenshot: a run with its report, a particle hovered',
    async fn(browser) {
      const run = makeRun(400, 3);
      // The README's picture is only replaced on request, so a test run leaves the tree as
      // it was: UPDATE_SCREENSHOT=1 npm test writes docs/screenshot.png.
      const out = process.env.UPDATE_SCREENSHOT
        ? path.join(VIEWER, 'docs', 'screenshot.png')
        : path.join(require('os').tmpdir(), `gas-viewer-screenshot-${process.pid}.png`);
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', bytesFile('result.txt', run.result));
        await loadInto(page, 'report', bytesFile('report.txt', run.report));
        await setSlider(page, 150);
        await page.setViewportSize({ width: 1280, height: 1080 });
        const st = await state(page);
        const o = await canvasOrigin(page, 'top-view');
        const spot = visiblePoint(st.views.top.points, 55);
        await page.mouse.move(o.x + spot.x, o.y + spot.y);
        assert.match((await state(page)).tooltip, /^particle 55\n/);
        fs.mkdirSync(path.dirname(out), { recursive: true });
        await page.screenshot({ path: out, fullPage: true });
      });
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
