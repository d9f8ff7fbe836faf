// The trajectory export on its own, in node: gas-export's own conversion in the engine's
// module, held byte for byte against what gas-export wrote from the same file
// (fixtures/export/, made by gas-export and checked against it by the program's tests),
// for a range of states, and for the files it refuses or stops in, with its words.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FIXTURES, fixture, VIEWER, launch, withViewer, loadInto, bytesFile, state } = require('./lib.js');

const window = {};
new Function('window', fs.readFileSync(path.join(VIEWER, 'lib', 'engine.js'), 'utf8'))(window);
const { GasEngine } = window;

const EXTENSION = { xyz: '.xyz', lammps: '.lammpstrj' };
const EXPORTS = [['program/result.txt', 'program'], ['odd-values.txt', 'odd-values']];
const exported = (name, format) => fs.readFileSync(path.join(FIXTURES, 'export', name + EXTENSION[format]), 'latin1');

// gas-export's text cut into its states: each starts with its header.
function statesOf(text, format) {
  const head = format === 'xyz' ? '100\nLattice=' : 'ITEM: TIMESTEP\n';
  return text.split(head).slice(1).map((t) => head + t);
}

async function download(page, button) {
  const [d] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: d.suggestedFilename(), text: fs.readFileSync(await d.path(), 'latin1') };
}

// The text through the module, read in small pieces so that lines span reads: { text,
// status, states, message }.
async function exportText(text, format, from = 0, to = null) {
  const engine = await GasEngine.create();
  const bytes = Buffer.from(text, 'latin1');
  let at = 0;
  const read = (n) => {
    const piece = bytes.subarray(at, at + Math.min(n, 1000));
    at += piece.length;
    return piece;
  };
  const parts = [];
  const r = engine.exportTrajectory(format, from, to, 'result.txt', read, (b) => parts.push(Buffer.from(b)));
  return Object.assign(r, { text: Buffer.concat(parts).toString('latin1') });
}

