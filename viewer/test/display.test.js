// What the page shows and how it is handled, in headless Chromium on real
// runs of the program: lines that stay lines, touch, export, gauges, the
// third view, following a particle, the colour modes and the cosmetics.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  FIXTURES, fixture, loadScripts, readStates, launch, withViewer, setSlider, state, doubleClick, loadInto, bytesFile,
  RUN, REPORT, LONG_REPORT, realRun, stepOf,
} = require('./lib.js');

const { GasParse, GasDraw } = loadScripts('lib/parse.js', 'ui/draw.js');
const fmt = GasParse.formatNumber;

const { runText, runStates, reportLines } = realRun();
const speed = (q) => Math.sqrt((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]);
const energy = (st) => st.reduce((a, q) => a + ((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]) * 0.005, 0);
const inBox = (q) => q[0] >= 0 && q[0] <= 100 && q[1] >= 0 && q[1] <= 10 && q[2] >= 0 && q[2] <= 10;
// The wall bands, written out again from the rule: the first of six that holds.
const BANDS = ['x < 3', 'y < 3', 'z < 3', '100 − x < 3', '10 − y < 3', '10 − z < 3'];
const bandOf = (q) => [q[0] < 3, q[1] < 3, q[2] < 3, 100 - q[0] < 3, 10 - q[1] < 3, 10 - q[2] < 3].indexOf(true);
const close = (a, b, eps) => Math.abs(a - b) <= eps;

async function origin(page, id) {
  return page.$eval('#' + id, (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
}

// A real touch gesture through Chromium's input pipeline: `frames` lists,
// per moment, the page points of the fingers down.
async function touch(page, frames) {
  const cdp = await page.context().newCDPSession(page);
  const points = (f) => f.map(([x, y], id) => ({ x, y, id }));
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(frames[0]) });
  for (const f of frames.slice(1)) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(f) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}
// Two fingers moving apart from `gap` to `gap` × k about (x, y), in steps.
const pinchFrames = (x, y, gap, k, steps = 6) => Array.from({ length: steps + 1 }, (u, i) => {
  const g = gap * (1 + (k - 1) * i / steps) / 2;
  return [[x - g, y], [x + g, y]];
});

async function download(page, button) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: d.suggestedFilename(), buffer: fs.readFileSync(await d.path()) };
}

// The 8-connected pieces of the pixels in a plot's area that show the colour
// rgb, also where a line only partly covers a pixel. Returns their sizes and
// the first and last column painted.
async function pieces(page, canvasId, box, rgb) {
  return page.evaluate(([id, b, want]) => {
    const c = document.getElementById(id);
    const ctx = c.getContext('2d');
    const bg = ctx.getImageData(1, 1, 1, 1).data;
    // Two columns in from the frame: a line drawn at the very edge shows
    // there only as a faint fringe.
    const x0 = Math.ceil(b.left) + 2, y0 = Math.ceil(b.top) + 1;
    const W = Math.floor(b.right - b.left) - 4, H = Math.floor(b.bottom - b.top) - 2;
    const d = ctx.getImageData(x0, y0, W, H).data;
    const w = [0, 1, 2].map((k) => want[k] - bg[k]);
    const ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const on = new Uint8Array(W * H);
    for (let i = 0; i < W * H; i++) {
      const p = [0, 1, 2].map((k) => d[4 * i + k] - bg[k]);
      const t = (p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / ww;
      const off = Math.hypot(p[0] - t * w[0], p[1] - t * w[1], p[2] - t * w[2]);
      on[i] = t >= 0.3 && off < 40 ? 1 : 0;
    }
    const sizes = [];
    let firstCol = W, lastCol = -1;
    const seen = new Uint8Array(W * H);
    for (let i = 0; i < W * H; i++) {
      if (!on[i] || seen[i]) continue;
      let n = 0;
      const stack = [i];
      seen[i] = 1;
      while (stack.length) {
        const j = stack.pop();
        n++;
        const x = j % W, y = (j - x) / W;
        firstCol = Math.min(firstCol, x); lastCol = Math.max(lastCol, x);
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const X = x + dx, Y = y + dy;
            if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
            const k = Y * W + X;
            if (on[k] && !seen[k]) { seen[k] = 1; stack.push(k); }
          }
        }
      }
      sizes.push(n);
    }
    return { sizes, firstCol, lastCol, width: W };
  }, [canvasId, box, rgb]);
}

const hexRgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));

const tests = [
  {
    name: 'lines: on a log step axis a run with more steps than pixel columns is one connected line',
    async fn(browser) {
      // The real 20,000-step report at 1920 px and the real 500-step run on a phone.
      const cases = [
        [LONG_REPORT, 'report', { width: 1920, height: 1080 }, 'light'],
        [RUN, 'snapshot', { width: 390, height: 844 }, 'dark'],
      ];
      for (const [file, kind, viewport, scheme] of cases) {
        await withViewer(browser, async (page) => {
          await loadInto(page, kind, file);
          for (const log of [true, false]) {
            await page.setChecked('#log-axis', log);
            const st = await state(page);
            const m = st.plots.difference;
            const where = `${path.basename(path.dirname(file))} at ${viewport.width} px, ${log ? 'log' : 'linear'} axis`;
            assert.ok(m.right - m.left < st.lastState, `${where}: more steps than columns`);
            const colour = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--series-d').trim());
            const p = await pieces(page, 'difference-plot', m, hexRgb(colour));
            assert.equal(p.sizes.length, 1, `${where}: one piece, not ${p.sizes.length} (${p.sizes.slice(0, 12)})`);
            // From step 1, the first step, to the last one.
            const step1 = (log ? Math.log10(2) / Math.log10(m.x1 + 1) : 1 / m.x1) * (m.right - m.left);
            assert.ok(Math.abs(p.firstCol - step1) <= 3 && p.lastCol >= p.width - 3,
              `${where}: from step 1 to the end, columns ${p.firstCol}–${p.lastCol} of ${p.width}, step 1 at ${step1}`);
          }
        }, viewport, 1, scheme);
      }
    },
  },
  {
    name: 'lines: after a load the plots finish drawing in the frames that follow, unasked, as a render at once draws them',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        // Each plot's pixels (a hash and the count of pixels other than the
        // background), read without the hook, which would draw what is left.
        const pictures = () => page.evaluate(() => ['pressure-plot', 'difference-plot', 'energy-plot'].map((id) => {
          const c = document.getElementById(id);
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let hash = 2166136261, painted = 0;
          for (let i = 0; i < d.length; i++) {
            hash = Math.imul(hash ^ d[i], 16777619) >>> 0;
            if (i % 4 === 0 && (d[i] !== d[0] || d[i + 1] !== d[1] || d[i + 2] !== d[2])) painted++;
          }
          return { id, hash, painted };
        }));
        const empty = await pictures();
        await page.setInputFiles('#snapshot-input', RUN);
        await page.waitForFunction(() => document.getElementById('energy-title').textContent.includes('from result.txt') &&
          document.getElementById('progress-row').hidden, null, { polling: 'raf' });
        // Until the page has nothing left to draw, asked only by the frames.
        await page.waitForFunction(() => !window.GasApp.drawing(), null, { polling: 'raf', timeout: 120000 });
        const later = await pictures();
        later.forEach((p, i) => assert.ok(p.painted > empty[i].painted + 200, `${p.id} shows the run: ${p.painted} pixels against ${empty[i].painted}`));
        // The log axis on and off again: each a render at once, which draws every plot anew.
        for (const log of [true, false]) await page.setChecked('#log-axis', log);
        assert.deepEqual(await pictures(), later);
      });
    },
  },
];

