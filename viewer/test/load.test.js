// The loader in node: files read through File.stream()-like streams in chunks
// of any size, progress while loading, cancelling, read errors, reloading.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { VIEWER, fixture, readStates } = require('./lib.js');

// The page's scripts with the few platform names the loader uses.
function loadScriptsWithPlatform(...names) {
  const context = vm.createContext({ MessageChannel, performance, TextDecoder, setTimeout, clearTimeout });
  for (const n of names) vm.runInContext(fs.readFileSync(path.join(VIEWER, n), 'utf8'), context, { filename: n });
  return context;
}
const { GasParse, GasLoad } = loadScriptsWithPlatform('lib/parse.js', 'lib/load.js');

// A stand-in for a File: stream() gives the bytes in the chunk sizes of
// `sizes` (cycled), and fails after `failAfter` bytes when given.
function fakeFile(bytes, sizes = [65536], failAfter = Infinity, onPull = null) {
  return {
    size: bytes.length,
    stream() {
      let at = 0;
      let n = 0;
      return new ReadableStream({
        pull(controller) {
          if (onPull) onPull(at);
          if (at >= failAfter) { controller.error(new Error('the disk went away')); return; }
          if (at >= bytes.length) { controller.close(); return; }
          const size = sizes[n++ % sizes.length];
          controller.enqueue(bytes.slice(at, at + size));
          at += size;
        },
      });
    },
  };
}

const snapshotText = fixture('run500/result.txt');
const snapshotBytes = new Uint8Array(Buffer.from(snapshotText));
const same = (a, b) => Object.is(a, b) || (Number.isNaN(a) && Number.isNaN(b));