const tests = [
  {
    name: 'trajectory: a real run and one of nan, inf and exponents, byte for byte what gas-export wrote, also a range',
    async fn() {
      for (const [file, name] of EXPORTS) {
        for (const format of ['xyz', 'lammps']) {
          const expected = exported(name, format);
          const whole = await exportText(fixture(file), format);
          assert.equal(whole.text, expected, `${file} as ${format}`);
          const states = statesOf(expected, format);
          assert.deepEqual([whole.status, whole.states, whole.message], [0, states.length, '']);
          const [from, to] = states.length > 3 ? [2, states.length - 2] : [1, 1];
          const part = await exportText(fixture(file), format, from, to);
          assert.equal(part.text, states.slice(from, to + 1).join(''), `${file}: states ${from} to ${to} as ${format}`);
          assert.deepEqual([part.status, part.states], [0, to - from + 1]);
        }
      }
    },
  },
  {
    name: 'trajectory: a cut, a damaged block and CR LF line ends stop it where gas-export stops, with its words',
    async fn() {
      const text = fixture('program/result.txt');
      const lines = text.split('\n');
      const states = statesOf(exported('program', 'lammps'), 'lammps');
      const damaged = lines.slice();
      damaged[101 * 3 + 7] = '1 2 3';
      const cases = [
        // [what, file, from, to, states written (first, count), message]
        ['cut inside state 2', text.slice(0, lines.slice(0, 202).join('\n').length + 1 + 1234), 0, null, 0, 2,
          'gas-export: result.txt: line 227, field 3: the file ends inside the line (particle 24 of state 2); ' +
          'states 0 to 1 were written\n'],
        ['state 3 damaged', damaged.join('\n'), 0, null, 0, 3,
          'gas-export: result.txt: line 311, field 3: no space after the number (every number is followed by one) ' +
          '(particle 7 of state 3); ' +
          'states 0 to 2 were written\n'],
        ['state 3 damaged, from state 1', damaged.join('\n'), 1, null, 1, 2,
          'gas-export: result.txt: line 311, field 3: no space after the number (every number is followed by one) ' +
          '(particle 7 of state 3); ' +
          'states 1 to 2 were written\n'],
        ['state 3 damaged, a range before it', damaged.join('\n'), 0, 2, 0, 3, ''],
        ['CR LF line ends', text.replace(/\n/g, '\r\n'), 0, null, 0, 0,
          'gas-export: result.txt: line 1, field 7: a carriage return before the line end (particle 0 of state 0); ' +
          'no state was written\n'],
        ['an empty file', '', 0, null, 0, 0, 'gas-export: result.txt: the file is empty; no state was written\n'],
      ];
      for (const [what, file, from, to, first, count, message] of cases) {
        const r = await exportText(file, 'lammps', from, to);
        assert.equal(r.message, message, what);
        assert.deepEqual([r.status, r.states], [message ? 1 : 0, count], what);
        assert.equal(r.text, states.slice(first, first + count).join(''), what);
      }
    },
  },
  {
    name: 'trajectory: a trajectory that cannot be kept is gas-export\'s trouble',
    async fn() {
      const engine = await GasEngine.create();
      const bytes = Buffer.from(fixture('program/result.txt'), 'latin1');
      let at = 0;
      const read = (n) => { const b = bytes.subarray(at, at + n); at += b.length; return b; };
      const r = engine.exportTrajectory('xyz', 0, null, 'result.txt', read, null);
      assert.equal(r.status, 2);
      assert.match(r.message, /^gas-export: standard output cannot be written: .+\n$/);
    },
  },
  {
    name: 'trajectory in Chromium: a CR LF file is refused and a damaged one saves its whole states, in gas-export\'s words; a run made here saves its own states',
    async fn(browser) {
      await withViewer(browser, async (page) => {
        const text = fixture('program/result.txt');
        const lines = text.split('\n');
        lines[101 * 3 + 7] = '1 2 3';
        const states = statesOf(exported('program', 'lammps'), 'lammps');
        await page.selectOption('#traj-format', 'lammps');
        // CR LF line ends: the page refuses the file, as gas-export does, and has no state to save.
        await loadInto(page, 'snapshot', bytesFile('result.txt', text.replace(/\n/g, '\r\n')));
        const refused = (await state(page)).messages;
        assert.ok(refused.some((m) => m.text === 'result.txt: line 1, field 7: a carriage return before the line end (particle 0 of state 0); ' +
          'the lines end in CRLF (\\r\\n), where gas ends them in LF (\\n): this is not a snapshot file as gas writes it'), JSON.stringify(refused));
        await page.click('#traj-save');
        assert.equal(await page.textContent('#traj-status'), 'no state to save: load a result.txt first');
        // A damaged block: the states before it, and gas-export's message.
        await loadInto(page, 'snapshot', bytesFile('result.txt', lines.join('\n')));
        const saved = await download(page, '#traj-save');
        assert.equal(saved.name, 'result-states-0-2.lammpstrj');
        assert.equal(saved.text, states.slice(0, 3).join(''));
        assert.equal(await page.textContent('#traj-status'), 'saved 3 states (0 to 2) as LAMMPS dump; gas-export: result.txt: ' +
          'line 311, field 3: no space after the number (every number is followed by one) (particle 7 of state 3); ' +
          'states 0 to 2 were written');
        // A run made here: its own states, not the file loaded before it.
        await page.fill('#run-steps', '20');
        await page.fill('#run-second', '1767225600');
        await page.click('#run-start');
        await page.waitForFunction(() => { const r = window.GasRunHere.status(); return r && r.ended; }, null, { timeout: 60000 });
        const made = await download(page, '#traj-save');
        const engine = await GasEngine.create();
        let snapshot = [];
        await engine.run(1767225600, 20, { onChunk: (c) => { snapshot.push(Buffer.from(c.snapshot)); } });
        snapshot = Buffer.concat(snapshot);
        let at = 0;
        const parts = [];
        engine.exportTrajectory('lammps', 0, null, 'result.txt', (n) => { const b = snapshot.subarray(at, at + n); at += b.length; return b; },
          (b) => parts.push(Buffer.from(b)));
        assert.equal(made.name, 'result.lammpstrj');
        assert.equal(made.text, Buffer.concat(parts).toString('latin1'));
        assert.equal(statesOf(made.text, 'lammps').length, 21);
      });
    },
  },
];

module.exports = { name: 'trajectory', setup: launch, teardown: (browser) => browser.close(), tests };
