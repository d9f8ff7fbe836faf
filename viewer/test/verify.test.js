// Check this file: the generator and its shortcut in node, then the check in
// headless Chromium on trial files made from the real 500-step run, with the
// verdicts in gas-verify's words (tests/program/test_verify.py holds the node
// side of the check to gas-verify word for word).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { FIXTURES, fixture, loadScripts, launch, openViewer, state, loadInto, bytesFile } = require('./lib.js');

const { GasVerify: V, GasParse } = loadScripts('lib/parse.js', 'lib/verify.js');
const drawText = (f, r) => GasParse.formatNumber(V.drawValue(f, r));

// The second make-real.sh pins the clock to for run500: 2026-01-01 00:00:00 UTC.
const SECOND = Date.UTC(2026, 0, 1) / 1000;
const RUN = 'the run of clock second 1767225600 (2026-01-01 00:00:00 UTC)';

// Presses "check this file" and waits for the verdict. A file that needs every seed takes
// about 20 s with 15 workers and minutes with 2, so the wait is long enough for a machine
// of 2 busy cores; a check that hangs still ends the test.
async function check(page) {
  await page.click('#check-start');
  await page.waitForFunction(() => { const c = window.gasViewer.state().check; return c && !c.running; }, null,
    { timeout: 900000 });
  return (await state(page)).check;
}

const tests = [
  {
    name: 'the generator: std::mt19937\'s first output for its default seed, and the shortcut agrees with the whole generator',
    fn() {
      // 3499211612: the first output of std::mt19937 with its default seed 5489.
      assert.equal(V.outputs(5489, 1)[0], 3499211612);
      const seeds = [0, 1, 5489, 0x7fffffff, 0x80000000, 0xffffffff, SECOND];
      for (let i = 0; i < 40; i++) seeds.push((Math.imul(i + 1, 2654435761) >>> 0));
      for (const seed of seeds) {
        const out = V.outputs(seed, 227);
        for (let k = 0; k < 227; k++) assert.equal(V.shortcut(seed, k), out[k], 'seed ' + seed + ', output ' + k);
      }
    },
  },
  {
    name: 'the scan finds every seed that draws an anchor, across the top of the range',
    fn() {
      const first = 0xffffff00;
      const count = 600;
      const anchors = [{ output: 0, draw: V.shortcut(0xfffffff0, 0) >>> 17 },
        { output: 54, draw: V.shortcut(3, 54) >>> 17 }, { output: 226, draw: V.shortcut(200, 226) >>> 17 }];
      const expected = [];
      for (let j = 0; j < count; j++) {
        const seed = (first + j) >>> 0;
        if (anchors.some((a) => V.shortcut(seed, a.output) >>> 17 === a.draw)) expected.push(seed);
      }
      assert.ok(expected.includes(0xfffffff0) && expected.includes(3) && expected.includes(200));
      assert.deepEqual(Array.from(V.scan(first, count, anchors)), expected);
    },
  },
  {
    name: 'the scan in WebAssembly vectors finds the seeds the plain scan finds',
    fn() {
      const from = (seed, k) => ({ output: k, draw: V.shortcut(seed, k) >>> 17 });
      const cases = [
        ['three spread anchors', 1000, 20000, [from(1005, 0), from(1777, 54), from(20999, 108)]],
        ['across the top of the range', 0xffffd000, 24000, [from(0xffffffff, 0), from(0, 108), from(5, 226)]],
        ['neighbouring outputs share words', 77, 9001, [from(80, 0), from(81, 1), from(9000, 2)]],
        ['one anchor, a part group', 4096, 1037, [from(5000, 226)]],
        ['one seed', 123456789, 1, [from(123456789, 3), from(1, 200)]],
      ];
      for (const [what, first, count, anchors] of cases) {
        const plain = Array.from(V.scan(first, count, anchors));
        assert.ok(plain.length >= (count > 1000 ? anchors.length : 1), what);
        assert.deepEqual(Array.from(V.scanVector(first, count, anchors)), plain, what);
      }
    },
  },
  {
    name: 'the windows and the second nearest the file\'s time',
    fn() {
      // Arrays of the scripts' own context: compared by their text.
      const text = (x) => JSON.stringify(x);
      assert.equal(text(V.windows(SECOND)), text([[SECOND - 86400, 172801], [SECOND - 366 * 86400, 2 * 366 * 86400 + 1], [0, 2 ** 32]]));
      assert.equal(text(V.windows(0)[0]), text([2 ** 32 - 86400, 172801]));
      assert.equal(V.nearestSecond(SECOND, SECOND + 25 * 365 * 86400), SECOND);
      assert.equal(V.nearestSecond(0xffffffff, 0), -1);
      assert.equal(V.nearestSecond(0, 2 ** 31 + 1), 2 ** 32);
    },
  },
  {
    name: 'check this file in Chromium: the trial files of the real run get gas-verify\'s verdicts and statuses; reports; run it here takes the second',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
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
      const otherDraw = (f, t, step) => drawText(f, (V.readDraw(f, t).r + step) % 32768);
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
      const g8 = (v) => { const t = v.toPrecision(8); return t.includes('.') ? t.replace(/0+$/, '').replace(/\.$/, '') : t; };
      const inG8 = block0.map((line) => line.split(' ').slice(0, 6).map((t, f) => g8(V.drawValue(f, V.readDraw(f, t).r))).join(' ') + ' ')
        .join('\n') + '\n\n';
      const HOUR = 3600, YEAR = 365 * 86400;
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
    name: 'check this file in Chromium: a file no second draws searches every seed with progress, and Stop ends it',
    async fn(browser) {
      const v = await openViewer(browser);
      const { page } = v;
      // The real run's first state with every draw moved on by one: the texts are draws', the order no seed's.
      const block = fixture('run500/result.txt').split('\n').slice(0, 100).map((line) =>
        line.split(' ').slice(0, 6).map((t, f) => {
          const r = V.readDraw(f, t).r;
          return drawText(f, (r + 1) % 32768);
        }).join(' ') + ' ').join('\n') + '\n\n';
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
