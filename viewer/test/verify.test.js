// Check this file: the module's seed scan and search windows in node, then the
// check in headless Chromium on trial files made from the real 500-step run,
// with the verdicts in gas-verify's words (tests/engine/test_engine.js holds
// the module's verdicts to gas-verify's word for word).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FIXTURES, VIEWER, fixture, launch, openViewer, state, loadInto, bytesFile } = require('./lib.js');

const window = {};
new Function('window', fs.readFileSync(path.join(VIEWER, 'lib', 'engine.js'), 'utf8'))(window);
const { GasEngine } = window;

// The second make-real.sh pins the clock to for run500: 2026-01-01 00:00:00 UTC.
const SECOND = Date.UTC(2026, 0, 1) / 1000;
const RUN = 'the run of clock second 1767225600 (2026-01-01 00:00:00 UTC)';
const SEEDS = 2 ** 32;
const HOUR = 3600;

// Presses "check this file" and waits for the verdict. A file that needs every seed takes
// about 20 s with 15 workers and minutes with 2, so the wait is long enough for a machine
// of 2 busy cores; a check that hangs still ends the test.
async function check(page) {
  await page.click('#check-start');
  await page.waitForFunction(() => { const c = window.gasViewer.state().check; return c && !c.running; }, null,
    { timeout: 900000 });
  return (await state(page)).check;
}

// The first block of the run of a second, as the module's engine writes it.
function firstBlockOf(engine, second) {
  engine.start(second);
  engine.takeConsole();
  return engine.takeSnapshot();
}

let made = null;
const theEngine = () => (made = made || GasEngine.create());

