// The browser's engine against the console program: for each (second, steps) of a table,
// gas run with its clock pinned to that second by faketime's library, and each engine.js
// named on the command line run at the same second, must write the same console text and
// the same result.txt, byte for byte. With two engine files (tools/test names the
// committed one and a fresh build), each is held to the program, and so to the other.
//
// The module also holds the rules of the file that the page shares with gas-export and
// gas-verify (engine/engine_files.cpp): for each trial file of a table, made from a run of
// gas, the module's trajectories and message must be gas-export's, and its verdict gas-verify's,
// byte for byte, with the same exit status; gas-export and gas-verify are the programs beside
// GAS_BIN.
//
// Usage: GAS_BIN=... GAS_FAKETIME_LIB=... node test_engine.js ENGINE.js [ENGINE.js ...]

"use strict";

const { spawnSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { moduleVerdict } = require("./verify_node.js");

const CASES = [
  // [second, steps]
  [0, 3],
  [1, 5],
  [4294967295, 4],
  [4294967296 + 1767225600, 4], // past 2^32: only the low 32 bits seed the draw
  [1767225600, -7],
  [1767225600, 0],
  [1767225600, 20000],
];

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
}

function required(name) {
  const value = process.env[name];
  if (!value || !fs.existsSync(value)) {
    console.error(`${name}=${value || ""} does not name a file; ctest sets it`);
    process.exit(2);
  }
  return path.resolve(value);
}

// What a run wrote: its length, a digest, and the bytes themselves while they are few,
// so that a difference can be shown.
class Written {
  constructor() {
    this.hash = crypto.createHash("sha256");
    this.length = 0;
    this.kept = [];
  }
  add(bytes) {
    this.hash.update(bytes);
    if (this.length < 1 << 20) this.kept.push(Buffer.from(bytes));
    this.length += bytes.length;
  }
  done() {
    return { length: this.length, digest: this.hash.digest("hex"), head: Buffer.concat(this.kept) };
  }
}

function runProgram(gas, faketime, second, steps) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "gas-engine-test-"));
  try {
    const result = spawnSync(gas, [], {
      cwd: dir,
      input: `${steps}\n`,
      env: {
        ...process.env,
        LD_PRELOAD: faketime,
        FAKETIME: `@${second}`,
        FAKETIME_FMT: "%s",
        TZ: "UTC",
        // A sanitizer build finds faketime's library loaded before its runtime.
        ASAN_OPTIONS: "verify_asan_link_order=0:detect_leaks=1",
      },
      maxBuffer: 1 << 30,
    });
    if (result.error) throw result.error;
    if (result.status !== 0) {
      throw new Error(`gas ended with status ${result.status}: ${result.stderr}`);
    }
    const console_ = new Written();
    console_.add(result.stdout);
    const snapshot = new Written();
    snapshot.add(fs.readFileSync(path.join(dir, "result.txt")));
    return { console: console_.done(), snapshot: snapshot.done() };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function loadEngine(file) {
  const window = {};
  new Function("window", fs.readFileSync(file, "utf8"))(window);
  if (!window.GasEngine) throw new Error(`${file} did not define window.GasEngine`);
  return window.GasEngine;
}

async function runEngine(GasEngine, second, steps) {
  const engine = await GasEngine.create();
  const console_ = new Written();
  const snapshot = new Written();
  let finished = false;
  await engine.run(second, steps, {
    chunk: 1000,
    onChunk(chunk) {
      console_.add(chunk.console);
      snapshot.add(chunk.snapshot);
      finished = chunk.finished;
    },
  });
  if (!finished) throw new Error("the run never reported its end");
  return { console: console_.done(), snapshot: snapshot.done() };
}

// Where two texts first differ, as a line number and the two lines.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  let at = 0;
  while (at < n && a[at] === b[at]) at++;
  const line = a.subarray(0, at).toString("latin1").split("\n").length;
  const lineOf = (t) => {
    const start = at === 0 ? 0 : t.lastIndexOf(10, at - 1) + 1;
    const end = t.indexOf(10, at);
    return JSON.stringify(t.subarray(start, end < 0 ? t.length : end).toString("latin1"));
  };
  return `byte ${at}, line ${line}: the program ${lineOf(a)}, the engine ${lineOf(b)}`;
}

