// The viewer's check of a snapshot file (gas-verify's own code in the engine's module,
// viewer/lib/engine.js, called in the order viewer/lib/verify.js calls it) run under
// Node.js, for the comparison with gas-verify: prints the same verdict and exits with the
// same status. The search runs on this one thread over the file's time +- 1 day only (the
// page runs the wider windows in workers); a file whose seed is not there is refused with
// status 6, so that a test never waits for a single-threaded search of millions of seeds.
//
// Usage: node verify_node.js VIEWER_DIR result.txt [report.txt]

"use strict";

const fs = require("node:fs");
const path = require("node:path");

// A reader of the file front to back, as the module asks for its bytes.
function reader(file) {
  const fd = fs.openSync(file, "r");
  return (n) => {
    const buf = Buffer.alloc(n);
    const got = fs.readSync(fd, buf, 0, n, null);
    return new Uint8Array(buf.buffer, buf.byteOffset, got);
  };
}

async function main() {
  const [viewer, resultFile, reportFile] = process.argv.slice(2);
  const window = {};
  new Function("window", fs.readFileSync(path.join(viewer, "lib", "engine.js"), "utf8"))(window);
  const engine = await window.GasEngine.create();
  const mtime = Math.floor(fs.statSync(resultFile).mtimeMs / 1000);
  const report = !!reportFile;
  const start = reader(resultFile)(engine.firstBlockBytes());
  let v = engine.verifyFirst(start, report);
  if (!v) {
    let found = { found: false, seed: 0, agreement: 0 };
    if (engine.anchors() > 0) {
      const [first, count] = engine.window(0, mtime);
      found = engine.scan(first, count, mtime);
      if (!found.found) {
        console.log("(not within a day of the file's time)");
        process.exit(6);
      }
    }
    v = engine.verifyFound(found, mtime, report);
    if (!v.lines) v = engine.verifyCompare(v.second, mtime, reader(resultFile), report ? reader(reportFile) : null);
  }
  process.stdout.write(v.lines.map((line) => line + "\n").join(""));
  process.stderr.write(v.trouble);
  process.exitCode = v.status;
}

main().catch((err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(7);
});
