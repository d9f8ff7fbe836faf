// Engine benchmark: the browser's engine (engine.js, WebAssembly under Node.js) against
// the same C++ built natively, round after round side by side in one run, on the same
// steps from the same clock second. Two ratios:
// - computation: the module's steps against engine_native's (bench/engine_native.cpp),
//   the same computation with the same output kept in memory, each timed around its
//   steps alone and dropping the bytes after every chunk; under Node.js and, with
//   --chromium, the same in a page of headless Chromium (test/lib.js finds it), whose
//   engine may tier the module's code differently;
// - through the API: the same steps through GasEngine's steps() and take...(), each
//   chunk's bytes copied out of the module into buffers used again for every chunk, as
//   the page's Run here worker takes them; and the same with a fresh copy of every chunk
//   (take...() without a buffer);
// - whole run: the engine's run, module start included, against gas's whole run (clock
//   pinned with faketime's library, result.txt in a temporary directory), process start
//   included.
// All must also write the same bytes, or the figures mean nothing: before the timed rounds,
// one untimed run of each (the module, engine_native writing its bytes to files, gas) is
// compared byte for byte, result.txt and console; the timed rounds compare their sizes
// and, through the API, the console's digest.
//
// Usage (from viewer/):
//   node bench/engine-bench.js [--steps 20000] [--rounds 5] [--build ../build/ci]
//                              [--engine lib/engine.js] [--chromium]
// --engine times another build of engine.js (build/engine/engine/engine.js, say) in place
// of the committed one.
// The build directory must hold gas and bench/engine_native (ci, debug or bench preset).
// Not a test: it asserts nothing about time and its figures depend on the machine; quote
// the ratios, not the seconds.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawnSync, execFileSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const STEPS = Number(option('steps', 20000));
const ROUNDS = Number(option('rounds', 5));
const BUILD = path.resolve(option('build', path.join(__dirname, '..', '..', 'build', 'ci')));
const SECOND = 1767225600; // 2026-01-01 00:00:00 UTC
const CHUNK = 200;

function faketimeLibrary() {
  const cache = fs.readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8');
  const m = cache.match(/^GAS_FAKETIME_LIBRARY:[A-Z]*=(.*)$/m);
  if (!m || !fs.existsSync(m[1])) throw new Error('no faketime library in ' + BUILD);
  return m[1];
}

const ENGINE = path.resolve(option('engine', path.join(__dirname, '..', 'lib', 'engine.js')));

function loadEngine() {
  const window = {};
  const file = ENGINE;
  new Function('window', fs.readFileSync(file, 'utf8'))(window);
  return window.GasEngine;
}

// The module's steps alone, made and dropped in chunks as engine_native makes them.
async function moduleSteps(GasEngine) {
  const x = (await GasEngine.create()).exports;
  const begin = performance.now();
  x.gas_start(SECOND);
  let bytes = x.gas_snapshot_size();
  x.gas_snapshot_taken();
  for (let done = 0; done < STEPS; done += CHUNK) {
    x.gas_steps(Math.min(CHUNK, STEPS - done));
    bytes += x.gas_snapshot_size();
    x.gas_snapshot_taken();
    x.gas_console_taken();
  }
  x.gas_finish();
  return { steps: (performance.now() - begin) / 1000, bytes };
}