// Whether the engine wrote what the program wrote; says how not.
function compare(what, expected, actual) {
  if (expected.length === actual.length && expected.digest === actual.digest) return true;
  let detail = `${expected.length} bytes from the program, ${actual.length} from the engine`;
  if (expected.head.length > 0 || actual.head.length > 0) {
    detail += `; first difference at ${firstDifference(expected.head, actual.head)}`;
  }
  fail(`${what}: ${detail}`);
  return false;
}

// A reader of bytes for the module, in pieces of at most 70,000 bytes so that lines and
// blocks span reads.
function readerOf(bytes) {
  let at = 0;
  return (n) => {
    const piece = bytes.subarray(at, at + Math.min(n, 70000));
    at += piece.length;
    return piece;
  };
}

// The trial files: [what, result.txt, report or null], made from the bytes of a run.
function trialFiles(run) {
  const snapshot = run.snapshot.head;
  const text = snapshot.toString("latin1");
  const lines = text.split("\n");
  const at = (state, particle) => state * 101 + particle;
  const edit = (fn) => {
    const copy = lines.slice();
    fn(copy);
    return Buffer.from(copy.join("\n"), "latin1");
  };
  const latin1 = (t) => Buffer.from(t, "latin1");
  return [
    ["the run", snapshot, run.console.head],
    ["the run without its report", snapshot, null],
    ["CR LF line ends", latin1(text.replace(/\n/g, "\r\n")), null],
    ["a damaged block", edit((l) => { l[at(70, 7)] = "1 2 3"; }), null],
    ["a line missing", edit((l) => { l.splice(at(40, 99), 1); }), null],
    ["a number changed", edit((l) => { l[at(100, 12)] = l[at(100, 12)].replace(/^(\S+ \S+ )\d/, "$17"); }), null],
    ["an anchor edited", edit((l) => { l[at(0, 9)] = "50.5 " + l[at(0, 9)].split(" ").slice(1).join(" "); }), null],
    ["the first state in another number text", edit((l) => {
      for (let i = 0; i < 100; i++) l[i] = l[i].replace(/(\.\d+) /g, "$10 ");
    }), run.console.head],
    ["cut inside a state", snapshot.subarray(0, Math.floor(snapshot.length * 0.6)), run.console.head],
    ["a line appended", Buffer.concat([snapshot, latin1("one more line\n")]), null],
    ["a report of fewer steps", snapshot, latin1(run.console.head.toString("latin1").split("\n").slice(0, 41).join("\n") + "\n")],
    ["one number", latin1("12.5\n"), run.console.head],
    ["empty", latin1(""), null],
  ];
}

