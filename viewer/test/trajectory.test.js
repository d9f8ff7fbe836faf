// The trajectory export on its own, in node: the page's text of a run held
// byte for byte against what gas-export wrote from the same file
// (fixtures/export/, made by gas-export and checked against it by the
// program's tests), also for a cut file and a range of states.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, fixture, loadScripts } = require('./lib.js');
const { g, rng } = require('./gen.js');

const { GasParse, GasTrajectory } = loadScripts('lib/parse.js', 'lib/trajectory.js');

const EXPORTS = [['program/result.txt', 'program'], ['odd-values.txt', 'odd-values']];
const exported = (name, format) =>
  fs.readFileSync(path.join(FIXTURES, 'export', name + GasTrajectory.FORMATS[format].extension), 'latin1');

// gas-export's text cut into its states: each starts with its header.
function statesOf(text, format) {
  const head = format === 'xyz' ? '100\nLattice=' : 'ITEM: TIMESTEP\n';
  return text.split(head).slice(1).map((t) => head + t);
}

async function exportText(run, format, from = 0, to = run.stateCount - 1) {
  const r = await GasTrajectory.parts(format, run, from, to);
  return r.parts.join('');
}

const tests = [
  {
    name: 'trajectory: a real run and one of nan, inf and exponents, byte for byte what gas-export wrote',
    async fn() {
      for (const [file, name] of EXPORTS) {
        const run = GasParse.parseSnapshotText(fixture(file));
        for (const format of Object.keys(GasTrajectory.FORMATS)) {
          const expected = exported(name, format);
          assert.equal(await exportText(run, format), expected, `${file} as ${format}`);
          const states = statesOf(expected, format);
          assert.equal(states.length, run.stateCount);
          const [from, to] = run.stateCount > 3 ? [2, run.stateCount - 2] : [1, 1];
          assert.equal(await exportText(run, format, from, to), states.slice(from, to + 1).join(''),
            `${file}: states ${from} to ${to} as ${format}`);
        }
      }
    },
  },
  {
    name: 'trajectory: a cut file gives the whole states gas-export gives, and holes are left out',
    async fn() {
      const text = fixture('program/result.txt');
      const cut = text.slice(0, text.indexOf('\n\n', text.indexOf('\n\n') + 2) + 2 + 1234);
      const run = GasParse.parseSnapshotText(cut);
      assert.equal(run.stateCount, 2);
      for (const format of Object.keys(GasTrajectory.FORMATS)) {
        assert.equal(await exportText(run, format), statesOf(exported('program', format), format).slice(0, 2).join(''));
      }
      // State 1 damaged: it is a hole, and the export has states 0 and 2 to 5.
      const lines = text.split('\n');
      lines[101 + 7] = '1 2 3';
      const damaged = GasParse.parseSnapshotText(lines.join('\n'));
      assert.ok(damaged.isHole(1));
      const r = await GasTrajectory.parts('lammps', damaged, 0, damaged.stateCount - 1);
      const states = statesOf(exported('program', 'lammps'), 'lammps');
      assert.deepEqual(Array.from(r.holes), [1]);
      assert.equal(r.parts.join(''), [states[0]].concat(states.slice(2)).join(''));
    },
  },
  {
    name: 'trajectory: the fast number text is the program\'s for the numbers a file holds, and for others too',
    fn() {
      const rand = rng(26);
      for (let i = 0; i < 50000; i++) {
        const v = (rand() - 0.5) * 10 ** (Math.floor(rand() * 16) - 7);
        // As read from the file, and as computed (every digit of a double).
        for (const x of [Number(g(v)), v]) assert.equal(GasTrajectory.numberText(x), g(x), String(x));
      }
      for (const v of [0, -0, NaN, Infinity, -Infinity, 1e-4, 999999.5, 999999.4, 100000, 0.5, 1234565, 0.000123455]) {
        assert.equal(GasTrajectory.numberText(v), g(v), String(v));
      }
    },
  },
  {
    name: 'trajectory: a range outside the run is refused',
    async fn() {
      const run = GasParse.parseSnapshotText(fixture('small.txt'));
      for (const [from, to] of [[-1, 1], [2, 1], [0, 3]]) {
        await assert.rejects(GasTrajectory.parts('xyz', run, from, to), { name: 'RangeError' });
      }
      await assert.rejects(GasTrajectory.parts('pdb', run, 0, 1), { name: 'RangeError' });
    },
  },
];

module.exports = { name: 'trajectory', tests };
