// Following a run that the real program writes as fast as it can, into a
// directory of files the page is given by a real drop (Chromium hands the
// page their handles) or by the follow button's dialog, from file:// and
// from a local http server. The program is the release or ci build (GAS_BIN
// names another).
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { VIEWER, launch, openViewer, state, serve } = require('./lib.js');

function program() {
  const candidates = [process.env.GAS_BIN, path.join(VIEWER, '..', 'build', 'release', 'gas'), path.join(VIEWER, '..', 'build', 'ci', 'gas')];
  const found = candidates.find((p) => p && fs.existsSync(p));
  if (!found) throw new Error('no gas program: build it first (cmake --preset release && cmake --build --preset release) or set GAS_BIN');
  return found;
}

// Starts `gas` in a fresh directory with its console going to report.txt
// there. `slowly`: the console goes through a pipe read only as far as the
// test lets it (more(bytes)), so that the program, waiting on it, writes
// its files no further than the test wants, however fast it is.
// `cutAt`: the snapshot ends after the first block that takes result.txt
// to that many bytes, while the program runs on and writes its whole
// console: the program works in a directory of its own, where result.txt
// is a link to the one the page reads, and once that one is long enough a
// new empty file is put in the link's place. The program then writes no
// more blocks (another file has the name), and the file the page reads
// keeps the whole blocks written until then. So a run of a million steps
// writes its 30 MB console at full speed without its 5 GB of snapshot.
function startRun(steps, slowly, cutAt) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-follow-program-'));
  const reportPath = path.join(dir, 'report.txt');
  const snapshotPath = path.join(dir, 'result.txt');
  let cwd = dir;
  let cutter = null;
  if (cutAt) {
    cwd = path.join(dir, 'run');
    fs.mkdirSync(cwd);
    fs.symlinkSync(snapshotPath, path.join(cwd, 'result.txt'));
    cutter = setInterval(() => {
      if (!fs.existsSync(snapshotPath) || fs.statSync(snapshotPath).size < cutAt) return;
      clearInterval(cutter);
      fs.writeFileSync(path.join(cwd, 'new'), '');
      fs.renameSync(path.join(cwd, 'new'), path.join(cwd, 'result.txt'));
    }, 2);
  }
  const out = slowly ? 'pipe' : fs.openSync(reportPath, 'w');
  // A cut snapshot is said on standard error, which is no part of the test.
  const child = spawn(program(), [], { cwd, stdio: ['pipe', out, cutAt ? 'ignore' : 'inherit'], env: Object.assign({}, process.env, { TZ: 'UTC' }) });
  if (!slowly) fs.closeSync(out);
  const ended = new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => { clearInterval(cutter); resolve(code); });
  });
  let pumped = Promise.resolve();
  let allowed = 0;
  let pump = () => {};
  if (slowly) {
    const sink = fs.openSync(reportPath, 'w');
    pump = () => {
      while (allowed > 0) {
        const piece = child.stdout.read();
        if (!piece) return;
        const n = Math.min(allowed, piece.length);
        fs.writeSync(sink, piece, 0, n);
        allowed -= n;
        if (n < piece.length) child.stdout.unshift(piece.subarray(n));
      }
    };
    child.stdout.on('readable', () => pump());
    pumped = new Promise((resolve) => child.stdout.on('end', resolve)).then(() => fs.closeSync(sink));
  }
  child.stdin.end(steps + '\n');
  return {
    dir,
    files: [snapshotPath, reportPath],
    // Stops the program where it is (SIGSTOP) and waits until it is
    // stopped: its files then hold what it wrote until then, and no more.
    // It fails if the program had already ended.
    async hold() {
      if (child.exitCode !== null || !child.kill('SIGSTOP')) throw new Error('the program had ended before it was held');
      for (;;) {
        let stat = '';
        try { stat = fs.readFileSync(`/proc/${child.pid}/stat`, 'latin1'); } catch (err) { /* gone */ }
        const st = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
        if (st === 'T' || st === 't') return;
        if (st === '' || st === 'Z' || st === 'X') throw new Error('the program had ended before it was held');
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
    },
    go: () => { if (child.exitCode === null && child.signalCode === null) child.kill('SIGCONT'); },
    // With `slowly`: lets `bytes` more of the console through (Infinity: all).
    more: (bytes) => { allowed += bytes; pump(); },
    done: () => Promise.all([ended, pumped]),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

async function waitFor(check, ms) {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// Drops files on the page as a user would; with `asPicker` the drop is
// taken away from the page, and the handles it gave become what the follow
// button's dialog returns.
async function drop(page, files, asPicker) {
  if (asPicker) {
    await page.evaluate(() => {
      window.pickable = null;
      document.addEventListener('drop', function take(ev) {
        ev.preventDefault();
        ev.stopImmediatePropagation();
        document.removeEventListener('drop', take, true);
        window.pickable = Array.from(ev.dataTransfer.items).map((it) => it.getAsFileSystemHandle());
      }, true);
      window.showOpenFilePicker = async () => Promise.all(window.pickable);
    });
  }
  const cdp = await page.context().newCDPSession(page);
  const data = { items: [], files, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: 300, y: 300, data });
  await cdp.detach();
  if (asPicker) {
    await page.waitForFunction(() => window.pickable !== null);
    await page.click('#follow');
  }
}

// The number of whole states in a result.txt: its lines over 101, and
// whether they are all whole.
function wholeStatesIn(file) {
  const fd = fs.openSync(file, 'r');
  const buf = Buffer.alloc(1 << 22);
  let lines = 0;
  for (let n; (n = fs.readSync(fd, buf, 0, buf.length, null)) > 0;) {
    for (let at = buf.indexOf(10); at >= 0 && at < n; at = buf.indexOf(10, at + 1)) lines++;
  }
  fs.closeSync(fd);
  return { states: Math.floor(lines / 101), whole: lines % 101 === 0 };
}
function statesIn(file) {
  const { states, whole } = wholeStatesIn(file);
  assert.ok(whole, `${file} holds whole blocks`);
  return states;
}

// The last block of a result.txt, as numbers.
function lastBlock(file, steps) {
  const size = fs.statSync(file).size;
  const fd = fs.openSync(file, 'r');
  const tail = Buffer.alloc(Math.min(size, 20000));
  fs.readSync(fd, tail, 0, tail.length, size - tail.length);
  fs.closeSync(fd);
  const lines = tail.toString('latin1').split('\n');
  // The file ends in the last block's 100 lines and an empty line.
  const block = lines.slice(lines.length - 102, lines.length - 2);
  assert.equal(block.length, 100, `the last block of the ${steps}-step run`);
  return block.map((l) => l.trim().split(' ').map(Number));
}

// Following then ends when the report's closing line comes (or the test
// stops it), never because the run did not grow for a while: a program the
// test holds, or a machine slow to let it write, is not a run that ended.
const noIdleEnd = (page) => page.evaluate(() => {
  const follow = window.GasLoad.follow;
  window.GasLoad.follow = (handles, options) => follow(handles, Object.assign({}, options, { idleMs: Infinity }));
});

const where = (page) => page.evaluate(() => ({
  s: window.GasShown.s, last: window.GasShown.lastState(), states: window.GasShown.stateCount(), live: window.GasShown.live,
}));

// Follows one run to its end and checks what the page shows then. `cutAt`:
// the snapshot is cut there (see startRun), and its last whole block is the
// newest state. `memory`: the page then holds no more than it holds with
// the finished files loaded.
// The bytes of every ArrayBuffer the page holds (the states, the report's
// numbers, the figures), after collecting what is garbage.
async function arrayBytes(page) {
  const cdp = await page.context().newCDPSession(page);
  for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  assert.ok(heap.backingStorageSize > 0, 'the browser tells the array buffers\' size');
  return heap.backingStorageSize;
}

async function followToEnd(ctx, origin, how, steps, cutAt, memory) {
  const url = origin === 'http' ? { url: `http://127.0.0.1:${ctx.server.address().port}/index.html` } : {};
  const v = await openViewer(ctx.browser, { width: 1280, height: 1000 }, 1, 'light', url);
  const { page } = v;
  await noIdleEnd(page);
  const run = startRun(steps, false, cutAt);
  try {
    // Given while the program is writing: a few hundred states in, it is
    // held there while the page is given its files, and what the page shows
    // of them is checked, before it writes on.
    await waitFor(() => fs.existsSync(run.files[0]) && fs.statSync(run.files[0]).size > 1e6, 120000);
    await run.hold();
    const heldAt = fs.statSync(run.files[0]).size;
    const held = wholeStatesIn(run.files[0]).states;
    await drop(page, run.files, how === 'pick');
    if (how === 'pick') {
      // Followed as the follow button asks: the page comes to the newest
      // whole state the file holds and stays on it, live.
      await page.waitForFunction((n) => window.GasShown.live && window.GasShown.stateCount() === n, held)
        .catch(async (err) => { throw new Error(`${err.message}: ${held} states held, shown ${JSON.stringify(await where(page))} ${JSON.stringify((await state(page)).messages)}`); });
    } else {
      // Dropped files that do not change are read as they are (one that
      // changes within a few seconds of being read is then followed): the
      // program goes on as soon as both have been read.
      await page.waitForFunction(() => { const l = window.gasViewer.state().loads; return l.snapshot > 0 && l.report > 0; });
    }
    const seen = await where(page);
    const endedWhileHeld = await page.evaluate(() => /the run has ended/.test(JSON.stringify(window.GasShown.messages.report)));
    run.go();
    const what = `${origin} ${how} ${steps}`;
    assert.equal(seen.states, held, `${what}: the whole states the file holds while the program is held`);
    if (how === 'pick') assert.ok(seen.live && seen.s === held - 1 && seen.last === held - 1, `${what}: on the newest while held: ${JSON.stringify(seen)}`);
    else assert.equal(seen.live, false, `${what}: read as it is while held`);
    assert.equal(endedWhileHeld, false, `${what}: the run is not said to have ended while the program is held`);
    const writing = heldAt < (cutAt || 5000 * steps);
    await page.waitForFunction(() => window.GasShown.live || /the run has ended/.test(JSON.stringify(window.GasShown.messages.report)), null, { timeout: 120000 });
    const samples = [];
    // What the page shows, once a frame of its own, until the run has ended;
    // ten minutes are the safety net.
    const givenUpAt = Date.now() + 600000;
    while (!(await page.evaluate(() => /the run has ended/.test(JSON.stringify(window.GasShown.messages.report))))) {
      samples.push(await where(page));
      if (Date.now() > givenUpAt) throw new Error('the follow did not end: ' + JSON.stringify(await state(page).then((st) => st.messages)));
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    }
    await run.done();
    const st = await state(page);
    const states = cutAt ? statesIn(run.files[0]) : steps + 1;
    assert.ok(!cutAt || states < steps, `the snapshot was cut: ${states} states`);
    assert.equal(st.stateCount, states, JSON.stringify(st.messages));
    assert.equal(st.stepCount, steps);
    assert.equal(st.state, states - 1, 'the page stayed on the newest state');
    // The newest state is the snapshot's newest, one with particles, however far the report has come.
    const off = samples.filter((x) => x.live && (x.s !== x.last || (x.states > 0 && x.s !== x.states - 1)));
    assert.deepEqual(off, [], 'always on the newest state of the snapshot while followed');
    const want = lastBlock(run.files[0], steps);
    assert.deepEqual(st.particles.map((q) => [q.x, q.y, q.z, q.vx, q.vy, q.vz]), want, 'the last state is the file\'s last block');
    assert.equal(st.comparison.sameRun, true, st.comparison.message);
    if (cutAt) assert.match(st.comparison.message, /^the snapshot is cut short/);
    assert.ok(!st.messages.some((m) => m.level === 'error' || /permission/.test(m.text)), JSON.stringify(st.messages));
    if (memory) {
      // What following holds, against the same files, finished, dropped on
      // a fresh page.
      const followed = await arrayBytes(page);
      const fresh = await openViewer(ctx.browser, { width: 1280, height: 1000 }, 1, 'light', url);
      try {
        await drop(fresh.page, run.files, false);
        await fresh.page.waitForFunction(() => { const l = window.gasViewer.state().loads; return l.snapshot > 0 && l.report > 0; },
          null, { timeout: 300000 });
        const loaded = await arrayBytes(fresh.page);
        assert.ok(followed <= loaded * 1.1, `followed: ${(followed / 1e6).toFixed(1)} MB of arrays, loaded: ${(loaded / 1e6).toFixed(1)} MB`);
      } finally {
        await fresh.close();
      }
    }
    return { writing, samples: samples.length };
  } finally {
    run.go();
    await run.done().catch(() => {});
    run.remove();
    await v.close();
  }
}

// The runs followed at full speed: origin, given by, steps, where the
// snapshot is cut (a million steps with the snapshot of its first 20,000 or
// so: the whole console at full speed, and the page holding the states of a
// 20,000-step file), and whether the memory held is checked.
const CUT = 100e6;
const FULL_SPEED = [
  ['file', 'drop', 20000, 0, true],
  ['http', 'drop', 20000],
  ['file', 'pick', 20000],
  ['http', 'pick', 20000],
  ['file', 'drop', 200000],
  ['file', 'drop', 1000000, CUT],
  ['http', 'drop', 1000000, CUT],
  ['file', 'pick', 1000000, CUT],
  ['http', 'pick', 1000000, CUT, true],
];

const tests = [
  {
    name: 'a run written at full speed, dropped or picked while written, from file:// and http: followed to its last state, which stays shown',
    async fn(ctx) {
      for (const [origin, how, steps, cutAt, memory] of FULL_SPEED) {
        const got = await followToEnd(ctx, origin, how, steps, cutAt, memory);
        assert.ok(got.writing, `${origin} ${how} ${steps}: given while the program was still writing`);
      }
    },
  },
  {
    name: 'a run whose file grows while followed: the newest state stays shown, a state moved to stays, End goes back to the newest',
    async fn(ctx) {
      const v = await openViewer(ctx.browser, { width: 1280, height: 1000 });
      const { page } = v;
      await noIdleEnd(page);
      // The run grows only as the test lets it: about 200 steps first, then
      // about 500 more each time.
      const run = startRun(20000, true);
      try {
        run.more(6000);
        await waitFor(() => fs.existsSync(run.files[1]) && fs.statSync(run.files[1]).size >= 6000, 120000);
        await drop(page, run.files, true);
        await page.waitForFunction(() => window.GasShown.live && window.GasShown.lastState() > 100, null, { timeout: 120000 })
          .catch(async (err) => { throw new Error(err.message + ' ' + JSON.stringify((await state(page)).messages)); });
        // Until the run, let grow, has grown past `last` (the page reads it about once a second).
        const grownPast = (last) => {
          run.more(15000);
          return page.waitForFunction((n) => window.GasShown.lastState() > n, last, { timeout: 120000 });
        };
        const onNewest = [await where(page)];
        for (let i = 0; i < 3; i++) {
          await grownPast(onNewest[i].last);
          onNewest.push(await where(page));
        }
        assert.ok(onNewest.every((x) => x.live && x.s === x.last), JSON.stringify(onNewest));
        assert.ok(onNewest[3].last > onNewest[0].last, `it grew: ${JSON.stringify(onNewest)}`);
        assert.match((await state(page)).label, /the newest: kept as the run grows/);
        // Moved away: the state stays while the run grows, and the label offers the way back.
        await page.click('#first');
        const away = await where(page);
        await grownPast(away.last);
        const later = await where(page);
        assert.deepEqual([away.s, later.s], [0, 0]);
        assert.ok(later.last > away.last, `grew meanwhile: ${away.last} → ${later.last}`);
        assert.match((await state(page)).label, /End: back to the newest/);
        await page.keyboard.press('End');
        await grownPast(later.last);
        const back = await where(page);
        assert.ok(back.live && back.s === back.last && back.s > later.last, JSON.stringify(back));
        // The button says what it does: stop, then follow again.
        assert.equal(await page.textContent('#follow'), '❚❚ stop following');
        await page.click('#follow');
        await page.waitForFunction(() => document.getElementById('follow').textContent === '⟳ follow', null, { timeout: 60000 });
      } finally {
        run.more(Infinity);
        await run.done();
        run.remove();
      }
      await v.close();
    },
  },
];

module.exports = {
  name: 'follow the program',
  tests,
  // For following each run again and again by hand: followToEnd(ctx, ...a
  // row of FULL_SPEED) with the context setup() gives.
  FULL_SPEED,
  followToEnd,
  async setup() {
    program();
    return { server: await serve(), browser: await launch() };
  },
  async teardown(ctx) {
    await ctx.browser.close();
    await new Promise((resolve) => ctx.server.close(resolve));
  },
};