const tests = [
  {
    name: 'the module\'s seed scan finds the seed of a first block across the range, also with an anchor edited',
    async fn() {
      const engine = await theEngine();
      const mine = await GasEngine.create();
      for (const seed of [0, 1, 5489, 0x7fffffff, 0x80000000, 0xffffffff, SECOND]) {
        const block = firstBlockOf(mine, seed);
        assert.equal(engine.verifyFirst(block, false), null);
        assert.equal(engine.anchors(), 3);
        // A range across the seed, with the top of the range in it for the seeds near it.
        const first = (seed - 1000 + SEEDS) % SEEDS;
        assert.deepEqual(engine.scan(first, 3001, seed), { found: true, seed, agreement: 600 }, 'seed ' + seed);
        assert.equal(engine.scan((seed + 1) % SEEDS, 3000, seed).found, false, 'after seed ' + seed);
        // The x of particle 0, the first anchor, made another draw's: the other anchors find it.
        const text = Buffer.from(block).toString('latin1');
        const x = text.slice(0, text.indexOf(' '));
        const edited = engine.drawText(0, (engine.readDraw(0, x) + 7) % 32768) + text.slice(x.length);
        assert.equal(engine.verifyFirst(Buffer.from(edited, 'latin1'), false), null);
        assert.deepEqual(engine.scan(first, 3001, seed), { found: true, seed, agreement: 599 }, 'edited, seed ' + seed);
      }
    },
  },
  {
    name: 'the module\'s readings of a first block: the block as it stands, then, a line or two off at the top, shifted back',
    async fn() {
      const engine = await theEngine();
      const lines = Buffer.from(firstBlockOf(await GasEngine.create(), SECOND)).toString('latin1').split('\n').slice(0, 100);
      const block = (ls, end = '\n\n') => Buffer.from(ls.join('\n') + end, 'latin1');
      const stranger = '1 2 3 4 5 6 ';
      const [first, count] = engine.window(0, SECOND);
      const cases = [
        // what, the block, the readings scanned, those that find the seed
        ['as written', block(lines), [0], [0]],
        ['particle 0\'s line deleted', block(lines.slice(1)), [0, 1], [1]],
        ['particles 0 and 1 deleted', block(lines.slice(2)), [0, 1], [1]],
        ['a line inserted at the top', block([stranger, ...lines]), [0, 1], [1]],
        ['two lines inserted at the top', block([stranger, stranger, ...lines]), [0, 1], [1]],
        ['the first line repeated', block([lines[0], ...lines]), [0, 1], [0, 1]],
        ['three lines deleted', block(lines.slice(3)), [0], []],
        ['cut after 99 lines', block(lines.slice(0, 99), '\n'), [0], [0]],
      ];
      for (const [what, bytes, scanned, finders] of cases) {
        assert.equal(engine.verifyFirst(bytes, false), null, what);
        assert.equal(engine.readings(), scanned.length, what);
        assert.deepEqual(engine.searchedReadings(), scanned, what);
        const results = scanned.map((i) => { engine.reading(i); return engine.scan(first, count, SECOND); });
        assert.deepEqual(results.map((r) => r.found), scanned.map((i) => finders.includes(i)), what);
        for (const i of finders) assert.equal(results[i].seed, SECOND, what);
        // Out of range: no reading, and nothing found.
        assert.equal(engine.reading(scanned.length), 0, what);
        assert.equal(engine.scan(first, count, SECOND).found, false, what);
      }
    },
  },
  {
    name: 'the windows of the search and the second nearest the file\'s time',
    async fn() {
      const engine = await theEngine();
      assert.deepEqual(engine.window(0, SECOND), [SECOND - 86400, 172801]);
      assert.deepEqual(engine.window(1, SECOND), [SECOND - 366 * 86400, 2 * 366 * 86400 + 1]);
      assert.deepEqual(engine.window(2, SECOND), [0, SEEDS]);
      assert.deepEqual(engine.window(0, 0), [SEEDS - 86400, 172801]);
      engine.verifyFirst(firstBlockOf(await GasEngine.create(), SECOND), false);
      const near = (seed, mtime) => engine.verifyFound({ found: true, seed, agreement: 600 }, mtime, false).second;
      assert.equal(near(SECOND, SECOND + 25 * 365 * 86400), SECOND);
      assert.equal(near(0xffffffff, 0), -1);
      assert.equal(near(0, 2 ** 31 + 1), 2 ** 32);
    },
  },
  {
    name: 'check this file in Chromium: the trial files of the real run get gas-verify\'s verdicts and statuses; reports; run it here takes the second',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      const engine = await theEngine();
      const drawText = (f, r) => engine.drawText(f, r);
      const whole = fixture('run500/result.txt');
      const lines = whole.split('\n');
      const at = (state, particle) => state * 101 + particle;
      const changed = lines.slice();
      const fields = changed[at(300, 12)].split(' ');
      const was = fields[4];
      fields[4] = was.slice(0, -1) + String((Number(was.slice(-1)) + 1) % 10);
      changed[at(300, 12)] = fields.join(' ');
      const FIELDS = ['x', 'y', 'z', 'Vi', 'Vj', 'Vk'];
      const block0 = lines.slice(0, 100);
      const otherDraw = (f, t, step) => drawText(f, (engine.readDraw(f, t) + step) % 32768);
      const anchor = block0[9].split(' ');
      const editedAnchor = lines.slice();
      editedAnchor[9] = [otherDraw(0, anchor[0], 5), ...anchor.slice(1)].join(' ');
      const replaced = lines.slice();
      for (let i = 0; i < 3; i++) replaced[i] = block0[i].split(' ').slice(0, 6).map((t, f) => otherDraw(f, t, 1000)).join(' ') + ' ';
      // Cut inside state 300: where, in the run's layout.
      const start = lines.slice(0, 300 * 101).join('\n').length + 1;
      const partial = whole.slice(start, start + 4321).split('\n');
      const last = partial[partial.length - 1];
      const spaces = last.split(' ').length - 1;
      const inside = last.endsWith(' ') ? 'after ' + FIELDS[spaces - 1] : 'in the middle of ' + FIELDS[spaces];
      // The C standard's example rand(), with an unsigned long of 64 bits, as the first state's draws.
      let next = 1n;
      const rand = () => { next = (next * 1103515245n + 12345n) % (1n << 64n); return Number((next / 65536n) % 32768n); };
      const otherGenerator = Array.from({ length: 100 }, () => FIELDS.map((_, f) => drawText(f, rand())).join(' ') + ' ').join('\n') + '\n\n';
      // The draws' values in %.8g: the program's mapping of a draw written again here, and held
      // to the module's six-digit texts of the same draws.
      const drawValue = (f, r) => (f === 0 ? (r / 32767) * 99 + 1 : f < 3 ? (r / 32767) * 9 + 1 : (r / 32767) * 20 - 10);
      const g8 = (v) => { const t = v.toPrecision(8); return t.includes('.') ? t.replace(/0+$/, '').replace(/\.$/, '') : t; };
      const inG8 = block0.map((line) => line.split(' ').slice(0, 6).map((t, f) => {
        const r = engine.readDraw(f, t);
        assert.equal(g8(Number(drawText(f, r))), g8(Number(drawValue(f, r).toPrecision(6))), 'draw ' + r + ' as field ' + f);
        return g8(drawValue(f, r));
      }).join(' ') + ' ').join('\n') + '\n\n';
      const YEAR = 365 * 86400;
      const deleted = 'differs: in state 0 the file lacks the line of particle 0 that ' + RUN + ' writes: "' + lines[0] + '"';
      const cases = [
        ['the real run', whole, HOUR, 0, 'reproduces: all 501 states (the initial one and 500 steps) are ' + RUN + ', byte for byte'],
        ['mtime a year later', whole, YEAR, 0, 'reproduces: all 501 states (the initial one and 500 steps) are ' + RUN + ', byte for byte'],
        ['mtime 25 years later', whole, 25 * YEAR + 6 * 86400, 0,
          'reproduces: all 501 states (the initial one and 500 steps) are ' + RUN + ', byte for byte'],
        ['cut mid-block', whole.slice(0, start + 4321), HOUR, 2, 'cut short: everything present is ' + RUN +
          ', but it stops in state 300, particle ' + (partial.length - 1) + ', ' + inside],
        ['cut after three lines', lines.slice(0, 3).join('\n') + '\n', HOUR, 2,
          'cut short: everything present is ' + RUN + ', but it stops in state 0 after particle 2'],
        ['one byte changed in state 300', changed.join('\n'), HOUR, 1,
          'differs: state 300, particle 12, Vj: ' + RUN + ' has "' + was + '", the file "' + fields[4] + '"'],
        ['an edited first-block anchor', editedAnchor.join('\n'), HOUR, 1,
          'differs: state 0, particle 9, x: ' + RUN + ' has "' + anchor[0] + '", the file "' + editedAnchor[9].split(' ')[0] + '"'],
        ['lines 1-3 of block 0 replaced by other draws', replaced.join('\n'), HOUR, 1,
          'differs: state 0, particle 0, x: ' + RUN + ' has "' + block0[0].split(' ')[0] + '", the file "' + replaced[0].split(' ')[0] + '"'],
        // The first line gone: every line of the first state one place up, the anchors too, until
        // the search shifts them back, here and a window further out.
        ['particle 0\'s line deleted', lines.slice(1).join('\n'), HOUR, 1, deleted],
        ['particle 0\'s line deleted, mtime 200 days later', lines.slice(1).join('\n'), 200 * 86400, 1, deleted],
        ['another generator (the C standard\'s rand)', otherGenerator, HOUR, 3,
          'not this program\'s: no clock second draws this initial state'],
        ['the same run in %.8g', inG8, HOUR, 3, 'not this program\'s: the numbers are the draws of ' +
          'clock second 1767225600 (2026-01-01 00:00:00 UTC), but not in this program\'s number text'],
        ['CRLF line ends', whole.replace(/\n/g, '\r\n'), HOUR, 1,
          'differs: the lines end in CRLF (\\r\\n), where ' + RUN + ' ends them in LF (\\n)'],
        ['a line appended', whole + 'one more line\n', HOUR, 1,
          'differs: all 501 states (the initial one and 500 steps) are ' + RUN + ', but 14 bytes follow the last one: "one more line"'],
        ['one number only', '12.5\n', HOUR, 4, 'too little to tell: the file holds 1 number where it takes 8 to tell one run from another'],
      ];
      // Files on disk with their time after the run's second, as a copy that kept it has.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-check-'));
      const onDisk = (text, after = HOUR) => {
        const file = path.join(dir, 'result.txt');
        fs.writeFileSync(file, text, 'latin1');
        fs.utimesSync(file, SECOND + after, SECOND + after);
        return file;
      };
      for (const [what, text, after, status, verdict] of cases) {
        await loadInto(page, 'snapshot', onDisk(text, after));
        const c = await check(page);
        assert.equal(c.status, status, what + ': ' + JSON.stringify(c.lines));
        assert.equal(c.lines[0], verdict, what);
      }

      // The real run with its report: both are the run's; run it here takes its second and steps.
      await loadInto(page, 'snapshot', onDisk(whole));
      await loadInto(page, 'report', path.join(FIXTURES, 'run500', 'report.txt'));
      const c = await check(page);
      assert.equal(c.status, 0, JSON.stringify(c.lines));
      assert.equal(c.lines[c.lines.length - 1], 'report: the console text of ' + RUN + ', line for line');
      assert.equal(c.second, SECOND);
      // A report of another run: its first differing line, with both texts.
      await loadInto(page, 'report', path.join(FIXTURES, 'other500', 'report.txt'));
      const other = await check(page);
      const mine = fixture('run500/report.txt').split('\n'), theirs = fixture('other500/report.txt').split('\n');
      assert.equal(other.status, 1);
      assert.equal(other.lines[other.lines.length - 1],
        'report: differs at line 2: the run has "' + mine[1] + '", the report "' + theirs[1] + '"');
      await page.click('#check-run-here');
      assert.equal(await page.inputValue('#run-second'), String(SECOND));
      assert.equal(await page.inputValue('#run-steps'), '500');
      assert.deepEqual(c.searched.map((w) => w.window), [0], 'found within a day of the file\'s time');
      await v.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  },
  {
    name: 'check this file in Chromium: a verdict goes as soon as another file or a run here is shown',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      const lines = fixture('run500/result.txt').split('\n');
      // The first three steps of the real run: a file that is the run's too, so that an old verdict
      // beside it would read as its own.
      const threeSteps = lines.slice(0, 4 * 101).join('\n') + '\n';
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-check-'));
      const onDisk = (name, text) => {
        const file = path.join(dir, name);
        fs.writeFileSync(file, text, 'latin1');
        fs.utimesSync(file, SECOND + HOUR, SECOND + HOUR);
        return file;
      };
      const verdict = () => page.evaluate(() => {
        const e = document.getElementById('check-verdict');
        return { hidden: e.hidden, text: e.textContent, check: window.gasViewer.state().check };
      });
      const whole = onDisk('result.txt', lines.join('\n'));
      const short = onDisk('short.txt', threeSteps);

      await loadInto(page, 'snapshot', whole);
      assert.match((await check(page)).lines[0], /^reproduces: all 501 states/);
      assert.equal((await verdict()).hidden, false);
      await loadInto(page, 'snapshot', short);
      assert.deepEqual(await verdict(), { hidden: true, text: '', check: null }, 'another file picked');

      const c = await check(page);
      assert.match(c.lines[0], /^reproduces: all 4 states/);
      await page.evaluate(() => window.GasRunHere.fill(1767225600, 3));
      await page.click('#run-start');
      await page.waitForFunction(() => { const r = window.GasRunHere.status(); return r && r.ended; });
      assert.deepEqual(await verdict(), { hidden: true, text: '', check: null }, 'a run made here');

      await loadInto(page, 'snapshot', whole);
      await check(page);
      await loadInto(page, 'snapshot', whole);
      assert.deepEqual(await verdict(), { hidden: true, text: '', check: null }, 'the same file picked again');
      await v.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  },
  {
    name: 'check this file in Chromium: a file no second draws searches every seed with progress, and Stop ends it',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      const engine = await theEngine();
      // The real run's first state with every draw moved on by one: the texts are draws', the order no seed's.
      const block = fixture('run500/result.txt').split('\n').slice(0, 100).map((line) =>
        line.split(' ').slice(0, 6).map((t, f) => engine.drawText(f, (engine.readDraw(f, t) + 1) % 32768)).join(' ') + ' ')
        .join('\n') + '\n\n';
      await loadInto(page, 'snapshot', bytesFile('result.txt', block));
      await page.click('#check-start');
      await page.waitForFunction(() => /^searching every clock second: \d+%/.test(window.gasViewer.state().check.status_text),
        null, { timeout: 120000 });
      await page.click('#check-stop');
      const c = (await state(page)).check;
      assert.equal(c.running, false);
      assert.equal(c.stopped, true);
      assert.equal(c.lines, null);
      assert.deepEqual(c.searched.map((s) => s.window), [0, 1]);
      await v.close();
    },
  },
];

module.exports = { name: 'check', setup: launch, teardown: (browser) => browser.close(), tests };