// The trial files through gas-export and gas-verify and through each module.
async function checkFileRules(gas, faketime, engines) {
  const bin = path.dirname(gas);
  const second = 1767225600;
  const mtime = second + 3600;
  const run = runProgram(gas, faketime, second, 150);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "gas-engine-files-"));
  try {
    for (const [what, result, report] of trialFiles(run)) {
      const resultPath = path.join(dir, "result.txt");
      const reportPath = path.join(dir, "report.txt");
      fs.writeFileSync(resultPath, result);
      fs.utimesSync(resultPath, mtime, mtime);
      if (report) fs.writeFileSync(reportPath, report);
      const exports = ["xyz", "lammps"].map((format) => {
        const r = spawnSync(path.join(bin, "gas-export"), [format, "result.txt"], { cwd: dir, maxBuffer: 1 << 30 });
        return { format, status: r.status, out: r.stdout, err: r.stderr.toString() };
      });
      const verified = spawnSync(path.join(bin, "gas-verify"), report ? ["result.txt", "report.txt"] : ["result.txt"],
        { cwd: dir, maxBuffer: 1 << 30 });
      for (const [file, GasEngine] of engines) {
        const name = `${path.basename(path.dirname(path.resolve(file)))}/${path.basename(file)}`;
        for (const expected of exports) {
          const engine = await GasEngine.create();
          const parts = [];
          const r = engine.exportTrajectory(expected.format, 0, null, "result.txt", readerOf(result),
            (bytes) => parts.push(Buffer.from(bytes)));
          const out = Buffer.concat(parts);
          const label = `${name}, ${what}, gas-export ${expected.format}`;
          if (r.status !== expected.status) fail(`${label}: status ${r.status}, gas-export's ${expected.status}`);
          else if (r.message !== expected.err) fail(`${label}: ${JSON.stringify(r.message)}, gas-export ${JSON.stringify(expected.err)}`);
          else if (!out.equals(expected.out)) fail(`${label}: ${out.length} bytes, gas-export ${expected.out.length}`);
          else console.log(`ok   ${label}: status ${r.status}, ${out.length} bytes`);
        }
        const v = await moduleVerdict(GasEngine, result, report, mtime);
        const label = `${name}, ${what}, gas-verify`;
        const out = verified.stdout.toString("latin1");
        if (!v) fail(`${label}: the module found no seed within a day of the file's time`);
        else if (v.status !== verified.status) fail(`${label}: status ${v.status}, gas-verify's ${verified.status}: ${JSON.stringify([v.out, out])}`);
        else if (v.out !== out || v.err !== verified.stderr.toString("latin1")) fail(`${label}: ${JSON.stringify([v.out, v.err])}, gas-verify ${JSON.stringify([out, verified.stderr.toString("latin1")])}`);
        else console.log(`ok   ${label}: status ${v.status}, ${JSON.stringify(out.split("\n")[0])}`);
      }
      if (report) fs.rmSync(reportPath);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const gas = required("GAS_BIN");
  const faketime = required("GAS_FAKETIME_LIB");
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error("name at least one engine.js");
    process.exit(2);
  }
  const engines = files.map((file) => [file, loadEngine(file)]);
  for (const [second, steps] of CASES) {
    const expected = runProgram(gas, faketime, second, steps);
    const lines = expected.console.head.toString("latin1").split("\n").length - 1;
    const wanted = 2 + 2 * Math.max(0, steps);
    if (lines !== wanted) fail(`second ${second}, ${steps} steps: gas wrote ${lines} lines, not ${wanted}`);
    for (const [file, GasEngine] of engines) {
      const actual = await runEngine(GasEngine, second, steps);
      const what = `${path.basename(path.dirname(path.resolve(file)))}/${path.basename(file)}` +
        ` at second ${second}, ${steps} steps`;
      const same = compare(`${what}, console`, expected.console, actual.console);
      if (compare(`${what}, result.txt`, expected.snapshot, actual.snapshot) && same) console.log(`ok   ${what}: ${actual.console.length} + ${actual.snapshot.length} bytes`);
    }
  }
  await checkFileRules(gas, faketime, engines);
  // The copy a worker installs from GasEngine.source runs the same engine.
  for (const [file, GasEngine] of engines) {
    const self = {};
    new Function("self", GasEngine.source)(self);
    const [second, steps] = [1767225600, 50];
    const expected = runProgram(gas, faketime, second, steps);
    const actual = await runEngine(self.GasEngine, second, steps);
    const what = `${file} installed from GasEngine.source, at second ${second}, ${steps} steps`;
    const same = compare(`${what}, console`, expected.console, actual.console);
    if (compare(`${what}, result.txt`, expected.snapshot, actual.snapshot) && same) console.log(`ok   ${what}`);
  }
  // The chunks as the page's worker asks for them: the first of `first` steps, each next
  // twice as long up to `chunk`, and onChunk awaited; a promise of false stops the run
  // there, without the closing line.
  {
    const engine = await engines[0][1].create();
    const seen = [];
    let text = "";
    const result = await engine.run(1767225600, 100, {
      first: 5,
      chunk: 20,
      async onChunk(chunk) {
        seen.push(chunk.done + (chunk.finished ? " finished" : ""));
        text += Buffer.from(chunk.console).toString("latin1");
        await new Promise((resolve) => setTimeout(resolve, 1));
        return chunk.done < 55;
      },
    });
    const lines = text.split("\n").length - 1;
    if (seen.join(",") !== "0,5,15,35,55") fail(`chunks reported after ${seen.join(", ")} steps`);
    else if (!(result.stopped && result.done === 55 && result.total === 100)) fail(`stopped run: ${JSON.stringify(result)}`);
    else if (lines !== 1 + 2 * 55 || text.includes("Hello world!")) fail(`stopped run: ${lines} console lines`);
    else console.log("ok   chunks growing from first to chunk, stopped by a promise of false");
  }
  // The two ways of giving a value that is no step count or clock second are refused
  // instead of running something else.
  const engine = await engines[0][1].create();
  for (const [args, name] of [[[1.5, 1], "second 1.5"], [[0, 0.5], "0.5 steps"], [[2 ** 53, 1], "second 2^53"]]) {
    try {
      await engine.run(...args);
      fail(`${name} was not refused`);
    } catch (e) {
      if (!(e instanceof RangeError)) fail(`${name}: ${e}`);
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
