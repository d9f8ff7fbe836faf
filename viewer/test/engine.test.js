// The engine's API under Node.js: the bytes taken into a buffer the caller
// uses again for every chunk, as Run here's worker takes them, against the
// real program's 500-step run of the fixtures.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, VIEWER } = require('./lib.js');

// Loaded as a page loads it, in this context: the module's base64 needs atob.
const window = {};
new Function('window', fs.readFileSync(path.join(VIEWER, 'lib', 'engine.js'), 'utf8'))(window);
const { GasEngine } = window;
// The second make-real.sh pins the clock to for run500: 2026-01-01 00:00:00 UTC.
const SECOND = Date.UTC(2026, 0, 1) / 1000;

// A run of 500 steps in chunks of `chunk`, the bytes of each take copied
// out of what take...(into) returned; `buffer(size)` gives the buffer to
// take into (or none).
async function run(chunk, buffer) {
  const engine = await GasEngine.create();
  const out = { snapshot: [], console: [], reused: 0, takes: 0 };
  const take = () => {
    for (const kind of ['snapshot', 'console']) {
      const size = kind === 'snapshot' ? engine.snapshotSize() : engine.consoleSize();
      const into = buffer(size);
      const bytes = kind === 'snapshot' ? engine.takeSnapshot(into) : engine.takeConsole(into);
      assert.equal(bytes.length, size, kind + ': as many bytes as its size said');
      if (into && bytes.buffer === into.buffer) out.reused++;
      out.takes++;
      out[kind].push(Buffer.from(bytes));
    }
  };
  engine.start(SECOND);
  take();
  for (let done = 0; done < 500; done += chunk) {
    engine.steps(Math.min(chunk, 500 - done));
    take();
  }
  engine.finish();
  take();
  return { snapshot: Buffer.concat(out.snapshot), console: Buffer.concat(out.console), reused: out.reused, takes: out.takes };
}

const tests = [
  {
    name: 'engine: the bytes taken into a buffer used again for every chunk are the program\'s; a buffer too small is left alone',
    async fn() {
      const expected = {
        snapshot: fs.readFileSync(path.join(FIXTURES, 'run500', 'result.txt')),
        console: fs.readFileSync(path.join(FIXTURES, 'run500', 'report.txt')),
      };
      const big = new Uint8Array(4 << 20);
      const cases = [
        // what is taken into, the chunk of steps, which takes reuse the buffer
        ['no buffer', 100, () => undefined, 'none'],
        ['one buffer for all', 100, () => big, 'all'],
        ['one buffer for all, chunks of 7', 7, () => big, 'all'],
        ['a buffer of exactly the size', 100, (size) => new Uint8Array(size), 'all'],
        ['a buffer one byte short', 100, (size) => (size > 0 ? new Uint8Array(size - 1) : undefined), 'none'],
      ];
      for (const [what, chunk, buffer, reuse] of cases) {
        // Stale bytes in the buffer must not show through a shorter take.
        big.fill(0x41);
        const got = await run(chunk, buffer);
        assert.ok(got.snapshot.equals(expected.snapshot), what + ': result.txt differs from the program\'s');
        assert.ok(got.console.equals(expected.console), what + ': the console text differs from the program\'s');
        assert.equal(got.reused, reuse === 'all' ? got.takes : 0, what + ': the takes that used the buffer given');
      }
    },
  },
];

module.exports = { name: 'engine', tests };
