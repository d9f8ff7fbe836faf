// The viewer's reader of a snapshot file (viewer/lib/parse.js, as the page loads one) run
// under Node.js, for the comparison with gas-export: prints each of its messages on a
// line of its own, "level: text", and then "states: N", the states it shows.
//
// Usage: node load_node.js VIEWER_DIR result.txt

"use strict";

const fs = require("node:fs");
const path = require("node:path");

const [viewer, file] = process.argv.slice(2);
const window = {};
new Function("window", fs.readFileSync(path.join(viewer, "lib", "parse.js"), "utf8"))(window);
const parser = window.GasParse.createSnapshotParser();
// In pieces, as the page gets them from the file, so that lines are split between them.
const bytes = fs.readFileSync(file);
const PIECE = 64 * 1024 + 7;
for (let at = 0; at < bytes.length; at += PIECE) parser.push(bytes.subarray(at, at + PIECE));
const r = parser.finish();
for (const m of r.messages) process.stdout.write(m.level + ": " + m.text + "\n");
process.stdout.write("states: " + (r.stateCount - r.holes.length) + "\n");