// One engine run in chunks through the API, as a Worker would make it, the bytes taken
// after every chunk: into the same two buffers every time (reuse), or each into a new one.
async function engineRun(GasEngine, reuse) {
  const begin = performance.now();
  const engine = await GasEngine.create();
  const started = performance.now();
  engine.start(SECOND);
  const digest = crypto.createHash('sha256');
  let snapshotBuffer = new Uint8Array(0);
  let consoleBuffer = new Uint8Array(0);
  const take = () => {
    if (reuse && engine.snapshotSize() > snapshotBuffer.length) snapshotBuffer = new Uint8Array(2 * engine.snapshotSize());
    if (reuse && engine.consoleSize() > consoleBuffer.length) consoleBuffer = new Uint8Array(2 * engine.consoleSize());
    const n = engine.takeSnapshot(reuse ? snapshotBuffer : undefined).length;
    digest.update(engine.takeConsole(reuse ? consoleBuffer : undefined));
    return n;
  };
  let bytes = take();
  for (let done = 0; done < STEPS; done += CHUNK) {
    engine.steps(Math.min(CHUNK, STEPS - done));
    bytes += take();
  }
  engine.finish();
  bytes += take();
  const end = performance.now();
  return { steps: (end - started) / 1000, whole: (end - begin) / 1000, bytes, console: digest.digest('hex') };
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The module's whole run, its result.txt and console bytes digested chunk by chunk.
async function moduleBytes(GasEngine) {
  const x = (await GasEngine.create()).exports;
  const snapshot = crypto.createHash('sha256');
  const consoleText = crypto.createHash('sha256');
  const take = () => {
    snapshot.update(new Uint8Array(x.memory.buffer, x.gas_snapshot_data(), x.gas_snapshot_size()));
    consoleText.update(new Uint8Array(x.memory.buffer, x.gas_console_data(), x.gas_console_size()));
    x.gas_snapshot_taken();
    x.gas_console_taken();
  };
  x.gas_start(SECOND);
  take();
  for (let done = 0; done < STEPS; done += CHUNK) {
    x.gas_steps(Math.min(CHUNK, STEPS - done));
    take();
  }
  x.gas_finish();
  take();
  return { snapshot: snapshot.digest('hex'), console: consoleText.digest('hex') };
}

// engine_native's whole run, its bytes written to two files in dir.
function nativeBytes(dir) {
  const snapshot = path.join(dir, 'native-result.txt');
  const consoleText = path.join(dir, 'native-console.txt');
  execFileSync(path.join(BUILD, 'bench', 'engine_native'),
               [String(SECOND), String(STEPS), String(CHUNK), snapshot, consoleText]);
  const digests = { snapshot: sha256(fs.readFileSync(snapshot)), console: sha256(fs.readFileSync(consoleText)) };
  fs.rmSync(snapshot);
  fs.rmSync(consoleText);
  return digests;
}

function nativeSteps() {
  const out = execFileSync(path.join(BUILD, 'bench', 'engine_native'),
                           [String(SECOND), String(STEPS), String(CHUNK)], { encoding: 'utf8' });
  const [seconds, , snapshot] = out.trim().split(' ');
  return { steps: Number(seconds), bytes: Number(snapshot) };
}

function gasRun(faketime, dir) {
  const begin = performance.now();
  const result = spawnSync(path.join(BUILD, 'gas'), [], {
    cwd: dir, input: STEPS + '\n', maxBuffer: 1 << 30,
    env: { ...process.env, LD_PRELOAD: faketime, FAKETIME: '@' + SECOND, FAKETIME_FMT: '%s', TZ: 'UTC' },
  });
  const whole = (performance.now() - begin) / 1000;
  if (result.status !== 0) throw new Error('gas failed: ' + result.stderr);
  const file = path.join(dir, 'result.txt');
  return {
    whole,
    bytes: fs.statSync(file).size,
    console: sha256(result.stdout),
    snapshot: () => sha256(fs.readFileSync(file)),
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The module's steps in a blank page of Chromium, as moduleSteps times them, one run a
// round after a first one that is not timed; the page's V8 is not Node.js's.
async function chromiumSteps() {
  const { launch } = require('../test/lib.js');
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.goto('about:blank');
    await page.addScriptTag({ content: fs.readFileSync(ENGINE, 'utf8') });
    return await page.evaluate(async ([second, steps, chunk, rounds]) => {
      const x = (await window.GasEngine.create()).exports;
      const times = [];
      for (let round = 0; round <= rounds; round++) {
        const begin = performance.now();
        x.gas_start(second);
        x.gas_snapshot_taken();
        for (let done = 0; done < steps; done += chunk) {
          x.gas_steps(Math.min(chunk, steps - done));
          x.gas_snapshot_taken();
          x.gas_console_taken();
        }
        x.gas_finish();
        if (round > 0) times.push((performance.now() - begin) / 1000);
      }
      return times;
    }, [SECOND, STEPS, CHUNK, ROUNDS]);
  } finally {
    await browser.close();
  }
}

async function main() {
  const GasEngine = loadEngine();
  const faketime = faketimeLibrary();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gas-engine-bench-'));
  const t = { module: [], api: [], fresh: [], native: [], engineWhole: [], gasWhole: [] };
  try {
    const g = gasRun(faketime, dir);
    const gas = { snapshot: g.snapshot(), console: g.console };
    for (const [name, digests] of [['the engine', await moduleBytes(GasEngine)],
                                   ['engine_native', nativeBytes(dir)]]) {
      for (const part of ['snapshot', 'console']) {
        if (digests[part] !== gas[part]) {
          throw new Error(`${name} did not write gas's ${part === 'snapshot' ? 'result.txt' : 'console'} bytes`);
        }
      }
    }
    for (let round = 0; round < ROUNDS; round++) {
      const w = await moduleSteps(GasEngine);
      const e = await engineRun(GasEngine, true);
      const f = await engineRun(GasEngine, false);
      const n = nativeSteps();
      const g = gasRun(faketime, dir);
      if (w.bytes !== g.bytes || e.bytes !== g.bytes || f.bytes !== g.bytes || n.bytes !== g.bytes ||
          e.console !== g.console || f.console !== g.console) {
        throw new Error('the engine, engine_native and gas did not write the same run');
      }
      t.module.push(w.steps); t.api.push(e.steps); t.fresh.push(f.steps); t.native.push(n.steps);
      t.engineWhole.push(e.whole); t.gasWhole.push(g.whole);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const ms = (s) => (s * 1000).toFixed(0) + ' ms';
  console.log(`${STEPS} steps from second ${SECOND}, ${ROUNDS} rounds, medians; Node.js ${process.versions.node}`);
  console.log(`${path.relative(process.cwd(), ENGINE)}: result.txt and console byte for byte as gas's, engine_native's too`);
  const speed = (s) => (median(t.native) / median(s)).toFixed(2) + 'x native speed';
  console.log(`computation: engine ${ms(median(t.module))}, native ${ms(median(t.native))}: ` +
              `engine at ${speed(t.module)}`);
  if (process.argv.includes('--chromium')) {
    const chromium = await chromiumSteps();
    for (let round = 0; round < ROUNDS; round++) t.native.push(nativeSteps().steps);
    console.log(`computation in Chromium: engine ${ms(median(chromium))}, native ${ms(median(t.native))}: ` +
                `engine at ${speed(chromium)}`);
  }
  console.log(`through the API, buffers used again: engine ${ms(median(t.api))}: at ${speed(t.api)}`);
  console.log(`through the API, a fresh copy a chunk: engine ${ms(median(t.fresh))}: at ${speed(t.fresh)}`);
  console.log(`whole run:   engine ${ms(median(t.engineWhole))}, gas ${ms(median(t.gasWhole))}: ` +
              `engine takes ${(median(t.engineWhole) / median(t.gasWhole)).toFixed(2)}x gas's time`);
}

main().catch((e) => { console.error(e); process.exit(1); });
