// The page's layout and what a tool that nobody here wrote says of it, in
// headless Chromium on the real runs of the program (test/fixtures/README.md):
// nothing moves on opening or while a run loads, the views' edge marks never
// cover one another, nothing is clipped or shown as a sample with nothing
// loaded, axe-core finds no violation, and every canvas says in words what
// it shows.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { VIEWER, launch, withViewer, setSlider, state, loadInto, bytesFile, dropFiles, serve, RUN, REPORT, realRun, stepOf } = require('./lib.js');
const { GasParse } = require('./lib.js').loadScripts('lib/parse.js');

const fmt = GasParse.formatNumber;
const { reportLines } = realRun();
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const DESKTOP = { width: 1920, height: 1080 }, LAPTOP = { width: 1350, height: 940 }, PHONE = { width: 390, height: 844 };
const where = (vp, scheme) => `${vp.width}x${vp.height}${scheme ? ' ' + scheme : ''}`;

// Opens the page with every layout shift recorded from its first paint on,
// as PerformanceObserver('layout-shift') reports them; shifts() sums those
// since the last call that were not caused by input, with the nodes that
// moved, and shifts({ every: true }) all of them, also those that came
// within half a second of input (which the browser leaves out of its own
// sum: a tap that moves what is under the finger moves it all the same).
async function openWatched(browser, viewport, scheme = 'light') {
  const context = await browser.newContext({ viewport, colorScheme: scheme });
  context.setDefaultTimeout(120000);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push('page error: ' + err.message));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push('console error: ' + msg.text()); });
  await page.addInitScript(() => {
    window.layoutShifts = [];
    const keep = (entries) => {
      for (const e of entries) {
        window.layoutShifts.push({
          value: e.value, input: e.hadRecentInput,
          moved: e.sources.map((s) => ((s.node && (s.node.id || s.node.className)) || '?') + ' ' + Math.round(s.previousRect.y) + '→' + Math.round(s.currentRect.y)),
        });
      }
    };
    const observer = new PerformanceObserver((list) => keep(list.getEntries()));
    observer.observe({ type: 'layout-shift', buffered: true });
    // The shifts found so far, also those whose report to the observer is still to come.
    window.takeShifts = () => keep(observer.takeRecords());
  });
  await page.goto(pathToFileURL(path.join(VIEWER, 'index.html')).href);
  await page.waitForFunction(() => window.gasViewer !== undefined);
  return {
    page,
    // The shifts since the last call, once the page went quiet (its fonts
    // there, no drawing asked for or left) and two frames have been drawn
    // after that: the layout of the first, measured as it was painted, is
    // known by the second.
    async shifts({ every = false } = {}) {
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      await page.waitForFunction(() => !window.GasApp.drawing(), null, { polling: 'raf', timeout: 120000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return page.evaluate((every) => {
        window.takeShifts();
        const list = window.layoutShifts.splice(0).filter((e) => every || !e.input);
        return { total: list.reduce((a, e) => a + e.value, 0), moved: list.map((e) => e.value.toFixed(4) + (e.input ? ' (input) ' : ' ') + e.moved.join(',')) };
      }, every);
    },
    async close() {
      await context.close();
      assert.deepEqual(problems, [], 'the page reported problems');
    },
  };
}

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
function overlappingMarks(view) {
  const out = [];
  view.marks.forEach((a, i) => view.marks.slice(i + 1).forEach((b) => { if (overlap(a, b)) out.push(`${a.arrow} ${a.count} on ${b.arrow} ${b.count}`); }));
  view.marks.forEach((m) => {
    if (m.left < 0 || m.top < 0 || m.right > view.width || m.bottom > view.height) out.push(`${m.arrow} ${m.count} beyond the canvas`);
  });
  return out;
}

// axe-core, injected from node_modules into the page the test opens, on
// the empty and the loaded page at each size and colour scheme.
async function axeEverywhere(browser, server) {
  const html = fs.readFileSync(path.join(VIEWER, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /<script[^>]*axe/i, 'the page loads no axe script');
  for (const viewport of [DESKTOP, PHONE]) {
    for (const scheme of ['light', 'dark']) {
      await withViewer(browser, async (page) => {
        const check = async (what) => {
          await page.evaluate(AXE);
          const result = await page.evaluate(() => window.axe.run(document));
          const found = result.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
          assert.deepEqual(found, [], `${where(viewport, scheme)}, ${what}`);
          // The run looked at the page, not at nothing.
          assert.ok(result.passes.length > 20, `${result.passes.length} rules passed`);
        };
        await check('empty');
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        await setSlider(page, 3);
        await check('the real run and its report loaded');
        if (viewport === DESKTOP) {
          // Many messages: beside the controls their list scrolls, and must be reachable by keyboard.
          const damaged = realRun().runText.split('\n\n').slice(0, 60).map((b, i) => (i % 6 === 3 ? b.replace(/^\S+/, 'x?') : b));
          await loadInto(page, 'snapshot', bytesFile('damaged.txt', damaged.join('\n\n') + '\n\n'));
          await page.click('.messages-toggle');
          const status = await page.$eval('.status', (e) => [e.scrollHeight, e.clientHeight]);
          assert.ok(status[0] > status[1], `the messages scroll: ${status}`);
          await check('a damaged file with all its messages shown');
        }
      }, viewport, 1, scheme, { url: `http://127.0.0.1:${server.address().port}/index.html` });
    }
  }
}

const tests = [
  {
    name: 'layout shift: opening the page and loading a real run with its report move nothing, at 1350 × 940, 1920 × 1080 and on a phone',
    async fn(browser) {
      // [viewport, the most the opening may shift, the most the load may shift]
      const cases = [[LAPTOP, 0.05, 0.05], [DESKTOP, 0.05, 0.05], [PHONE, 0.05, 0.05]];
      for (const [viewport, openLimit, loadLimit] of cases) {
        const v = await openWatched(browser, viewport);
        try {
          const opening = await v.shifts();
          assert.ok(opening.total <= openLimit, `${where(viewport)}: opening shifted ${opening.total}: ${opening.moved.join(' | ')}`);
          // Both files at once, as one choice of the two would bring them.
          await Promise.all([v.page.setInputFiles('#snapshot-input', RUN), v.page.setInputFiles('#report-input', REPORT)]);
          await v.page.waitForFunction(() => { const s = window.gasViewer.state(); return s.loads.snapshot > 0 && s.loads.report > 0 && s.comparison; });
          const loading = await v.shifts();
          assert.ok(loading.total <= loadLimit, `${where(viewport)}: loading shifted ${loading.total}: ${loading.moved.join(' | ')}`);
          assert.equal((await state(v.page)).stateCount, 501, 'the run is shown');
          if (viewport === LAPTOP) {
            // The time bar stays at the top of the window while the page scrolls under it.
            await v.page.evaluate(() => window.scrollTo(0, 600));
            const top = await v.page.$eval('.time-bar', (e) => e.getBoundingClientRect().top);
            assert.ok(Math.abs(top) < 1, `the time bar is at ${top} px`);
          }
        } finally {
          await v.close();
        }
      }
    },
  },
  {
    name: 'layout shift: a run made here moves nothing from Run to its end, at 1350 × 940, 1440 × 900 and 1920 × 1080; the desktop page still fits its window',
    async fn(browser) {
      for (const viewport of [LAPTOP, { width: 1440, height: 900 }, DESKTOP]) {
        const v = await openWatched(browser, viewport);
        try {
          await v.shifts();
          // Pressed from a script, so that the browser counts every shift
          // (those within half a second of a real click it leaves out).
          await v.page.evaluate(() => {
            document.getElementById('run-steps').value = '20000';
            document.getElementById('run-second').value = '1767225600';
            document.getElementById('run-second').dispatchEvent(new Event('input'));
            document.getElementById('run-start').click();
          });
          await v.page.waitForFunction(() => { const r = window.GasRunHere.status(); return r && r.ended && !window.GasApp.drawing(); });
          const run = await v.shifts();
          assert.ok(run.total <= 0.05, `${where(viewport)}: the run shifted ${run.total.toFixed(4)}: ${run.moved.join(' | ')}`);
          const st = await state(v.page);
          assert.equal(st.stateCount, 20001, 'the run is shown');
          if (viewport === DESKTOP) {
            const height = await v.page.evaluate(() => document.documentElement.scrollHeight);
            assert.ok(height <= viewport.height, `after the run the page is ${height} px high`);
          }
        } finally {
          await v.close();
        }
      }
    },
  },
  {
    name: 'layout shift: on a phone dropping or picking both files of a real run and pressing Run move nothing, every shift counted, also those right after input',
    async fn(browser) {
      // Where the controls the user touches and the time bar stand.
      const places = (page) => page.evaluate(() => ['report-input', 'run-start'].map((id) => document.getElementById(id))
        .concat([document.querySelector('.time-bar')]).map((e) => Math.round(e.getBoundingClientRect().top)));
      for (const how of ['dropped', 'picked']) {
        const v = await openWatched(browser, PHONE);
        try {
          await v.shifts({ every: true });
          const before = await places(v.page);
          if (how === 'dropped') {
            // On the time bar, in sight at the top of the phone's page.
            await dropFiles(v.page, '.time-bar', [RUN, REPORT]);
          } else {
            await Promise.all([v.page.setInputFiles('#snapshot-input', RUN), v.page.setInputFiles('#report-input', REPORT)]);
          }
          await v.page.waitForFunction(() => { const s = window.gasViewer.state(); return s.loads.snapshot > 0 && s.loads.report > 0 && s.comparison; });
          const loading = await v.shifts({ every: true });
          assert.ok(loading.total <= 0.05, `${how}: loading shifted ${loading.total.toFixed(4)}: ${loading.moved.join(' | ')}`);
          assert.deepEqual(loading.moved.filter((m) => /[ ,]layout -?\d/.test(m)), [], `${how}: the views and all below them moved while loading`);
          assert.deepEqual(await places(v.page), before, `${how}: the file and Run buttons and the time bar stay where they were`);
          assert.equal((await state(v.page)).stateCount, 501, 'the run is shown');
          if (how === 'picked') continue;

          // The state's label as a run of 20,000 steps has it while it grows,
          // when a state was moved to, and at its end: the time bar keeps its
          // lines with each, at phone and tablet widths.
          const lines = [];
          for (const width of [360, 390, 414, 600, 800, 999]) {
            await v.page.setViewportSize({ width, height: PHONE.height });
            const heights = await v.page.evaluate(() => {
              const label = document.getElementById('state-label'), bar = document.querySelector('.time-bar');
              const was = label.textContent;
              const out = ['state 20000 of 20000, the newest: kept as the run grows', 'state 12345 of 20000; End: back to the newest',
                'state 20000 of 20000 (after step 20000)'].map((text) => { label.textContent = text; return bar.getBoundingClientRect().height; });
              label.textContent = was;
              return out;
            });
            if (new Set(heights).size > 1) lines.push(`${width} px: ${heights.join(', ')} px high`);
          }
          await v.page.setViewportSize(PHONE);
          assert.deepEqual(lines, [], 'the time bar changes its height with the state\'s label');

          // A tap on Run, as a finger gives it, for a run that grows for a while.
          await v.page.fill('#run-steps', '20000');
          await v.shifts({ every: true });
          await v.page.click('#run-start');
          await v.page.waitForFunction(() => { const r = window.GasRunHere.status(); return r && r.ended && !window.GasApp.drawing(); });
          const run = await v.shifts({ every: true });
          assert.ok(run.total <= 0.05, `the run shifted ${run.total.toFixed(4)}: ${run.moved.join(' | ')}`);
          // Not even for a while: the views, plots and panels never moved.
          assert.deepEqual(run.moved.filter((m) => /[ ,]layout -?\d/.test(m)), [], 'the views and all below them moved during the run');
          assert.deepEqual(await places(v.page), before, 'after the run the file and Run buttons and the time bar stay where they were');
          assert.equal((await state(v.page)).stateCount, 20001, 'the run made here is shown');
        } finally {
          await v.close();
        }
      }
    },
  },
  {
    name: 'band table: whole in its box at every width from 1000 to 1920 px and on a phone, over states of a real run; its share bars where there is room',
    async fn(browser) {
      const widths = [PHONE.width];
      for (let w = 1000; w <= 1920; w += 40) widths.push(w);
      widths.push(1399, 1400, 1401);
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        const cut = [];
        const bars = {};
        for (const width of widths) {
          await page.setViewportSize(width === PHONE.width ? PHONE : { width, height: 1000 });
          // State 10 has the widest numbers of the run; state 0 shows step 1.
          for (const s of [0, 3, 10, 250, 500]) {
            await setSlider(page, s);
            await page.waitForFunction(() => !window.GasApp.drawing(), null, { polling: 'raf' });
            const m = await page.evaluate(() => {
              const table = document.getElementById('bands'), box = table.parentElement;
              return {
                table: table.scrollWidth, box: box.clientWidth, page: document.documentElement.scrollWidth, window: innerWidth,
                bars: getComputedStyle(table.querySelector('tbody td.bar-cell')).display !== 'none',
              };
            });
            if (m.table > m.box || m.page > m.window) cut.push(`${width} px, state ${s}: a table of ${m.table} px in ${m.box} px, the page ${m.page} px wide`);
            bars[width] = m.bars;
          }
        }
        assert.deepEqual(cut, [], 'the band table is cut');
        // Hidden where the numbers need their width, not everywhere.
        assert.equal(bars[PHONE.width], false, 'no share bars on a phone');
        assert.equal(bars[1000] && bars[1920], true, 'share bars at 1000 and 1920 px');
      }, PHONE);
    },
  },
  {
    name: 'gauges: every value whole at every width from 1000 to 1920 px and on phones, over a real run\'s longest number texts and the longest a number has',
    async fn(browser) {
      const widths = [360, PHONE.width];
      for (let w = 1000; w <= 1920; w += 40) widths.push(w);
      widths.push(1399, 1400, 1401);
      // The real run's step with the longest F, p and D texts, and step 2 given the longest
      // text of the program's numbers, 13 characters, in all three.
      const longest = (k) => Array.from({ length: 500 }, (_, i) => i + 1)
        .reduce((a, s) => (stepOf(reportLines, s)[k].length > stepOf(reportLines, a)[k].length ? s : a), 1);
      const steps = [...new Set(['F', 'p', 'D'].map(longest))];
      const lines = reportLines.slice();
      lines[3] = '-1.23457e+006 -1.23457e+006';
      lines[4] = ' -1.23457e+006';
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', bytesFile('report.txt', lines.join('\n')));
        const cut = [];
        let height = null;
        for (const width of widths) {
          await page.setViewportSize(width <= PHONE.width ? { width, height: PHONE.height } : { width, height: 1000 });
          for (const s of [2, ...steps]) {
            await setSlider(page, s);
            await page.waitForFunction(() => !window.GasApp.drawing(), null, { polling: 'raf' });
            const m = await page.evaluate(() => Array.from(document.querySelectorAll('.gauge .value'),
              (e) => ({ text: e.textContent, over: e.scrollWidth - e.clientWidth, height: e.getBoundingClientRect().height })));
            for (const g of m) if (g.over > 0.5) cut.push(`${width} px, step ${s}: "${g.text}" ${g.over} px too wide`);
            if (width === 1400) {
              // A long value shrinks its type, not its line: nothing below it moves.
              const heights = [...new Set(m.map((g) => g.height))];
              assert.equal(heights.length, 1, JSON.stringify(m));
              if (height === null) height = heights[0];
              assert.equal(heights[0], height, `step ${s}`);
            }
          }
        }
        assert.ok(steps.some((s) => stepOf(reportLines, s).D.length >= 11), 'a real run\'s D of 11 characters or more');
        assert.deepEqual(cut, [], 'a gauge cuts its value');
      }, PHONE);
    },
  },
  {
    name: 'edge marks: on a phone no two overlap and each stays on its view, over the states and zooms of a real run and in a crowded narrow view',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        await loadInto(page, 'snapshot', RUN);
        let marks = 0;
        for (const zoomIns of [0, 2, 4]) {
          for (const s of [3, 50, 120, 250, 400, 500]) {
            await setSlider(page, s);
            await page.focus('#top-view');
            for (let i = 0; i < zoomIns; i++) await page.keyboard.press('+');
            const st = await state(page);
            for (const name of ['top', 'side', 'end']) {
              marks += st.views[name].marks.length;
              assert.deepEqual(overlappingMarks(st.views[name]), [], `state ${s}, zoomed in ${zoomIns} times, ${name} view`);
            }
            await page.keyboard.press('0');
          }
        }
        assert.ok(marks > 100, `the states and zooms put ${marks} marks at the edges`);

        // Every direction at once, each with a count of several digits, on
        // a view as narrow as the end view gets and on a phone's flat view.
        for (const [w, h] of [[60, 244], [348, 110]]) {
          const drawn = await page.evaluate(([w, h]) => {
            const c = document.createElement('canvas');
            c.width = w; c.height = h;
            const t = window.GasDraw.viewTransform(5, 5, 1, w, h);
            const points = [];
            for (const [dx, dy] of [[-1, -1], [0, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [0, 1], [1, 1]]) {
              // 1234 particles beyond each edge: counts as wide as marks get.
              for (let i = 0; i < 1234; i++) points.push({ px: w / 2 + dx * (w + 50), py: h / 2 + dy * (h + 50), r: 3, colour: '#000', outside: true });
            }
            return { width: w, height: h, marks: window.GasDraw.drawBoxView(c.getContext('2d'), w, h, t, { boxLength: 10, boxHeight: 10, label: 'v', points: points }).marks };
          }, [w, h]);
          assert.equal(drawn.marks.length, 8, `${w}x${h}: a mark per direction`);
          assert.deepEqual(overlappingMarks(drawn), [], `${w}x${h}`);
        }
      }, PHONE);
    },
  },
  {
    name: 'nothing clipped or made up: on a phone and a desktop the plots\' hints wrap within their width, the gauges\' names and values show whole; with nothing loaded no colour scale and no sample mark',
    async fn(browser) {
      for (const viewport of [PHONE, DESKTOP]) {
        await withViewer(browser, async (page) => {
          let st = await state(page);
          const fits = await page.evaluate((plots) => {
            const ctx = document.createElement('canvas').getContext('2d');
            ctx.font = '12px sans-serif';
            return Object.keys(plots).filter((n) => plots[n]).map((n) => {
              const p = plots[n];
              return { n, lines: p.empty, widest: Math.max(...p.empty.map((l) => ctx.measureText(l).width)), room: p.right - p.left };
            });
          }, st.plots);
          assert.equal(fits.length, 3);
          for (const f of fits) {
            assert.ok(f.lines.join(' ').startsWith('pick or drop result.txt'), `${where(viewport)} ${f.n}: ${f.lines.join(' / ')}`);
            assert.ok(f.widest <= f.room, `${where(viewport)} ${f.n}: a hint line of ${f.widest} px in ${f.room} px`);
          }
          if (viewport === PHONE) assert.ok(fits.some((f) => f.lines.length > 1), 'a hint on a phone takes more than one line');

          // No sample: the colour bar is blank, the key's example mark unseen.
          const blank = await page.evaluate(() => {
            const c = document.getElementById('legend');
            return c.getContext('2d').getImageData(0, 0, c.width, c.height).data.every((v) => v === 0);
          });
          assert.ok(blank, `${where(viewport)}: the colour bar is blank with nothing loaded`);
          assert.equal(await page.$eval('.edge-key', (e) => getComputedStyle(e).visibility), 'hidden');
          assert.equal(st.legend.mode, 'none');

          await loadInto(page, 'snapshot', RUN);
          await loadInto(page, 'report', REPORT);
          await setSlider(page, 3);
          st = await state(page);
          assert.equal(await page.$eval('.edge-key', (e) => getComputedStyle(e).visibility), 'visible');
          assert.ok(st.legend.mode !== 'none' && st.legend.max > 0, 'a colour scale up to the state\'s speeds');
          const clipped = await page.evaluate(() => Array.from(document.querySelectorAll('.gauge .name, .gauge .value, .file-name'))
            .filter((e) => e.scrollWidth > e.clientWidth + 0.5).map((e) => e.textContent));
          assert.deepEqual(clipped, [], `${where(viewport)}: text cut off`);
          assert.deepEqual(Object.values(st.gauges), [stepOf(reportLines, 3).F, stepOf(reportLines, 3).p, stepOf(reportLines, 3).D.trim(), st.gauges.kT, st.gauges.E, st.gauges.outside]);
          if (viewport === DESKTOP) {
            // All of it on one screen: nothing below the window.
            const height = await page.evaluate(() => document.documentElement.scrollHeight);
            assert.ok(height <= viewport.height, `the page is ${height} px high`);
          }
        }, viewport);
      }
    },
  },
  {
    name: 'axe-core: no violation on the empty and the loaded page, light and dark, desktop and phone; the page itself does not load it',
    async fn(browser) {
      // Served, so that axe may read the style sheet as the page has it.
      const server = await serve();
      try {
        await axeEverywhere(browser, server);
      } finally {
        server.close();
      }
    },
  },
  {
    name: 'text alternatives: every canvas is an image whose label says what it shows, in step with the state shown',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        const labels = () => page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('canvas'))
          .filter((c) => !c.hidden).map((c) => [c.id, { role: c.getAttribute('role'), label: c.getAttribute('aria-label') }])));
        let l = await labels();
        assert.deepEqual(Object.keys(l).sort(), ['difference-plot', 'end-view', 'energy-plot', 'histogram', 'legend', 'pressure-plot', 'side-view', 'top-view']);
        for (const [id, c] of Object.entries(l)) assert.equal(c.role, 'img', id);
        assert.match(l['top-view'].label, /^top view of the box, x–y: no run loaded$/);
        assert.match(l['pressure-plot'].label, /pick or drop result\.txt/);
        assert.match(l.histogram.label, /Pick or drop result\.txt/);
        assert.equal(l.legend.label, 'colour key: nothing shown');

        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        for (const s of [3, 7]) {
          await setSlider(page, s);
          const st = await state(page);
          l = await labels();
          const step = stepOf(reportLines, s);
          const inSight = 100 - st.views.top.marks.reduce((n, m) => n + m.count, 0);
          assert.match(l['top-view'].label, new RegExp(`^top view of the box, x–y, state ${s}: x from \\S+ to \\S+, y from \\S+ to \\S+; ${inSight} of 100 particles with a finite position in sight, ${st.views.top.points.filter((q) => q.outside).length} outside the box`));
          assert.ok(l['pressure-plot'].label.endsWith(`At step ${s}: F = ${step.F}, p = ${step.p}`), l['pressure-plot'].label);
          assert.ok(l['difference-plot'].label.endsWith(`At step ${s}: D = ${step.D.trim()}`), l['difference-plot'].label);
          assert.match(l['energy-plot'].label, new RegExp(`At state ${s}: E = ${fmt(st.energy).replace('.', '\\.')}$`));
          assert.match(l['energy-plot'].label, /states 0 to 500, values from \S+ to \S+/);
          assert.ok(l.histogram.label.startsWith(`histogram of the speeds of state ${s}: 20 bins`) && l.histogram.label.includes(st.histogram.counts.join(', ')), l.histogram.label);
          assert.ok(l.legend.label.startsWith('colour key: speed |V|, 0 to '), l.legend.label);
        }
        // The marks beyond a view's edges and the particle followed are said too.
        await page.click('#fit-all');
        await page.focus('#top-view');
        for (let i = 0; i < 4; i++) await page.keyboard.press('+');
        await page.keyboard.press('.');
        const st = await state(page);
        l = await labels();
        const beyond = st.views.top.marks.reduce((n, m) => n + m.count, 0);
        assert.ok(beyond > 0, 'zoomed in, particles lie beyond the edges');
        const said = (l['top-view'].label.match(/beyond the view: (.*?);/) || [])[1] || '';
        assert.equal(said.split(', ').reduce((n, part) => n + Number(part.split(' ')[0]), 0), beyond, l['top-view'].label);
        assert.match(l['top-view'].label, new RegExp(`particle 0 followed, at x = ${fmt(st.particles[0].x).replace('.', '\\.')}, y = `));
      });
    },
  },
];

module.exports = { name: 'layout', setup: launch, teardown: (browser) => browser.close(), tests };
