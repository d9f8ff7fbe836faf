// The viewer's check of a snapshot file (viewer/lib/verify.js) run under Node.js, for the
// comparison with gas-verify: prints the same verdict lines and exits with the same status.
// The search runs on this one thread over the file's time +- 1 day only (the page runs the
// wider windows in workers); a file whose seed is not there is refused with status 6, so
// that a test never waits for a single-threaded search of millions of seeds.
//
// Usage: node verify_node.js VIEWER_DIR result.txt [report.txt]

"use strict";

const fs = require("node:fs");
const path = require("node:path");

// The page's scripts, each given the same window object as the page gives them.
function load(viewer) {
  const window = {};
  for (const name of ["lib/parse.js", "lib/verify.js", "lib/engine.js"]) {
    new Function("window", fs.readFileSync(path.join(viewer, name), "utf8"))(window);
  }
  return window;
}

function reader(file, mtime) {
  const fd = fs.openSync(file, "r");
  return {
    size: fs.fstatSync(fd).size,
    mtime,
    read(at, n) {
      const buf = Buffer.alloc(n);
      const got = fs.readSync(fd, buf, 0, n, at);
      return new Uint8Array(buf.buffer, buf.byteOffset, got);
    },
  };
}

async function main() {
  const [viewer, resultFile, reportFile] = process.argv.slice(2);
  const { GasVerify: V, GasEngine } = load(viewer);
  const mtime = Math.floor(fs.statSync(resultFile).mtimeMs / 1000);
  const result = reader(resultFile, mtime);
  const b = V.firstBlock(result.read(0, V.FIRST_BLOCK_BYTES));
  let v = b.numbers < 8 ? V.firstVerdict(b, false, 0) : null;
  let second = null;
  if (!v) {
    let found = null;
    if (b.known > 0) {
      const anchors = V.chooseAnchors(b.draws);
      for (const [first, count] of V.windows(mtime).slice(0, 1)) {
        found = V.scanRange(b.draws, b.known, anchors, first, count, mtime);
        if (found.found) break;
      }
      if (!found.found) {
        console.log("(not within a day of the file's time)");
        process.exit(6);
      }
    }
    second = found ? V.nearestSecond(found.seed, mtime) : 0;
    v = V.firstVerdict(b, !!found, second);
    if (!v) {
      const engine = await GasEngine.create();
      v = V.check(engine, second, result, reportFile ? reader(reportFile, mtime) : null);
    } else {
      second = null;
    }
  }
  if (second === null && reportFile) v.lines.push("report: not checked, since the file is no run to compare it with");
  for (const line of v.lines) console.log(line);
  process.exit(v.status);
}

main().catch((err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(7);
});
