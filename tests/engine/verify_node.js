// The viewer's check of a snapshot file (gas-verify's own code in the engine's module,
// viewer/lib/engine.js, called in the order viewer/lib/verify.js calls it) run under
// Node.js, for the comparison with gas-verify: prints the same verdict and exits with the
// same status. The search runs on this one thread over the file's time +- 1 day only (the
// page runs the wider windows in workers); a file whose seed is not there is refused with
// status 6, so that a test never waits for a single-threaded search of millions of seeds.
//
// Usage: node verify_node.js VIEWER_DIR result.txt [report.txt]
// (tests/engine/test_engine.js calls its moduleVerdict on the module it tests.)

"use strict";

const fs = require("node:fs");
const path = require("node:path");

// A reader of bytes front to back, as the module asks for them.
function readerOf(bytes) {
  let at = 0;
  return (n) => {
    const piece = bytes.subarray(at, at + n);
    at += piece.length;
    return piece;
  };
}

// The check of result (and report, or null), Buffers, by the engine's module, mtime being
// result's modification time: { status, out, err }, what gas-verify writes on standard output
// and standard error, or null when the seed is not within a day of mtime.
async function moduleVerdict(GasEngine, result, report, mtime) {
  const engine = await GasEngine.create();
  const said = (v) => ({ status: v.status, out: v.lines.map((line) => line + "\n").join(""), err: v.trouble });
  const early = engine.verifyFirst(result.subarray(0, engine.firstBlockBytes()), !!report);
  if (early) return said(early);
  let found = { found: false, seed: 0, agreement: 0 };
  const readings = engine.searchedReadings();
  if (readings.length > 0) {
    const [first, count] = engine.window(0, mtime);
    for (const reading of readings) {
      engine.reading(reading);
      found = engine.scan(first, count, mtime);
      if (found.found) break;
    }
    if (!found.found) return null;
  }
  const next = engine.verifyFound(found, mtime, !!report);
  if (next.lines) return said(next);
  return said(engine.verifyCompare(next.second, mtime, readerOf(result), report && readerOf(report)));
}

async function main() {
  const [viewer, resultFile, reportFile] = process.argv.slice(2);
  const window = {};
  new Function("window", fs.readFileSync(path.join(viewer, "lib", "engine.js"), "utf8"))(window);
  const mtime = Math.floor(fs.statSync(resultFile).mtimeMs / 1000);
  const v = await moduleVerdict(window.GasEngine, fs.readFileSync(resultFile),
    reportFile ? fs.readFileSync(reportFile) : null, mtime);
  if (!v) {
    console.log("(not within a day of the file's time)");
    process.exit(6);
  }
  process.stdout.write(v.out);
  process.stderr.write(v.err);
  process.exitCode = v.status;
}

if (require.main === module) {
  main().catch((err) => {
    console.error(err && err.stack ? err.stack : String(err));
    process.exit(7);
  });
}

module.exports = { moduleVerdict };
