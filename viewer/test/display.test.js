// What the page shows and how it is handled, in headless Chromium on real
// runs of the program: lines that stay lines, touch, export, gauges, the
// third view, following a particle, the colour modes and the cosmetics.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, fixture, readStates, launch, openViewer, state, loadInto } = require('./lib.js');

const RUN = path.join(FIXTURES, 'run500', 'result.txt');
const REPORT = path.join(FIXTURES, 'run500', 'report.txt');
const LONG_REPORT = path.join(FIXTURES, 'run20000', 'report.txt');
const runStates = readStates(fixture('run500/result.txt'));
const reportLines = fixture('run500/report.txt').split('\n');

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

module.exports = { name: 'display', setup: launch, teardown: (browser) => browser.close(), tests };