tests.push(
  {
    name: 'touch: a pinch zooms the views about its midpoint and the plots\' steps, one finger pans a view, the hints name the fingers',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        const hints = () => page.evaluate(() => [document.getElementById('views-hint').textContent, document.getElementById('plots-hint').textContent]);
        const o = await origin(page, 'top-view');
        let st = await state(page);
        const c0 = st.camera, v = st.views.top;
        const at = { x: v.width / 2 + 40, y: v.height / 2 };
        const world = (c, p) => ({ x: c.x + (p.x - v.width / 2) / c.scale, y: c.y - (p.y - v.height / 2) / c.scale });
        await touch(page, pinchFrames(o.x + at.x, o.y + at.y, 40, 3));
        st = await state(page);
        assert.ok(close(st.camera.scale / c0.scale, 3, 0.05), `the spread of the fingers zooms: ${st.camera.scale / c0.scale}`);
        const a = world(c0, at), b = world(st.camera, at);
        assert.ok(close(a.x, b.x, 1.5 / st.camera.scale) && close(a.y, b.y, 1.5 / st.camera.scale), `the point between the fingers stays: ${JSON.stringify([a, b])}`);
        assert.equal(st.state, 0, 'a pinch selects nothing and moves no state');
        assert.deepEqual(await hints(), ['pinch: zoom · drag: pan · tap: follow a particle (empty space: let go)',
          'drag: zoom to steps · pinch: zoom · tap: go to state · double-tap: all steps']);

        const c1 = st.camera;
        await touch(page, [[[o.x + 100, o.y + 40]], [[o.x + 130, o.y + 50]], [[o.x + 160, o.y + 60]]]);
        st = await state(page);
        assert.ok(close(st.camera.x, c1.x - 60 / c1.scale, 1e-6) && close(st.camera.y, c1.y + 20 / c1.scale, 1e-6), 'one finger pans');
        assert.equal(st.camera.scale, c1.scale, 'without zooming');

        const m = st.plots.pressure, po = await origin(page, 'pressure-plot');
        const mid = po.x + (m.left + m.right) / 2, y = po.y + (m.top + m.bottom) / 2;
        await touch(page, pinchFrames(mid, y, 60, 4));
        const w = (await state(page)).plots.pressure;
        assert.ok(close(w.x1 - w.x0, 500 / 4, 3), `the plot shows a quarter of the steps: ${w.x0}–${w.x1}`);
        assert.ok(close((w.x0 + w.x1) / 2, 250, 3), 'about the fingers\' midpoint');
        assert.deepEqual([(await state(page)).plots.energy.x0, (await state(page)).plots.energy.x1], [w.x0, w.x1], 'every plot shows those steps');
      }, { width: 1280, height: 1400 }, 1, 'light', { hasTouch: true });
    },
  },
  {
    name: 'export: the run and a range of its states as trajectories, byte for byte what gas-export wrote',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        const program = path.join(FIXTURES, 'program', 'result.txt');
        await loadInto(page, 'snapshot', program);
        const exported = (ext) => fs.readFileSync(path.join(FIXTURES, 'export', 'program' + ext));
        const cases = [
          // (format, from, to, file name, bytes)
          ['xyz', '', '', 'result.xyz', exported('.xyz')],
          ['lammps', '', '', 'result.lammpstrj', exported('.lammpstrj')],
          ['lammps', '2', '4', 'result-states-2-4.lammpstrj',
            Buffer.from(exported('.lammpstrj').toString('latin1').split('ITEM: TIMESTEP\n').slice(3, 6)
              .map((t) => 'ITEM: TIMESTEP\n' + t).join(''), 'latin1')],
        ];
        for (const [format, from, to, name, bytes] of cases) {
          await page.selectOption('#traj-format', format);
          await page.fill('#traj-from', from);
          await page.fill('#traj-to', to);
          const saved = await download(page, '#traj-save');
          assert.equal(saved.name, name);
          assert.ok(saved.buffer.equals(bytes), `${name}: ${saved.buffer.length} bytes, gas-export wrote ${bytes.length}`);
        }
        assert.match(await page.textContent('#traj-status'), /^saved 3 states \(2 to 4\) as LAMMPS dump$/);
        // A range beyond the run is refused and said.
        await page.fill('#traj-to', '6');
        await page.click('#traj-save');
        assert.match(await page.textContent('#traj-status'), /choose states from 0 to 5/);
      });
    },
  },
  {
    name: 'export: the particles of the state shown as CSV, the plot PNG with its titles and colour keys',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        await setSlider(page, 3);
        const csv = await download(page, '#csv-particles');
        assert.equal(csv.name, 'result-state-3-particles.csv');
        const rows = csv.buffer.toString('utf8').trim().split('\n').map((l) => l.split(','));
        assert.deepEqual(rows[0], ['index', 'x', 'y', 'z', 'Vi', 'Vj', 'Vk', 'speed', 'box', 'wall band']);
        assert.equal(rows.length, 101);
        const seen = new Set();
        runStates[3].forEach((q, p) => {
          const r = rows[p + 1];
          assert.equal(r[0], String(p));
          assert.deepEqual(r.slice(1, 7).map(Number), q, `particle ${p}: the numbers of the file`);
          assert.equal(Number(r[7]), speed(q), `particle ${p}: speed`);
          assert.equal(r[8], inBox(q) ? 'inside' : 'outside', `particle ${p}: box`);
          assert.equal(r[9], bandOf(q) >= 0 ? BANDS[bandOf(q)] : '', `particle ${p}: band`);
          seen.add(r[8] + '/' + (r[9] !== ''));
        });
        // (A particle outside the box is always in a band.)
        assert.equal(seen.size, 3, 'the state holds particles outside, and inside in a band and in none: ' + [...seen]);

        // The plot image, read back by the page: per plot its bold title, then a
        // key with a swatch in each series' colour, then the plot.
        const png = await download(page, '#png-plots');
        assert.equal(png.name, 'result-plots.png');
        const found = await page.evaluate(async (b64) => {
          const img = await createImageBitmap(await (await fetch('data:image/png;base64,' + b64)).blob());
          const c = new OffscreenCanvas(img.width, img.height);
          const ctx = c.getContext('2d');
          ctx.drawImage(img, 0, 0);
          const d = ctx.getImageData(0, 0, img.width, img.height).data;
          const css = (n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim();
          const rgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
          // Where a swatch of a colour starts: a row of 16 pixels of that colour,
          // to within what encoding and decoding the image may change.
          const near = (i, want) => Math.abs(d[i] - want[0]) <= 3 && Math.abs(d[i + 1] - want[1]) <= 3 && Math.abs(d[i + 2] - want[2]) <= 3;
          const swatches = (want) => {
            const out = [];
            for (let y = 0; y < img.height; y++) {
              for (let x = 0; x + 16 < img.width; x++) {
                let ok = true;
                for (let k = 0; k < 16 && ok; k++) ok = near(4 * (y * img.width + x + k), want);
                if (ok) { out.push([x, y]); x += 16; }
              }
            }
            return out;
          };
          return { height: img.height, F: swatches(rgb(css('--series-f'))), p: swatches(rgb(css('--series-p'))), D: swatches(rgb(css('--series-d'))), E: swatches(rgb(css('--series-e'))) };
        }, png.buffer.toString('base64'));
        const rowsOf = (list) => [...new Set(list.map((q) => q[1]))];
        for (const k of ['F', 'p', 'D', 'E']) assert.ok(found[k].length >= 1, `a key swatch for ${k}`);
        // F and p share the first plot's key line; D and E have keys of their own further down.
        assert.ok(rowsOf(found.F).some((y) => rowsOf(found.p).includes(y)), 'F and p in one key');
        assert.ok(Math.min(...rowsOf(found.F)) < Math.min(...rowsOf(found.D)) && Math.min(...rowsOf(found.D)) < Math.min(...rowsOf(found.E)), 'in the order of the plots');
        assert.ok(found.F[0][0] < found.p.find((q) => q[1] === found.F[0][1])[0], 'F before p');
      });
    },
  },
  {
    name: 'gauges: F, p and D of the step that made the state, its kT, E and particles outside, beside the views',
    async fn(browser) {
      for (const withReport of [true, false]) {
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', RUN);
          if (withReport) await loadInto(page, 'report', REPORT);
          for (const s of [0, 1, 3, 250, 500]) {
            await setSlider(page, s);
            const g = (await state(page)).gauges;
            const e = energy(runStates[s]);
            const outside = runStates[s].filter((q) => !inBox(q)).length;
            const where = `state ${s}${withReport ? ' with the report' : ''}`;
            if (s === 0) assert.deepEqual([g.F, g.p, g.D], ['—', '—', '—'], `${where}: no step yet`);
            else if (withReport) assert.deepEqual([g.F, g.p, g.D], [stepOf(reportLines, s).F, stepOf(reportLines, s).p, stepOf(reportLines, s).D], where);
            else {
              // From the snapshot: F from the state before, p from the state itself.
              assert.equal(Number(g.p), Number(fmt(energy(runStates[s]) * 16.62 / 249310.8)), `${where}: p`);
              assert.ok(close(Number(g.F), Number(stepOf(reportLines, s).F), 1e-5 * Math.abs(Number(stepOf(reportLines, s).F))), `${where}: F ${g.F}`);
            }
            assert.ok(close(Number(g.E), e, 1e-5 * e), `${where}: E ${g.E}`);
            assert.ok(close(Number(g.kT), 2 * e / 300, 1e-5 * e), `${where}: kT ${g.kT}`);
            assert.equal(g.outside, String(outside), `${where}: outside`);
          }
          // Always in sight beside the views at 1920 × 1080.
          const r = await page.$eval('#gauges', (e) => e.getBoundingClientRect().toJSON());
          const v = await page.$eval('#top-view', (e) => e.getBoundingClientRect().toJSON());
          assert.ok(r.bottom <= v.top && r.top >= 0 && r.right <= 1920, JSON.stringify(r));
        }, { width: 1920, height: 1080 });
      }
    },
  },
  {
    name: 'views: the end view y–z to scale with the others; colour by speed, index or wall band; slow particles seen in dark mode; no label under an edge mark',
    async fn(browser) {
      const cases = [
        // colour mode, scheme, the colour particle p must have in state 3
        ['index', 'light', (p) => GasDraw.indexColour(p, false)],
        ['index', 'dark', (p) => GasDraw.indexColour(p, true)],
        ['band', 'light', (p) => GasDraw.bandColour(bandOf(runStates[3][p]))],
        ['robust', 'dark', null],
      ];
      for (const [mode, scheme, want] of cases) {
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', RUN);
          await setSlider(page, 3);
          await page.selectOption('#colour-scale', mode);
          await page.click('#fit-all');
          const st = await state(page);
          const where = `${mode}, ${scheme}`;
          const top = st.views.top, end = st.views.end;
          assert.ok(close(end.scale, top.scale, 1e-12), `${where}: one scale`);
          assert.ok(close(end.box.right - end.box.left, 10 * end.scale, 1e-6) && close(end.box.bottom - end.box.top, 10 * end.scale, 1e-6), 'the end of the box is square');
          // The end view shows y across, as the top view shows it down, and z up, as the side view does.
          runStates[3].forEach((q, p) => {
            const e = end.points[p];
            assert.ok(close(e.px, end.box.left + q[1] * end.scale, 1e-6 * Math.max(1, Math.abs(e.px))), `particle ${p}: px`);
            assert.ok(close(e.py, end.box.bottom - q[2] * end.scale, 1e-6 * Math.max(1, Math.abs(e.py))), `particle ${p}: py`);
            if (want) assert.equal(e.colour, want(p), `${where}: particle ${p}`);
            assert.equal(top.points[p].colour, e.colour, `${where}: particle ${p} has one colour in every view`);
          });
          if (mode === 'band') assert.equal(new Set(end.points.map((q) => q.colour)).size, 7, 'six bands and none in state 3');
          if (scheme === 'dark') {
            // The slowest colour stands off the dark box as clearly as the fastest.
            const lum = (c) => { const [r, g, b] = c.match(/\d+/g).map(Number); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
            const slowest = mode === 'robust' ? top.points[runStates[3].map(speed).indexOf(Math.min(...runStates[3].map(speed)))].colour
              : GasDraw.colourAt(0, 0.45);
            assert.ok(lum(slowest) - lum('rgb(35,42,53)') > 60, `${where}: the slowest colour ${slowest} stands out`);
          }
          for (const name of ['top', 'side', 'end']) {
            const v = st.views[name];
            assert.ok(v.marks.length > 0, `${name}: fit the particles leaves some beyond the edges in state 3`);
            for (const l of v.labels) {
              for (const m of v.marks) {
                assert.ok(l.right <= m.left || m.right <= l.left || l.bottom <= m.top || m.bottom <= l.top,
                  `${where} ${name}: label ${l.text} ${JSON.stringify(l)} under the mark ${m.arrow} ${m.count}`);
              }
            }
          }
          const caption = await page.$eval('#legend-caption', (e) => e.textContent);
          assert.match(caption, { index: /particle index/, band: /wall band/, robust: /speed/ }[mode]);
        }, { width: 1280, height: 1400 }, 1, scheme);
      }
    },
  },
  {
    name: 'the colour bar: every column in its colour of the scale, no seams, at pixel densities 1, 1.5 and 2, light and dark',
    async fn(browser) {
      for (const [dpr, scheme] of [[1, 'light'], [2, 'dark'], [1.5, 'light'], [1.5, 'dark']]) {
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', RUN);
          await setSlider(page, 3);
          const st = await state(page);
          const found = await page.evaluate(([lg]) => {
            const c = document.getElementById('legend');
            const r = c.width / parseFloat(c.style.width);
            const ctx = c.getContext('2d');
            const lift = window.GasApp.theme().lift;
            const scale = (x) => window.GasDraw.colourAt((x - lg.left) / (lg.right - lg.left - 1), lift).match(/\d+/g).map(Number);
            const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            // Inside the frame, whose 1 px lines lie on the bar's first and
            // last column and its top and bottom rows, a device pixel more
            // kept clear of them: a line's edge at a fractional place is
            // smoothed into the pixel beside it.
            const X0 = Math.ceil((lg.left + 1) * r) + 1, X1 = Math.floor((Math.floor(lg.right) - 1) * r) - 1;
            const Y0 = Math.ceil(4 * r) + 1, Y1 = Math.floor(15 * r) - 1;
            const d = ctx.getImageData(X0, Y0, X1 - X0, Y1 - Y0).data;
            const at = (X, Y) => { const i = 4 * ((Y - Y0) * (X1 - X0) + (X - X0)); return [d[i], d[i + 1], d[i + 2], d[i + 3]]; };
            const seams = [], wrong = [];
            let columns = 0;
            for (let Y = Y0; Y < Y1; Y++) {
              // Nothing of the background shows through anywhere, also where a
              // device pixel is shared by two columns.
              for (let X = X0; X < X1; X++) if (at(X, Y)[3] < 250) seams.push(`pixel ${X},${Y}: ${at(X, Y)}`);
              // A device pixel wholly within column x is nearer to x's colour of
              // the scale than to its neighbours', and close to it.
              for (let x = lg.left + 1; x + 1 < lg.right - 1; x++) {
                const own = scale(x), before = scale(x - 1), after = scale(x + 1);
                const from = Math.max(X0, Math.ceil(x * r)), to = Math.min(X1, Math.floor((x + 1) * r));
                if (Y === Y0 && to > from) columns++;
                for (let X = from; X < to; X++) {
                  const p = at(X, Y);
                  const e = dist(p, own);
                  if (e > 6 || e > dist(p, before) || e > dist(p, after)) wrong.push(`column ${x} (pixel ${X},${Y}): ${p} for ${own} between ${before} and ${after}`);
                }
              }
            }
            return { seams, wrong, columns };
          }, [st.legend]);
          assert.ok(found.columns > 100, `a bar of ${found.columns} columns`);
          assert.deepEqual(found.seams.slice(0, 5), [], `${scheme} at ${dpr}: ${found.seams.length} pixels let the background through`);
          assert.deepEqual(found.wrong.slice(0, 5), [], `${scheme} at ${dpr}: ${found.wrong.length} pixels off their column's colour`);
        }, { width: 1280, height: 1000 }, dpr, scheme);
      }
    },
  },
  {
    name: 'following a particle: a click draws its trail in the views and its speed over the run; a click on empty space lets go',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await setSlider(page, 40);
        let st = await state(page);
        assert.equal(st.plots.followed, null, 'no speed plot before a particle is followed');
        const v = st.views.top;
        const p = v.points.findIndex((q, i) => q && q.px > 20 && q.px < v.width - 20 && q.py > 20 && q.py < v.height - 20 &&
          v.points.every((o, j) => j === i || !o || Math.hypot(o.px - q.px, o.py - q.py) > o.r + q.r + 2));
        assert.ok(p >= 0, 'a particle clear of the others');
        const o = await origin(page, 'top-view');
        await page.mouse.click(o.x + v.points[p].px, o.y + v.points[p].py);
        st = await state(page);
        assert.equal(st.selected, p);
        const f = st.plots.followed;
        assert.ok(f, 'its speed is plotted');
        assert.deepEqual(f.series, [`|V| of particle ${p}`]);
        assert.match(f.title, new RegExp(`^Speed of particle ${p} per state`));
        const speeds = runStates.map((s) => speed(s[p]));
        const lo = Math.min(...speeds), hi = Math.max(...speeds);
        const pad = hi > lo ? (hi - lo) * 0.06 : Math.abs(lo) * 0.1;
        assert.ok(close(f.range.lo, lo - pad, 1e-9 * hi) && close(f.range.hi, hi + pad, 1e-9 * hi), `the plot spans its speeds ${lo}–${hi}: ${JSON.stringify(f.range)}`);
        // The trail: its 30 last positions drawn in the marker colour, under the discs.
        const marker = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--marker').trim());
        const painted = await page.evaluate(([id, pts, want]) => {
          const c = document.getElementById(id);
          const ctx = c.getContext('2d');
          const rgb = [1, 3, 5].map((i) => parseInt(want.slice(i, i + 2), 16));
          return pts.map(([x, y]) => {
            // Somewhere within 2 px of the point, a pixel leaning to the marker's red.
            const d = ctx.getImageData(Math.round(x) - 2, Math.round(y) - 2, 5, 5).data;
            for (let i = 0; i < d.length; i += 4) if (d[i] > 150 && d[i + 1] < 120 && Math.abs(d[i] - rgb[0]) < 90) return true;
            return false;
          });
        }, ['top-view', runStates.slice(10, 38).map((s) => [v.box.left + s[p][0] * v.scale, v.box.bottom - s[p][1] * v.scale])
          .filter(([x, y]) => x > 3 && y > 3 && x < v.width - 3 && y < v.height - 3), marker]);
        assert.ok(painted.filter(Boolean).length >= 0.8 * painted.length && painted.length > 0, `the trail passes its earlier positions: ${painted}`);
        // An empty spot lets go.
        const empty = { x: 2, y: v.height / 2 };
        await page.mouse.click(o.x + empty.x, o.y + empty.y);
        st = await state(page);
        assert.equal(st.selected, null);
        assert.equal(st.plots.followed, null);
      }, { width: 1280, height: 1400 });
    },
  },
  {
    name: 'speed histogram: fixed axes keep the whole run\'s range and a log count axis from state to state',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await page.check('#hist-fixed');
        const runMax = Math.max(...runStates.flatMap((s) => s.map(speed)));
        let first = null;
        for (const s of [0, 3, 400]) {
          await setSlider(page, s);
          const h = (await state(page)).histogram;
          assert.equal(h.fixed, true);
          assert.equal(h.edges[h.edges.length - 1], runMax, `state ${s}: to the run's fastest`);
          assert.equal(h.yMax, 100);
          const want = new Array(20).fill(0);
          runStates[s].forEach((q) => { want[Math.min(19, Math.floor(speed(q) / runMax * 20))]++; });
          assert.deepEqual(h.counts, want, `state ${s}: counts`);
          if (first) assert.deepEqual(h.edges, first.edges, 'the same bins');
          first = first || h;
          // Log counts: bar heights go as log(1 + count).
          const bottom = h.bars.find((b) => b.count === 0).top;
          const tall = h.bars.reduce((a, b) => (b.count > a.count ? b : a));
          for (const b of h.bars.filter((x) => x.count > 0)) {
            assert.ok(close((bottom - b.top) / (bottom - tall.top), Math.log10(1 + b.count) / Math.log10(1 + tall.count), 1e-9), `state ${s}: bar of ${b.count}`);
          }
        }
        await page.uncheck('#hist-fixed');
        const h = (await state(page)).histogram;
        const own = Math.max(...runStates[400].map(speed));
        assert.ok(close(h.edges[h.edges.length - 1], own, 1e-12 * own) && !h.fixed, 'unchecked: the state\'s own range');
      });
    },
  },
  {
    name: 'double-click on a plot keeps the state shown, also right after the page opened and long after',
    async fn(browser) {
      // When the double-click's first press comes, in the page's milliseconds
      // from its opening (null: when it is sent, after the load).
      for (const at of [100, 300, null]) {
        await withViewer(browser, async (page) => {
          await loadInto(page, 'snapshot', RUN);
          await setSlider(page, 7);
          await page.click('#zoom-100');
          await page.evaluate(() => {
            window.pressedAt = [];
            document.getElementById('pressure-plot').addEventListener('pointerdown', (ev) => window.pressedAt.push(ev.timeStamp));
          });
          const m = (await state(page)).plots.pressure, o = await origin(page, 'pressure-plot');
          await doubleClick(page, o.x + m.left + 300, o.y + (m.top + m.bottom) / 2, at);
          const pressed = await page.evaluate(() => window.pressedAt);
          assert.equal(pressed.length, 2, 'two presses');
          if (at !== null) assert.ok(Math.abs(pressed[0] - at) < 20, `the first press ${pressed[0]} ms after opening`);
          const st = await state(page);
          assert.deepEqual([st.plots.pressure.x0, st.plots.pressure.x1, st.state], [0, 500, 7], `first press at ${at === null ? 'the end' : at + ' ms'}: every step, the state as it was`);
        }, { width: 1920, height: 1080 });
      }
    },
  },
  {
    name: 'cosmetics: a double-click resets the steps only; the loaded file is named; many messages collapse and the page still fits 1920 × 1080; the edge mark is explained',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        const names = () => page.evaluate(() => [document.getElementById('snapshot-name').textContent, document.getElementById('report-name').textContent]);
        assert.deepEqual(await names(), ['result.txt', 'none loaded']);
        // A dropped report is named too (the file input itself would still say it chose nothing).
        const text = fixture('run500/report.txt');
        const dt = await page.evaluateHandle((t) => { const d = new DataTransfer(); d.items.add(new File([t], 'dropped-report.txt')); return d; }, text);
        const before = (await state(page)).loads.report;
        await page.dispatchEvent('body', 'drop', { dataTransfer: dt });
        await page.waitForFunction((n) => window.gasViewer.state().loads.report > n, before);
        assert.deepEqual(await names(), ['result.txt', 'dropped-report.txt']);

        await setSlider(page, 7);
        const m = (await state(page)).plots.pressure, o = await origin(page, 'pressure-plot');
        await page.mouse.move(o.x + m.left + 50, o.y + (m.top + m.bottom) / 2);
        await page.mouse.down();
        await page.mouse.move(o.x + m.left + 200, o.y + (m.top + m.bottom) / 2, { steps: 4 });
        await page.mouse.up();
        assert.notEqual((await state(page)).plots.pressure.x1, 500, 'zoomed');
        await doubleClick(page, o.x + m.left + 300, o.y + (m.top + m.bottom) / 2);
        const st = await state(page);
        assert.deepEqual([st.plots.pressure.x0, st.plots.pressure.x1, st.state], [0, 500, 7], 'every step again, the state as it was');

        assert.match(await page.$eval('.edge-key', (e) => e.textContent), /^→ 3 3 particles beyond the view's right edge$/);
      }, { width: 1920, height: 1080 });

      // A file with many damaged blocks: its messages take two lines until asked for.
      await withViewer(browser, async (page) => {
        const blocks = runText.split('\n\n').slice(0, 60).map((b, i) => (i % 6 === 3 ? b.replace(/^\S+/, 'x?') : b));
        await loadInto(page, 'snapshot', bytesFile('damaged.txt', blocks.join('\n\n') + '\n\n'));
        await loadInto(page, 'report', REPORT);
        const count = await page.$$eval('#messages li', (l) => l.length);
        assert.ok(count >= 4, `${count} messages`);
        const shown = () => page.$$eval('#messages li', (l) => l.filter((e) => e.getBoundingClientRect().height > 0).length);
        assert.equal(await shown(), 2);
        for (const sel of ['canvas.view', 'canvas.plot:not([hidden])']) {
          for (const r of await page.$$eval(sel, (l) => l.map((e) => e.getBoundingClientRect().toJSON()))) assert.ok(r.bottom <= 1080, `${sel} on the first screen: ${JSON.stringify(r)}`);
        }
        // State 3 was in a damaged block: its numbers are missing, not nan, and the report's step 3 is still there.
        await setSlider(page, 3);
        const g = (await state(page)).gauges;
        assert.deepEqual([g.F, g.E, g.kT, g.outside], [stepOf(reportLines, 3).F, 'missing', 'missing', 'missing']);
        await page.click('.messages-toggle');
        assert.equal(await shown(), count, 'the button shows them all');
        assert.match(await page.$eval('.messages-toggle', (e) => e.textContent), /show fewer/);
      }, { width: 1920, height: 1080 });
    },
  },
);

module.exports = { name: 'display', setup: launch, teardown: (browser) => browser.close(), tests };
