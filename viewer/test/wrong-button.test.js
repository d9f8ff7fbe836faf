// A file given to the other kind's button, picked or dropped on it, in
// headless Chromium on the real 500-step run: it is told apart by its first
// line, said to be what it is in the messages, and read as that; a file
// whose first line shows neither kind is read as the button's.
'use strict';
const assert = require('node:assert/strict');
const { fixture, loadScripts, launch, withViewer, state, loadInto, bytesFile, dropFiles, RUN, REPORT } = require('./lib.js');

const { GasLoad } = loadScripts('lib/parse.js', 'lib/analysis.js', 'lib/load.js');

const runText = fixture('run500/result.txt');
const reportText = fixture('run500/report.txt');
// The report without its prompt: its first line is step 1's F and p.
const stepsOnly = reportText.split('\n').slice(1).join('\n');

// What the messages say of a file given to the other kind's button.
const SAID = {
  snapshot: (name, how) => `${name}: ${how}, but it is a snapshot (its first line holds a particle's six numbers): read as the snapshot`,
  report: (name, how, why) => `${name}: ${how}, but it is a console report (its first line ${why}): read as the report`,
};
const PROMPT = 'is the prompt "Enter number of steps"';

// Waits until both loads counted since `before` have finished, whichever kind each was read as.
async function loadsAfter(page, before, count) {
  await page.waitForFunction(([b, n]) => {
    const l = window.gasViewer.state().loads;
    return l.snapshot + l.report >= b.snapshot + b.report + n;
  }, [before, count], { timeout: 180000 });
}
const loads = (page) => page.evaluate(() => window.gasViewer.state().loads);
const shownMessages = (page) => page.$$eval('#messages li', (items) => items.map((li) => li.textContent));

