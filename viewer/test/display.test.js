// What the page shows and how it is handled, in headless Chromium on real
// runs of the program: lines that stay lines, touch, export, gauges, the
// third view, following a particle, the colour modes and the cosmetics.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, fixture, loadScripts, readStates, launch, openViewer, state, loadInto, bytesFile } = require('./lib.js');

const { GasParse, GasDraw } = loadScripts('parse.js', 'draw.js');
const fmt = GasParse.formatNumber;

const RUN = path.join(FIXTURES, 'run500', 'result.txt');
const REPORT = path.join(FIXTURES, 'run500', 'report.txt');
const LONG_REPORT = path.join(FIXTURES, 'run20000', 'report.txt');
const runText = fixture('run500/result.txt');
const runStates = readStates(runText);
const reportLines = fixture('run500/report.txt').split('\n');
// Step s of a report: its three numbers as the program wrote them.
const stepOf = (s) => { const [F, p] = reportLines[2 * s - 1].split(' '); return { F, p, D: reportLines[2 * s].trim() }; };
const speed = (q) => Math.sqrt((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]);
const energy = (st) => st.reduce((a, q) => a + ((q[3] * q[3] + q[4] * q[4]) + q[5] * q[5]) * 0.005, 0);
const inBox = (q) => q[0] >= 0 && q[0] <= 100 && q[1] >= 0 && q[1] <= 10 && q[2] >= 0 && q[2] <= 10;
// The wall bands, written out again from the rule: the first of six that holds.
const BANDS = ['x < 3', 'y < 3', 'z < 3', '100 − x < 3', '10 − y < 3', '10 − z < 3'];
const bandOf = (q) => [q[0] < 3, q[1] < 3, q[2] < 3, 100 - q[0] < 3, 10 - q[1] < 3, 10 - q[2] < 3].indexOf(true);
const close = (a, b, eps) => Math.abs(a - b) <= eps;

async function withViewer(browser, body, viewport, scheme, options) {
  const v = await openViewer(browser, viewport, 1, scheme, options);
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

async function setSlider(page, value) {
  await page.evaluate((v) => {
    const s = document.getElementById('slider');
    s.value = String(v);
    s.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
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
        }, viewport, scheme);
      }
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
      }, { width: 1280, height: 1400 }, 'light', { hasTouch: true });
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
          // Where a swatch of a colour starts: a row of 16 pixels of exactly that colour.
          const swatches = (want) => {
            const out = [];
            for (let y = 0; y < img.height; y++) {
              for (let x = 0; x + 16 < img.width; x++) {
                let ok = true;
                for (let k = 0; k < 16 && ok; k++) { const i = 4 * (y * img.width + x + k); ok = d[i] === want[0] && d[i + 1] === want[1] && d[i + 2] === want[2]; }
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
            else if (withReport) assert.deepEqual([g.F, g.p, g.D], [stepOf(s).F, stepOf(s).p, stepOf(s).D], where);
            else {
              // From the snapshot: F from the state before, p from the state itself.
              assert.equal(Number(g.p), Number(fmt(energy(runStates[s]) * 16.62 / 249310.8)), `${where}: p`);
              assert.ok(close(Number(g.F), Number(stepOf(s).F), 1e-5 * Math.abs(Number(stepOf(s).F))), `${where}: F ${g.F}`);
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
);

module.exports = { name: 'display', setup: launch, teardown: (browser) => browser.close(), tests };