const tests = [
  {
    name: 'a real run loads to the same numbers as plain Number() gives, in chunks of any size',
    async fn() {
      const plain = readStates(snapshotText);
      const odd = new Uint8Array(Buffer.from(fixture('odd-values.txt')));
      for (const sizes of [[65536], [1, 2, 3, 5, 7, 11, 13, 97, 4099], [1 << 22]]) {
        const r = await GasLoad.load(fakeFile(snapshotBytes, sizes), 'snapshot').promise;
        assert.equal(r.stateCount, 501);
        assert.equal(r.messages.length, 0, JSON.stringify(r.messages));
        assert.ok(r.seconds >= 0);
        for (let s = 0; s < plain.length; s++) {
          const v = r.state(s);
          plain[s].forEach((q, p) => q.forEach((x, f) => {
            if (!same(v[p * 6 + f], x)) assert.fail(`state ${s} particle ${p} field ${f}: ${v[p * 6 + f]} vs ${x}`);
          }));
        }
        const o = await GasLoad.load(fakeFile(odd, sizes), 'snapshot').promise;
        const expected = GasParse.parseSnapshotText(fixture('odd-values.txt'));
        for (let s = 0; s < 2; s++) {
          Array.from(o.state(s)).forEach((x, i) => assert.ok(same(x, expected.state(s)[i]), `odd values, state ${s}, ${i}`));
        }
      }
    },
  },
  {
    name: 'progress comes with the live parser, whose states grow while loading',
    async fn() {
      const seen = [];
      // While the file streams in, the parser already holds the states read so far.
      const during = [];
      let job = null;
      const file = fakeFile(snapshotBytes, [4096], Infinity, (at) => {
        if (!job || job.parser.stateCount === 0) return;
        const s = job.parser.stateCount - 1;
        during.push([at, s, Array.from(job.parser.state(s))]);
      });
      job = GasLoad.load(file, 'snapshot', {
        onProgress({ fraction, parser }) {
          seen.push([fraction, parser.stateCount]);
          if (parser.stateCount > 0) assert.equal(parser.state(parser.stateCount - 1).length, 600);
        },
      });
      const r = await job.promise;
      assert.ok(seen.length >= 1);
      assert.deepEqual(seen[seen.length - 1], [1, 501]);
      for (let i = 1; i < seen.length; i++) {
        assert.ok(seen[i][0] >= seen[i - 1][0] && seen[i][1] >= seen[i - 1][1], `progress goes forward: ${seen}`);
      }
      assert.equal(job.parser.stateCount, r.stateCount);
      assert.ok(new Set(during.map((d) => d[1])).size > 100, 'the state count grows while the file is read');
      for (const [at, s, values] of during) {
        assert.ok(at >= (s + 1) * 4900, `state ${s} complete after ${at} bytes`);
        assert.deepEqual(values, Array.from(r.state(s)));
      }
    },
  },
  {
    name: 'reports, damaged snapshots and reloading the same file',
    async fn() {
      const report = new Uint8Array(Buffer.from(fixture('run500/report.txt')));
      const r = await GasLoad.load(fakeFile(report, [3, 1000]), 'report').promise;
      assert.equal(r.stepCount, 500);
      assert.equal(r.messages.length, 0, JSON.stringify(r.messages));
      assert.deepEqual(Array.from(r.measured), Array.from(GasParse.parseReportText(fixture('run500/report.txt')).measured));
      const lines = snapshotText.split('\n');
      lines[101 * 250 + 3] = 'not a particle line';
      const damaged = new Uint8Array(Buffer.from(lines.join('\n')));
      const file = fakeFile(damaged, [777]);
      for (let again = 0; again < 2; again++) {
        const d = await GasLoad.load(file, 'snapshot').promise;
        assert.equal(d.stateCount, 501, 'the damaged block is skipped, the rest is read and keeps its numbers');
        assert.deepEqual(Array.from(d.damaged, (x) => x.line), [101 * 250 + 4]);
        assert.deepEqual([d.isHole(250), d.isHole(251), Array.from(d.holes)], [true, false, [250]]);
        assert.deepEqual(Array.from(d.state(251)), Array.from(GasParse.parseSnapshotText(snapshotText).state(251)));
      }
    },
  },
  {
    name: 'the page\'s thread parses in small slices: a report, whose parser is the slower per byte, in pieces of at most 32 KB',
    async fn() {
      // Each parser made records the sizes it is handed.
      const ctx = loadScriptsWithPlatform('lib/parse.js', 'lib/load.js');
      const pushed = { snapshot: [], report: [] };
      for (const [kind, make] of [['snapshot', 'createSnapshotParser'], ['report', 'createReportParser']]) {
        const real = ctx.GasParse[make];
        ctx.GasParse[make] = (...args) => {
          const parser = real(...args);
          const push = parser.push;
          parser.push = (chunk) => { pushed[kind].push(chunk.length); return push(chunk); };
          return parser;
        };
      }
      const report = new Uint8Array(Buffer.from(fixture('run20000/report.txt')));
      const cases = [
        // how, kind, the most handed over at once
        ['from a file', 'report', 32 * 1024, async () => (await ctx.GasLoad.load(fakeFile(report, [1 << 20]), 'report').promise).stepCount],
        ['from a file', 'snapshot', 256 * 1024, async () => (await ctx.GasLoad.load(fakeFile(snapshotBytes, [1 << 22]), 'snapshot').promise).stateCount],
        ['through a live run', 'report', 32 * 1024, async () => {
          const live = ctx.GasLoad.createLiveRun();
          await live.appendReport(report);
          return (await live.end()).report.stepCount;
        }],
        ['through a live run', 'snapshot', 256 * 1024, async () => {
          const live = ctx.GasLoad.createLiveRun();
          await live.appendSnapshot(snapshotText);
          return (await live.end()).snapshot.stateCount;
        }],
      ];
      for (const [how, kind, most, run] of cases) {
        pushed[kind].length = 0;
        const count = await run();
        assert.equal(count, kind === 'report' ? 20000 : 501, `${how}, ${kind}: all of it read`);
        assert.ok(pushed[kind].length > 1 && Math.max(...pushed[kind]) <= most,
          `${how}, ${kind}: handed over in ${pushed[kind].length} pieces, the largest ${Math.max(...pushed[kind])}`);
      }
    },
  },
  {
    name: 'cancel stops the load, a read error fails it',
    async fn() {
      const big = new Uint8Array(snapshotBytes.length * 4);
      for (let i = 0; i < 4; i++) big.set(snapshotBytes, i * snapshotBytes.length);
      // Cancelled while the file is read, however fast the reading goes.
      let job = null;
      job = GasLoad.load(fakeFile(big, [1024], Infinity, (at) => { if (at >= 64 * 1024) job.cancel(); }), 'snapshot');
      await assert.rejects(job.promise, (err) => err.name === 'AbortError' && err.cancelled === true);
      assert.ok(job.parser.stateCount < 2004, 'stopped before the end');
      const early = GasLoad.load(fakeFile(big), 'snapshot');
      early.cancel();
      await assert.rejects(early.promise, (err) => err.name === 'AbortError');
      await assert.rejects(GasLoad.load(fakeFile(snapshotBytes, [5000], 100000), 'snapshot').promise, /the disk went away/);
      await assert.rejects(GasLoad.load(fakeFile(snapshotBytes, [5000], 0), 'report').promise, /the disk went away/);
    },
  },
  {
    name: 'files are told apart by their first line',
    fn() {
      const cases = [
        ['Enter number of steps', 'report'], ['  Enter number of steps\r', 'report'], ['0.0346501 0.0348109', 'report'],
        ['94.0329 3.81204 6.07556 0.697348 2.89651 -3.31706 ', 'snapshot'], ['', 'snapshot'], ['x', 'snapshot'],
        [fixture('run500/report.txt').split('\n')[0], 'report'], [snapshotText.split('\n')[0], 'snapshot'],
      ];
      for (const [line, kind] of cases) assert.equal(GasLoad.kindOfLine(line), kind, JSON.stringify(line));
    },
  },
  {
    name: 'follow: appended bytes are read as they come; it ends on the closing line, no growth, a shorter file or a read error, never by throwing',
    async fn() {
      const reportBytes = new Uint8Array(Buffer.from(fixture('run500/report.txt')));
      // A handle to a file whose bytes the test sets; a read of a slice fails
      // when `failNext` is set, as a read of a file that changed meanwhile does.
      function handle(initial) {
        const h = { bytes: initial, failNext: false, broken: null, looks: 0 };
        h.getFile = async () => {
          h.looks++;
          if (h.broken) throw h.broken;
          const bytes = h.bytes;
          return {
            size: bytes.length,
            slice: (a, b) => ({
              arrayBuffer: async () => {
                if (h.failNext) { h.failNext = false; throw new Error('the file changed'); }
                return bytes.slice(a, b).buffer;
              },
            }),
          };
        };
        return h;
      }
      // Returns the follower and a promise of how it ended.
      const follow = (handles, idleMs = 5000) => {
        const told = [];
        let f = null;
        const ended = new Promise((resolve) => {
          f = GasLoad.follow(handles, {
            everyMs: 20, idleMs,
            onReplaced: (kind) => told.push('replaced ' + kind),
            onError: (kind, err) => told.push(kind + ': ' + err.message),
            onEnd: (reason, results) => resolve({ reason, results, told }),
          });
        });
        return [f, ended];
      };
      const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

      // Grows in pieces (one read failing on the way), then the report closes.
      const snap = handle(snapshotBytes.slice(0, 30000));
      const rep = handle(reportBytes.slice(0, 100));
      const [follower, running] = follow({ snapshot: snap, report: rep });
      const counts = [];
      for (let i = 1; i <= 10; i++) {
        await wait(60);
        counts.push(follower.live.snapshot.stateCount);
        if (i === 4) snap.failNext = true;
        snap.bytes = snapshotBytes.slice(0, Math.floor(snapshotBytes.length * i / 10));
        if (i < 10) rep.bytes = reportBytes.slice(0, Math.floor(reportBytes.length * i / 10) - 20);
      }
      rep.bytes = reportBytes;
      const done = await running;
      assert.equal(done.reason, 'closed');
      assert.deepEqual(done.told, []);
      assert.equal(done.results.snapshot.stateCount, 501);
      assert.equal(done.results.report.stepCount, 500);
      assert.ok(new Set(counts).size >= 5, `grew while followed: ${counts}`);
      const whole = GasParse.parseSnapshotText(snapshotText);
      assert.deepEqual(Array.from(done.results.snapshot.state(500)), Array.from(whole.state(500)));

      const cases = [
        // what, the handles, what happens to them while followed, the reason, what the follower was told
        ['a shorter file: a new run', () => { const h = handle(snapshotBytes.slice(0, 50000)); return [{ snapshot: h }, () => { h.bytes = snapshotBytes.slice(0, 100); }]; },
          'replaced', ['replaced snapshot']],
        ['the file went away', () => { const h = handle(snapshotBytes.slice(0, 50000)); return [{ snapshot: h }, () => { h.broken = new Error('gone'); }]; },
          'error', ['snapshot: gone']],
        ['no growth', () => [{ snapshot: handle(snapshotBytes.slice(0, 50000)), report: handle(reportBytes.slice(0, 500)) }, () => {}], 'idle', []],
      ];
      for (const [what, make, reason, told] of cases) {
        const [handles, change] = make();
        const ending = follow(handles, 300)[1];
        await wait(60);
        change();
        const end = await ending;
        assert.equal(end.reason, reason, what);
        assert.deepEqual(end.told, told, what);
        assert.ok(end.results.snapshot.stateCount >= 9, `${what}: what was read is kept (${end.results.snapshot.stateCount})`);
      }
      // Written so fast that every read is refused for a while (as Chromium
      // refuses reads of a file that changes): nothing ends, what was read is
      // kept, and once reads work the rest is caught up, to the closing line.
      const busySnap = handle(snapshotBytes.slice(0, 40000));
      const busyRep = handle(reportBytes.slice(0, 200));
      const [busy, busyEnd] = follow({ snapshot: busySnap, report: busyRep }, 400);
      await wait(60);
      const before = busy.live.snapshot.stateCount;
      busySnap.refuse = busyRep.refuse = true;
      for (const h of [busySnap, busyRep]) {
        const getFile = h.getFile;
        h.getFile = async () => {
          const f = await getFile();
          return h.refuse ? { size: f.size, slice: () => ({ arrayBuffer: async () => { throw new Error('refused'); } }) } : f;
        };
      }
      busySnap.bytes = snapshotBytes;
      busyRep.bytes = reportBytes;
      // Longer than the follower's time without growth: a refused read is a file being written.
      await wait(900);
      assert.equal(busy.live.snapshot.stateCount, before, 'nothing more read while refused');
      assert.ok(busy.following && busy.refused().snapshot && busy.behind().snapshot === snapshotBytes.length - 40000, 'still following, the read refused, the rest behind');
      busySnap.refuse = busyRep.refuse = false;
      const caught = await busyEnd;
      assert.equal(caught.reason, 'closed');
      assert.equal(caught.results.snapshot.stateCount, 501);
      assert.equal(caught.results.report.stepCount, 500);

      // stop() ends it at once.
      const [stopped, stopping] = follow({ snapshot: handle(snapshotBytes) });
      await wait(40);
      stopped.stop();
      assert.equal((await stopping).reason, 'stopped');
    },
  },
];

module.exports = { name: 'load', tests };