const tests = [
  {
    name: 'first lines that show a file\'s kind beyond doubt, and those that show none',
    fn() {
      const cases = [
        ['Enter number of steps', 'report'], ['  Enter number of steps\r', 'report'], ['0.0346501 0.0348109', 'report'],
        ['-1e-05 nan', 'report'], [reportText.split('\n')[0], 'report'], [stepsOnly.split('\n')[0], 'report'],
        ['94.0329 3.81204 6.07556 0.697348 2.89651 -3.31706 ', 'snapshot'], [runText.split('\n')[0], 'snapshot'],
        ['5e-005 -1.5e-005 -0 inf -inf nan ', 'snapshot'],
        // Neither: empty, damaged, cut, another file.
        ['', ''], ['x', ''], ['x? 3.81204 6.07556 0.697348 2.89651 -3.31706 ', ''], ['94.0329 3.81204 6.07556', ''],
        ['94.0329 3.81204 6.07556 0.697348 2.89651 -3.31706 1', ''], ['F p', ''], ['Hello world!', ''], [' -0.00160772', ''],
      ];
      for (const [line, kind] of cases) assert.equal(GasLoad.kindShownBy(line), kind, JSON.stringify(line));
    },
  },
  {
    name: 'picked with the other kind\'s button: a snapshot is read as the snapshot, a report as the report, each said in words; a file that shows neither kind is the button\'s',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        // A snapshot for the report: the error it gave before is gone, and the run is shown.
        let before = await loads(page);
        await page.setInputFiles('#report-input', RUN);
        await loadsAfter(page, before, 1);
        let st = await state(page);
        assert.equal(st.stateCount, 501, 'read as the snapshot');
        assert.deepEqual(st.loaded, { snapshot: true, report: false });
        assert.deepEqual(st.messages.filter((m) => m.level === 'error'), [], 'no error');
        let shown = await shownMessages(page);
        assert.equal(shown[0], SAID.snapshot('result.txt', 'picked as the console report'), shown.join(' | '));
        assert.equal(await page.textContent('#snapshot-name'), 'result.txt');
        assert.equal(await page.textContent('#report-name'), 'none loaded');

        // Reports for the snapshot, with the prompt and without: read as the report, beside the run.
        for (const [file, name, why] of [[REPORT, 'report.txt', PROMPT], [bytesFile('steps.txt', stepsOnly), 'steps.txt', 'holds a step\'s F and p']]) {
          before = await loads(page);
          await page.setInputFiles('#snapshot-input', file);
          await loadsAfter(page, before, 1);
          st = await state(page);
          assert.deepEqual(st.loaded, { snapshot: true, report: true });
          assert.equal(st.stateCount, 501, 'the run stays shown');
          assert.equal(st.stepCount, 500);
          assert.ok(st.comparison && st.comparison.sameRun, 'the two are compared as one run');
          shown = await shownMessages(page);
          assert.equal(shown.filter((t) => t === SAID.report(name, 'picked as the snapshot', why)).length, 1, shown.join(' | '));
          assert.equal(await page.textContent('#snapshot-name'), 'result.txt');
        }

        // In its own button nothing is said of its kind.
        await loadInto(page, 'snapshot', RUN);
        await loadInto(page, 'report', REPORT);
        shown = await shownMessages(page);
        assert.deepEqual(shown.filter((t) => /but it is/.test(t)), [], shown.join(' | '));
      });

      // First lines that show neither kind: each read as its button's, named
      // beside it, with what the reading finds (here: nothing to show).
      const damagedReport = 'x?\n' + reportText.split('\n').slice(1).join('\n');
      const damagedRun = runText.replace(/^\S+/, 'x?');
      const cases = [
        ['report', bytesFile('report.txt', damagedReport)],
        ['report', bytesFile('empty.txt', '')],
        ['snapshot', bytesFile('result.txt', damagedRun)],
        ['snapshot', bytesFile('cut.txt', runText.slice(0, 30))],
      ];
      for (const [button, file] of cases) {
        await withViewer(browser, async (page) => {
          await loadInto(page, button, file);
          const st = await state(page);
          const other = button === 'report' ? 'snapshot' : 'report';
          const where = `${file.name} in the ${button}'s button`;
          assert.equal(await page.textContent(`#${button}-name`), file.name, where);
          assert.equal(await page.textContent(`#${other}-name`), 'none loaded', where);
          assert.deepEqual(st.loaded, { snapshot: false, report: false }, where);
          assert.ok(st.messages.length > 0 && st.messages.every((m) => m.file === file.name), `${where}: ${JSON.stringify(st.messages)}`);
          assert.deepEqual(st.messages.filter((m) => /but it is/.test(m.text)), [], `${where}: nothing said of its kind`);
        });
      }
    },
  },
  {
    name: 'dropped on the other kind\'s button: read as what it is and said so; dropped elsewhere, told apart as before without a word',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        let before = await loads(page);
        await dropFiles(page, '#report-input', [RUN]);
        await loadsAfter(page, before, 1);
        let st = await state(page);
        assert.equal(st.stateCount, 501, 'read as the snapshot');
        assert.deepEqual(st.loaded, { snapshot: true, report: false });
        let shown = await shownMessages(page);
        assert.equal(shown[0], SAID.snapshot('result.txt', 'dropped on the console report\'s button'), shown.join(' | '));

        before = await loads(page);
        await dropFiles(page, '#snapshot-name', [REPORT]);
        await loadsAfter(page, before, 1);
        st = await state(page);
        assert.deepEqual(st.loaded, { snapshot: true, report: true });
        shown = await shownMessages(page);
        assert.ok(shown.includes(SAID.report('report.txt', 'dropped on the snapshot\'s button', PROMPT)), shown.join(' | '));

        // Both dropped on the views: each told apart by its first line, nothing said of buttons.
        before = await loads(page);
        await dropFiles(page, '#top-view', [REPORT, RUN]);
        await loadsAfter(page, before, 2);
        st = await state(page);
        assert.deepEqual(st.loaded, { snapshot: true, report: true });
        assert.ok(st.comparison && st.comparison.sameRun);
        shown = await shownMessages(page);
        assert.deepEqual(shown.filter((t) => /but it is/.test(t)), [], shown.join(' | '));
      });
    },
  },
];

module.exports = { name: 'wrong button', setup: launch, teardown: (browser) => browser.close(), tests };
