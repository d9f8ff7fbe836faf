// Following a run while it is written, and the same-run check and the state
// numbers as the page shows them, in headless Chromium on the real runs.
// The growing files live in the origin-private file system, which Chromium
// offers to http pages but not to file:// ones, so this suite serves the
// viewer from a local http server; the browser's file picker, which a
// headless browser cannot show, is stood in for by a function that hands the
// page the handles of those files, as the picker would.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, fixture, launch, openViewer, state, loadInto, bytesFile, serve } = require('./lib.js');

const RUN = path.join(FIXTURES, 'run500', 'result.txt');
const REPORT = path.join(FIXTURES, 'run500', 'report.txt');

function open(ctx) {
  return openViewer(ctx.browser, { width: 1280, height: 1000 }, 1, 'light',
    { url: `http://127.0.0.1:${ctx.server.address().port}/index.html` });
}

// Cuts text into n pieces at places that fall inside lines.
function pieces(text, n) {
  const out = [];
  let at = 0;
  for (let i = 1; i <= n; i++) {
    const end = i === n ? text.length : Math.floor(text.length * i / n) + 7;
    out.push(text.slice(at, end));
    at = end;
  }
  return out;
}

const tests = [
  {
    name: 'follow: a run written in pieces with pauses is shown as it grows, to its end, with no error',
    async fn(ctx) {
      const v = await open(ctx);
      const { page } = v;
      // Empty files in the origin-private file system, and the picker's stand-in.
      await page.evaluate(async () => {
        const dir = await navigator.storage.getDirectory();
        window.testFiles = {};
        for (const name of ['result.txt', 'report.txt']) {
          const handle = await dir.getFileHandle(name, { create: true });
          const w = await handle.createWritable();
          await w.close();
          window.testFiles[name] = handle;
        }
        window.showOpenFilePicker = async () => [window.testFiles['result.txt'], window.testFiles['report.txt']];
      });
      const write = (name, text) => page.evaluate(async ([n, t]) => {
        const handle = window.testFiles[n];
        const w = await handle.createWritable({ keepExistingData: true });
        await w.seek((await handle.getFile()).size);
        await w.write(t);
        await w.close();
      }, [name, text]);
      // The program's first state and the report's prompt are there when following starts.
      const runText = fixture('run500/result.txt');
      const reportText = fixture('run500/report.txt');
      const firstState = runText.split('\n').slice(0, 101).join('\n') + '\n';
      const prompt = 'Enter number of steps\n';
      await write('result.txt', firstState);
      await write('report.txt', prompt);
      const snapshot = pieces(runText.slice(firstState.length), 8);
      const report = pieces(reportText.slice(prompt.length), 8);
      await page.click('#follow');
      await page.waitForFunction(() => window.gasViewer.state().stateCount > 0);
      assert.equal(await page.textContent('#follow'), '❚❚ stop following');
      // The whole states written so far: those whose closing empty line has come.
      const closed = (text) => (text.match(/\n\n/g) || []).length;
      const seen = [], written = [];
      let sofar = firstState;
      for (let i = 0; i < snapshot.length; i++) {
        await write('result.txt', snapshot[i]);
        await write('report.txt', report[i]);
        sofar += snapshot[i];
        written.push(closed(sofar));
        // Once the page has read them (it looks about once a second).
        await page.waitForFunction((n) => window.gasViewer.state().stateCount >= n, written[i], { timeout: 60000 });
        const st = await state(page);
        seen.push([st.stateCount, st.stepCount, st.comparison && st.comparison.sameRun]);
        assert.ok(st.messages.some((m) => /^result\.txt: following: \d+ states? so far$/.test(m.text)) || st.loads.snapshot > 0,
          JSON.stringify(st.messages));
      }
      await page.waitForFunction(() => window.gasViewer.state().loads.snapshot > 0, null, { timeout: 20000 });
      const st = await state(page);
      assert.equal(st.stateCount, 501);
      assert.equal(st.stepCount, 500);
      const counts = seen.map((x) => x[0]);
      assert.deepEqual(counts, written, 'the whole states written so far, piece by piece');
      assert.ok(seen.every(([, , same]) => same !== false), `a run being written is never another run: ${JSON.stringify(seen)}`);
      assert.deepEqual([st.comparison.sameRun, st.comparison.cut], [true, null]);
      assert.match(st.comparison.message, /agrees with the snapshot at all 500 steps/);
      assert.ok(st.messages.some((m) => /the run has ended/.test(m.text)), JSON.stringify(st.messages));
      assert.equal(await page.textContent('#follow'), '⟳ follow');
      // What was followed is what the file holds.
      await page.keyboard.press('End');
      const last = (await state(page)).particles;
      const lines = fixture('run500/result.txt').split('\n');
      assert.deepEqual(last.map((q) => q.x), lines.slice(101 * 500, 101 * 500 + 100).map((l) => Number(l.split(' ')[0])));
      assert.ok(st.plots.pressure.series.length === 2 && st.plots.energy.xMax === 500, 'the plots show the whole run');
      await v.close();
    },
  },
  {
    name: 'follow: a dropped run that grows on disk is followed through the drop\'s handle, ended by no growth',
    async fn(ctx) {
      const v = await open(ctx);
      const { page } = v;
      const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'gas-follow-'));
      const file = path.join(dir, 'result.txt');
      const text = fixture('run500/result.txt');
      const parts = pieces(text, 5);
      fs.writeFileSync(file, parts[0]);
      try {
        // A real drop of a file on disk: Chromium gives the page its handle.
        const cdp = await page.context().newCDPSession(page);
        const data = { items: [], files: [file], dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: 300, y: 300, data });
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot > 0);
        const first = (await state(page)).stateCount;
        assert.ok(first > 0 && first < 501, `${first} states at first`);
        // The page's time without growth after which following ends: none
        // while the test writes, however slowly, then half a second.
        await page.evaluate(() => {
          const follow = window.GasLoad.follow;
          window.followIdleMs = Infinity;
          const idleMs = { valueOf: () => window.followIdleMs };
          window.GasLoad.follow = (handles, options) => follow(handles, Object.assign({}, options, { idleMs }));
        });
        await page.click('#follow');
        const counts = [], written = [];
        let sofar = parts[0];
        for (const part of parts.slice(1)) {
          fs.appendFileSync(file, part);
          sofar += part;
          written.push((sofar.match(/\n\n/g) || []).length);
          await page.waitForFunction((n) => window.gasViewer.state().stateCount >= n, written[written.length - 1], { timeout: 60000 });
          counts.push((await state(page)).stateCount);
        }
        await page.evaluate(() => { window.followIdleMs = 500; });
        await page.waitForFunction(() => window.gasViewer.state().loads.snapshot > 1, null, { timeout: 60000 });
        const st = await state(page);
        assert.equal(st.stateCount, 501, `grew ${counts}`);
        assert.deepEqual(counts, written, 'the whole states on disk, append by append');
        assert.ok(st.messages.some((m) => /no growth for a while: following stopped/.test(m.text)), JSON.stringify(st.messages));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
      await v.close();
    },
  },
  {
    name: 'follow: any producer can append the run\'s text through a live run; the page shows it as it comes',
    async fn(ctx) {
      const v = await open(ctx);
      const { page } = v;
      const text = { snapshot: fixture('program/result.txt'), report: fixture('program/report.txt') };
      const counts = await page.evaluate(async (t) => {
        const live = window.GasLoad.createLiveRun({ onChange: () => shown.update() });
        const shown = window.GasFiles.showLiveRun(live, { snapshot: 'engine result', report: 'engine report' });
        const out = [];
        const cut = (s, n) => Array.from({ length: n }, (_, i) => s.slice(Math.floor(s.length * i / n), Math.floor(s.length * (i + 1) / n)));
        const a = cut(t.snapshot, 3);
        const b = cut(t.report, 3);
        for (let i = 0; i < 3; i++) {
          live.appendSnapshot(a[i]);
          // Both parsed once the report's part is (one queue reads them in turn).
          await live.appendReport(b[i]);
          shown.update(true);
          const st = window.gasViewer.state();
          out.push([st.stateCount, st.stepCount]);
        }
        await shown.finish(await live.end());
        const st = window.gasViewer.state();
        out.push([st.stateCount, st.stepCount, st.comparison && st.comparison.message, JSON.stringify(st.messages)]);
        return out;
      }, text);
      // The whole states of each prefix: those whose closing empty line has come.
      const closed = [1, 2, 3].map((i) => (text.snapshot.slice(0, Math.floor(text.snapshot.length * i / 3)).match(/\n\n/g) || []).length);
      assert.deepEqual(counts.slice(0, 3).map((c) => c[0]), closed, 'the whole states of each third');
      assert.ok(closed[0] > 0 && closed[1] > closed[0]);
      assert.deepEqual(counts[3].slice(0, 2), [6, 5]);
      assert.match(counts[3][2], /agrees with the snapshot at all 5 steps/);
      await v.close();
    },
  },
  {
    name: 'follow: a report ahead of its snapshot: the newest state is the snapshot\'s newest, with its particles, also once ended',
    async fn(ctx) {
      const v = await open(ctx);
      const { page } = v;
      const run = fixture('run500/result.txt');
      const lines = run.split('\n');
      // The report all there, the snapshot only its first 100 states, as
      // when the browser lets the page read the smaller file more often.
      const got = await page.evaluate(async ([snapshot, report]) => {
        const live = window.GasLoad.createLiveRun({ onChange: () => shown.update() });
        const shown = window.GasFiles.showLiveRun(live, { snapshot: 'result.txt', report: 'report.txt' });
        live.appendReport(report);
        await live.appendSnapshot(snapshot);
        shown.update(true);
        const during = window.gasViewer.state();
        await shown.finish(await live.end());
        const after = window.gasViewer.state();
        const pick = (st) => ({ state: st.state, lastState: st.lastState, stateCount: st.stateCount, stepCount: st.stepCount,
          label: st.label, x: st.particles.map((q) => q.x), gauges: JSON.stringify(st.gauges) });
        return { during: pick(during), after: pick(after) };
      }, [lines.slice(0, 101 * 100).join('\n') + '\n', fixture('run500/report.txt')]);
      const lastX = lines.slice(101 * 99, 101 * 99 + 100).map((l) => Number(l.split(' ')[0]));
      for (const [when, st] of Object.entries(got)) {
        assert.deepEqual([st.state, st.stateCount, st.stepCount], [99, 100, 500], `${when}: ${st.label}`);
        assert.deepEqual(st.x, lastX, `${when}: the particles of the snapshot's last state are shown`);
        assert.ok(!/missing/.test(st.gauges), `${when}: the gauges show the state: ${st.gauges}`);
      }
      assert.equal(got.during.lastState, 99);
      assert.match(got.during.label, /^state 99 of 99, the newest: kept as the run grows/);
      await v.close();
    },
  },
  {
    name: 'follow: a state shown before its figures are worked out gives its own in the gauges, as in the views',
    async fn(ctx) {
      const v = await open(ctx);
      const { page } = v;
      // Six copies of the 500-step run: 3,006 states arrive at once, more than
      // the page works out figures for in one update, as when a run written at
      // full speed is read faster than its figures follow.
      const got = await page.evaluate(async (snapshot) => {
        const live = window.GasLoad.createLiveRun({ onChange: () => {} });
        const shown = window.GasFiles.showLiveRun(live, { snapshot: 'result.txt' });
        await live.appendSnapshot(snapshot);
        shown.update(true);
        const st = window.gasViewer.state();
        const before = { state: st.state, derived: window.GasShown.derived.stateCount, gauges: st.gauges, boxStatus: st.boxStatus };
        // Once the run has ended every figure is worked out: the gauges then
        // read them, and must say what they said before.
        await shown.finish(await live.end());
        window.GasShown.goTo(3005);
        return { before, after: window.gasViewer.state().gauges };
      }, fixture('run500/result.txt').repeat(6));
      const { before } = got;
      assert.equal(before.state, 3005);
      assert.ok(before.derived <= before.state, `the figures reach state ${before.derived} only`);
      assert.ok(Object.values(before.gauges).every((g) => /^-?\d/.test(g)), JSON.stringify(before.gauges));
      assert.ok(before.boxStatus.includes('Total kinetic energy: ' + before.gauges.E + '.'), before.boxStatus);
      assert.match(before.boxStatus, new RegExp('^' + before.gauges.outside + ' particles? outside the box'));
      assert.deepEqual(before.gauges, got.after);
      await v.close();
    },
  },
  {
    name: 'follow: without file handles the page says how to read a run anew',
    async fn(ctx) {
      const v = await open(ctx);
      // The picker is looked up when the page starts, so the page is opened anew without it.
      await v.page.addInitScript(() => { delete window.showOpenFilePicker; window.showOpenFilePicker = undefined; });
      await v.page.reload();
      await v.page.waitForFunction(() => window.gasViewer !== undefined);
      await v.page.click('#follow');
      const st = await state(v.page);
      assert.ok(st.messages.some((m) => m.level === 'warning' && /does not let the page read a file again as it grows; .*reload/.test(m.text)),
        JSON.stringify(st.messages));
      await v.close();
    },
  },
  {
    name: 'same run: cut files are called cut short, another run names its first differing step, a gap keeps the numbers',
    async fn(ctx) {
      const v = await open(ctx);
      const { page } = v;
      const run = fixture('run500/result.txt');
      const report = fixture('run500/report.txt');
      const cases = [
        // snapshot, report, same run, the verdict
        [bytesFile('result.txt', run), bytesFile('report.txt', report.split('\n').slice(0, 601).join('\n') + '\n'), true,
          /^the report is cut short \(300 steps in the report, 500 steps in the snapshot\): the 300 steps both hold agree/],
        [bytesFile('result.txt', run.slice(0, 1000000)), REPORT, true,
          /^the snapshot is cut short \(500 steps in the report, 199 steps in the snapshot\): the 199 steps both hold agree/],
        [RUN, path.join(FIXTURES, 'other500', 'report.txt'), false,
          /^the report and the snapshot do not belong to the same run: at step 1 the measured pressure F is \S+ in the report but \S+ from the snapshot/],
      ];
      for (const [snap, rep, same, verdict] of cases) {
        await loadInto(page, 'snapshot', snap);
        await loadInto(page, 'report', rep);
        const st = await state(page);
        assert.equal(st.comparison.sameRun, same, st.comparison.message);
        assert.match(st.comparison.message, verdict);
        assert.ok((await page.textContent('#comparison')).endsWith(st.comparison.message), 'the verdict is on the page');
      }
      // A damaged block: the states after it keep their numbers, and the check skips the gap.
      const lines = run.split('\n');
      lines[101 * 300 + 40] = '1 2 3 ';
      await loadInto(page, 'snapshot', bytesFile('result.txt', lines.join('\n')));
      await loadInto(page, 'report', REPORT);
      let st = await state(page);
      assert.equal(st.stateCount, 501);
      assert.ok(st.messages.some((m) => /line 30341, field 4: the line ends after 3 numbers, where a particle line holds 6 \(particle 40 of state 300\)/.test(m.text)), JSON.stringify(st.messages));
      assert.equal(st.comparison.sameRun, true, st.comparison.message);
      assert.match(st.comparison.message, /at all 498 steps \(2 steps beside skipped damaged blocks left out\)/);
      for (const s of [299, 301]) {
        await page.evaluate((x) => window.GasShown.goTo(x), s);
        st = await state(page);
        assert.deepEqual(st.particles.map((q) => q.x), lines.slice(101 * s, 101 * s + 100).map((l) => Number(l.split(' ')[0])), `state ${s}`);
      }
      // In the export, the energy of the lost state and the F of the step from it are missing.
      const csv = (await page.evaluate(() => window.gasViewer.csv())).split('\n').map((l) => l.split(','));
      assert.deepEqual([csv[301][0], csv[302][0]], ['300', '301']);
      assert.ok(!Number.isFinite(Number(csv[301][4])) && !Number.isFinite(Number(csv[302][5])), `${csv[301]} / ${csv[302]}`);
      await v.close();
    },
  },
];

module.exports = {
  name: 'follow',
  tests,
  async setup() {
    return { server: await serve(), browser: await launch() };
  },
  async teardown(ctx) {
    await ctx.browser.close();
    await new Promise((resolve) => ctx.server.close(resolve));
  },
};
