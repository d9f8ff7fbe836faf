// The loader in headless Chromium, on the page opened from disk: the worker
// path (and the page-thread one) must give exactly what the parser gives in
// node, messages included, for real, odd and damaged files.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { VIEWER, FIXTURES, fixture, loadScripts, launch } = require('./lib.js');

const { GasParse } = loadScripts('lib/parse.js');

// Opens the page and makes sure it has the data scripts (the page loads them
// itself once it uses them).
async function openPage(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push('page error: ' + err.message));
  await page.goto(pathToFileURL(path.join(VIEWER, 'index.html')).href);
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'load-test-input';
    document.body.appendChild(input);
  });
  return {
    page,
    async close() {
      await context.close();
      if (problems.length) throw new Error(problems.join('\n'));
    },
  };
}

// Loads the file set on the input with the given options and returns what
// the result holds, numbers as text so that nan and -0 survive the trip.
function loadInPage(page, options) {
  return page.evaluate(async (opts) => {
    const file = document.getElementById('load-test-input').files[0];
    const job = window.GasLoad.load(file, 'snapshot', opts);
    const r = await job.promise;
    const states = [];
    for (let s = 0; s < r.stateCount; s++) states.push(Array.from(r.state(s), (v) => (Object.is(v, -0) ? '-0' : String(v))).join(' '));
    return {
      stateCount: r.stateCount, linesRead: r.linesRead, maxSpeed: r.maxSpeed, failed: r.failed, holes: Array.from(r.holes),
      messages: r.messages, damaged: r.damaged, damagedCount: r.damagedCount, states,
      how: [r.workers, r.recounted],
    };
  }, options);
}

function expected(text) {
  const r = GasParse.parseSnapshotText(text);
  const states = [];
  for (let s = 0; s < r.stateCount; s++) states.push(Array.from(r.state(s), (v) => (Object.is(v, -0) ? '-0' : String(v))).join(' '));
  return {
    stateCount: r.stateCount, linesRead: r.linesRead, maxSpeed: r.maxSpeed, failed: r.failed, holes: Array.from(r.holes),
    messages: JSON.parse(JSON.stringify(r.messages)),
    damaged: JSON.parse(JSON.stringify(r.damaged)), damagedCount: r.damagedCount, states,
  };
}

const real = fixture('run500/result.txt');
const lines = real.split('\n');
const edited = (fn) => { const l = lines.slice(); fn(l); return l.join('\n'); };
// Files to load, each compared field by field with the node parser's result.
const FILES = [
  ['the real 500-step run', real],
  ['nan, inf and exponent forms', fixture('odd-values.txt')],
  ['damaged blocks early, in the middle and late', edited((l) => { l[3] = 'x'; l[101 * 240 + 50] = '1 2 3'; l[101 * 480] = 'nan nan'; })],
  ['an extra empty line and a cut end', edited((l) => { l.splice(101 * 300, 0, ''); l.length -= 120; })],
  ['a report given instead', fixture('run500/report.txt')],
  ['a long line in the middle', edited((l) => { l[101 * 260 + 7] = '1 '.repeat(3000); })],
  ['trailing empty lines', real + '\n\n \n'],
];

const tests = [
  {
    name: 'worker and page thread give what the parser gives, for real, odd and damaged files',
    async fn(browser) {
      const v = await openPage(browser);
      try {
        const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'gas-load-'));
        try {
          for (const [what, text] of FILES) {
            const file = path.join(dir, 'result.txt');
            fs.writeFileSync(file, text);
            await v.page.setInputFiles('#load-test-input', file);
            const want = expected(text);
            const quiet = want.messages.length === 0;
            // options, and how the file must have been read: [workers, read again for the messages]
            const ways = [
              [{ worker: false }, [0, false]],
              [{ workers: 1 }, [1, false]],
              [{ workers: 4, segmentBytes: 100000 }, text.length > 400000 ? [4, !quiet] : [1, false]],
            ];
            for (const [options, how] of ways) {
              const got = await loadInPage(v.page, options);
              assert.deepEqual(got.how, how, `${what}, ${JSON.stringify(options)}: how it was read`);
              for (const key of Object.keys(want)) {
                assert.deepEqual(got[key], want[key], `${what}, ${JSON.stringify(options)}: ${key}`);
              }
            }
          }
        } finally {
          fs.rmSync(dir, { recursive: true, force: true });
        }
      } finally {
        await v.close();
      }
    },
  },
  {
    name: 'where no worker can start or run, the page\'s thread loads the file',
    async fn(browser) {
      const v = await openPage(browser);
      try {
        await v.page.setInputFiles('#load-test-input', path.join(FIXTURES, 'run500', 'result.txt'));
        const got = await v.page.evaluate(async () => {
          const file = document.getElementById('load-test-input').files[0];
          const Real = window.Worker;
          const out = [];
          const ways = [
            function NoWorkers() { throw new Error('workers are not allowed here'); },
            // A worker whose script fails before it says anything.
            class extends Real { constructor() { super(URL.createObjectURL(new Blob(['throw new Error("broken")']))); } },
          ];
          for (const W of ways) {
            window.Worker = W;
            try {
              const r = await window.GasLoad.load(file, 'snapshot', { workers: 3, segmentBytes: 100000 }).promise;
              out.push([r.stateCount, r.workers, r.messages.length]);
            } finally {
              window.Worker = Real;
            }
          }
          return out;
        });
        assert.deepEqual(got, [[501, 0, 0], [501, 0, 0]]);
      } finally {
        await v.close();
      }
    },
  },
  {
    name: 'progress shows states while the worker reads; cancel stops it; the same file loads again',
    async fn(browser) {
      const v = await openPage(browser);
      try {
        await v.page.setInputFiles('#load-test-input', path.join(FIXTURES, 'run500', 'result.txt'));
        const seen = await v.page.evaluate(async () => {
          const file = document.getElementById('load-test-input').files[0];
          // A file four times as long, so that the reading takes a while.
          const long = new Blob([file, file, file, file]);
          const out = { progress: [], cancelled: null, again: [] };
          const job = window.GasLoad.load(long, 'snapshot', {
            onProgress({ fraction, parser }) {
              out.progress.push([fraction, parser.stateCount, parser.stateCount > 0 ? parser.state(parser.stateCount - 1)[0] : null]);
            },
          });
          await job.promise;
          const stop = window.GasLoad.load(long, 'snapshot');
          stop.cancel();
          try { await stop.promise; } catch (err) { out.cancelled = err.name; }
          for (let i = 0; i < 2; i++) out.again.push((await window.GasLoad.load(file, 'snapshot').promise).stateCount);
          return out;
        });
        const last = seen.progress[seen.progress.length - 1];
        assert.equal(last[0], 1);
        assert.equal(last[1], 2004);
        for (let i = 1; i < seen.progress.length; i++) assert.ok(seen.progress[i][1] >= seen.progress[i - 1][1], 'states only grow');
        assert.equal(seen.cancelled, 'AbortError');
        assert.deepEqual(seen.again, [501, 501]);
      } finally {
        await v.close();
      }
    },
  },
];

module.exports = {
  name: 'load in the browser',
  setup: launch,
  teardown: (browser) => browser.close(),
  tests,
};
