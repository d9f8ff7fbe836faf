// Run here: the program's computation run in the page, in headless Chromium
// from file://, against the committed real 500-step run of the program.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, launch, openViewer, state, loadInto, holdWorkerMessages } = require('./lib.js');

// The second make-real.sh pins the clock to for run500: 2026-01-01 00:00:00 UTC.
const SECOND = Date.UTC(2026, 0, 1) / 1000;

async function download(page, button) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: d.suggestedFilename(), bytes: fs.readFileSync(await d.path()) };
}

// A page whose workers' messages the test can hold back (holdWorkerMessages):
// the readers, made as the page starts, hand it each batch of a run.
const openHeld = (browser) => openViewer(browser, undefined, undefined, undefined, { init: holdWorkerMessages });
// Holds back every batch from `from` on: what is shown stops there, however
// fast the engine and its readers are; null lets them all through.
const holdBatches = (page, from) => page.evaluate((n) => window.gasHeld.set(n === null ? null : (d) => d && typeof d.batch === 'number' && d.batch >= n), from);

// Sets the panel's fields and presses Run; every frame drawn while it runs
// is recorded: the states the views held, whether the run had ended, the
// step range each plot shows and the messages. `meanwhile(page)`, if
// given, runs once Run was pressed, before the end is awaited.
async function run(page, steps, second, meanwhile) {
  await page.fill('#run-steps', String(steps));
  if (second !== undefined) await page.fill('#run-second', String(second));
  await page.evaluate(() => {
    window.drawn = [];
    const frame = () => {
      const r = window.GasRunHere.status();
      const top = window.GasViews.snapshot().top;
      const plots = Object.values(window.GasPlots.snapshot()).filter((q) => q).map((q) => [q.x0, q.x1, q.xMax].join(' '));
      const messages = [...window.GasShown.messages.snapshot, ...window.GasShown.messages.report].map((m) => m.text);
      window.drawn.push({ states: window.GasShown.stateCount(), shown: window.GasShown.s,
        discs: top ? top.points.filter((q) => q).length : 0, ended: r ? r.ended : '', plots, messages });
      if (!r || !r.ended) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.click('#run-start');
  if (meanwhile) await meanwhile(page);
  await page.waitForFunction(() => { const r = window.GasRunHere.status(); return r && r.ended; }, null, { timeout: 300000 });
  return page.evaluate(() => window.drawn);
}

// On a page opened with openHeld: starts a run of 20,000 steps (79 batches)
// at the fixture's second with every batch from the `batches`th on held
// back, and waits until the first `batches` are all shown. The run cannot
// end by itself then: its last batch is held.
async function startLongRun(page, batches) {
  await holdBatches(page, batches);
  await page.fill('#run-steps', '20000');
  await page.fill('#run-second', String(SECOND));
  await page.click('#run-start');
  await page.waitForFunction((n) => { const r = window.GasRunHere.status(); return r && r.shownStates === n; }, 256 * batches);
}

const tests = [
  {
    name: 'run here: 500 steps at the fixture\'s second save both files byte for byte and end on the newest state',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      const drawn = await run(page, 500, SECOND);
      const st = await state(page);
      assert.equal(st.run.ended, 'finished');
      assert.equal(st.stateCount, 501);
      assert.equal(st.stepCount, 500);
      assert.equal(st.state, 500, 'the views followed the newest state: ' + JSON.stringify(drawn));
      assert.ok(drawn.every((d) => d.shown < Math.max(1, d.states)), 'a frame showed a state not read yet: ' + JSON.stringify(drawn));
      // The report and the snapshot are read as one run.
      assert.equal(st.comparison && st.comparison.sameRun, true);
      const result = await download(page, '#run-save-result');
      const report = await download(page, '#run-save-console');
      assert.equal(result.name, 'result.txt');
      assert.equal(report.name, 'report.txt');
      assert.ok(result.bytes.equals(fs.readFileSync(path.join(FIXTURES, 'run500', 'result.txt'))), 'result.txt differs from the program\'s');
      assert.ok(report.bytes.equals(fs.readFileSync(path.join(FIXTURES, 'run500', 'report.txt'))), 'the console text differs from the program\'s');
      await v.close();
    },
  },
  {
    name: 'run here: 20,000 steps are drawn as they come, the plots on one step range in every frame, and the numbers shown are those of the text saved',
    async fn(browser) {
      const v = await openHeld(browser);
      const { page } = v;
      // The run is held after its first two batches until a frame has drawn
      // some of them, away from state 0.
      await holdBatches(page, 2);
      const drawn = await run(page, 20000, SECOND, async () => {
        await page.waitForFunction(() => window.drawn.some((d) => !d.ended && d.states > 1 && d.discs > 0 && d.shown > 0));
        await holdBatches(page, null);
      });
      const st = await state(page);
      assert.equal(st.run.ended, 'finished');
      assert.equal(st.stateCount, 20001);
      assert.equal(st.state, 20000, 'the views ended on the newest state');
      const early = drawn.filter((d) => !d.ended && d.states > 1 && d.states < 20001 && d.discs > 0);
      assert.ok(early.length > 0, 'no frame drew states before the run ended: ' + JSON.stringify(drawn.map((d) => d.states)));
      assert.ok(early.some((d) => d.shown > 0), 'the views stayed at state 0 while running');
      assert.ok(drawn.every((d) => d.shown < Math.max(1, d.states)), 'a frame showed a state not read yet');
      for (const d of drawn) {
        assert.ok(d.plots.every((q) => q === d.plots[0]), 'the plots show different steps in one frame: ' + JSON.stringify(d.plots));
        assert.ok(d.messages.every((m) => !/follow/.test(m)), 'a message of the run here speaks of following: ' + JSON.stringify(d.messages));
      }
      assert.ok(st.messages.some((m) => /made here: 20,000 steps at clock second 1767225600/.test(m.text)), JSON.stringify(st.messages));
      // The console text is the program's (the fixture of the same run);
      // result.txt starts as the program's 500-step run at that second does
      // and holds a block for every state.
      const report = (await download(page, '#run-save-console')).bytes;
      assert.ok(report.equals(fs.readFileSync(path.join(FIXTURES, 'run20000', 'report.txt'))), 'the console text differs from the program\'s');
      const result = (await download(page, '#run-save-result')).bytes;
      const run500 = fs.readFileSync(path.join(FIXTURES, 'run500', 'result.txt'));
      assert.ok(result.subarray(0, run500.length).equals(run500), 'result.txt does not begin with the program\'s 500 steps');
      const text = result.toString('latin1');
      assert.equal(text.split('\n\n').length - 1, 20001);
      // The numbers shown are the saved text's: the first, a middle and the
      // last state, read back from that text.
      const blocks = text.split('\n\n');
      for (const s of [0, 12345, 20000]) {
        const shown = await page.evaluate((k) => Array.from(window.GasShown.states.state(k)), s);
        const saved = blocks[s].trim().split(/\s+/).map(Number);
        assert.deepEqual(shown, saved, 'state ' + s + ' shown is not the text saved');
      }
      await v.close();
    },
  },
  {
    name: 'run here: the command shown and the run agree, or no command is shown and Run refuses',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      const cases = [
        // steps, second, the command shown, the date-time field (Chromium
        // leaves out seconds of 0)
        ['500', '1767225600', /^echo 500 \| TZ=UTC FAKETIME='2026-01-01 00:00:00' /, /^2026-01-01T00:00(:00)?$/],
        ['500', '-1', /^echo 500 \| TZ=UTC FAKETIME='1969-12-31 23:59:59' /, /^1969-12-31T23:59:59$/],
        ['500', '1.5', /^none: the clock second is a whole number of seconds .*, not 1\.5$/, /^$/],
        ['500', '1e20', /^none: the clock second is a whole number of seconds .*, not 1e20$/, /^$/],
        ['500', '99999999999999999999', /^none: the clock second is a whole number .* at most 9,007,199,254,740,991 either side/, /^$/],
        ['500', '253402300800', /^none: faketime takes a clock from year 1 to 9999, and second 253402300800 is outside it$/, /^$/],
        ['1e3', '1767225600', /^none: the number of steps is a whole number/, /^2026-01-01T00:00(:00)?$/],
      ];
      for (const [steps, second, command, time] of cases) {
        await page.fill('#run-second', '1');
        await page.fill('#run-steps', steps);
        await page.fill('#run-second', second);
        const what = steps + ' steps at ' + second;
        assert.match(await page.textContent('#run-native'), command, what);
        assert.match(await page.inputValue('#run-time'), time, what + ': the date-time field');
        if (/^none: the/.test(await page.textContent('#run-native'))) {
          await page.click('#run-start');
          assert.match(await page.textContent('#run-message'), /whole number/, what + ': Run refuses');
          assert.equal((await state(page)).run, null, what + ': no run was made');
        }
      }
      await v.close();
    },
  },
  {
    name: 'run here: a negative count runs no step, a count beyond the tab\'s memory and a bad second are refused before starting',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      await run(page, -5, SECOND);
      let st = await state(page);
      assert.equal(st.stateCount, 1);
      assert.equal(st.stepCount, 0);
      const report = await download(page, '#run-save-console');
      assert.equal(report.bytes.toString(), 'Enter number of steps\nHello world!\n');
      const result = await download(page, '#run-save-result');
      assert.ok(fs.readFileSync(path.join(FIXTURES, 'run500', 'result.txt')).subarray(0, result.bytes.length).equals(result.bytes));
      assert.equal(result.bytes.toString().split('\n\n').length, 2, 'one block: the initial state');

      for (const [steps, second, says] of [[100000000, SECOND, /would need about .* MB .* at most [\d,]+ steps here/], [10, '1.5', /whole number of seconds/], ['', SECOND, /whole number/]]) {
        await page.fill('#run-steps', String(steps));
        await page.fill('#run-second', String(second));
        await page.click('#run-start');
        st = await state(page);
        assert.match(await page.textContent('#run-message'), says);
        assert.equal(st.run.total, 0, 'the earlier run is still the one shown');
        assert.equal(await page.isDisabled('#run-start'), false);
      }
      await v.close();
    },
  },
  {
    name: 'run here: Stop ends a long run where it is; what it saves is the start of the program\'s run at that second',
    async fn(browser) {
      const v = await openHeld(browser);
      const { page } = v;
      await startLongRun(page, 2);
      await page.click('#run-stop');
      await page.waitForFunction(() => window.GasRunHere.status().ended);
      // The batches made meanwhile, handed over once stopped, are not taken in.
      await holdBatches(page, null);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
      const st = await state(page);
      assert.equal(st.run.ended, 'stopped');
      assert.equal(st.stepCount, 511, 'stopped where it was: two batches of 256 states');
      assert.equal(st.stateCount, 512);
      assert.ok(st.messages.some((m) => /stopped after 511 steps of 20,000/.test(m.text)), JSON.stringify(st.messages));
      // The 500-step run at the same second is the first 500 steps of this one.
      const result = (await download(page, '#run-save-result')).bytes;
      const report = (await download(page, '#run-save-console')).bytes;
      for (const [saved, name] of [[result, 'result.txt'], [report, 'report.txt']]) {
        let fixture = fs.readFileSync(path.join(FIXTURES, 'run500', name));
        if (name === 'report.txt') fixture = fixture.subarray(0, fixture.lastIndexOf('Hello world!'));
        const n = Math.min(saved.length, fixture.length);
        assert.ok(saved.subarray(0, n).equals(fixture.subarray(0, n)), name + ' is not the start of the program\'s');
      }
      assert.equal(result.toString().split('\n\n').length - 1, st.stateCount, 'whole blocks, as many as shown');
      assert.ok(!report.includes('Hello world!') && report[report.length - 1] === 10, 'no closing line, the last line ended');
      assert.equal(report.toString().split('\n').length - 1, 1 + 2 * st.stepCount, 'the prompt and two lines a step, as many as shown');
      await v.close();
    },
  },
  {
    name: 'run here: a file picked while a run goes takes the page over: the run stops, and only the file is shown',
    async fn(browser) {
      const v = await openHeld(browser);
      const { page } = v;
      await startLongRun(page, 1);
      await loadInto(page, 'snapshot', path.join(FIXTURES, 'run500', 'result.txt'));
      await page.waitForFunction(() => window.GasRunHere.status().ended);
      await holdBatches(page, null);
      const st = await state(page);
      assert.equal(st.run.ended, 'stopped');
      assert.equal(st.stateCount, 501, 'the file\'s states, not the run\'s');
      assert.equal(st.stepCount, 0, 'the run\'s report is not shown beside the file');
      assert.deepEqual(st.loaded, { snapshot: true, report: false });
      assert.ok(st.messages.length > 0 && st.messages.every((m) => m.file === 'result.txt'), JSON.stringify(st.messages));
      assert.equal(await page.isDisabled('#run-start'), false, 'Run can be pressed again');
      await v.close();
    },
  },
];

module.exports = { name: 'run here', setup: launch, teardown: (browser) => browser.close(), tests };
