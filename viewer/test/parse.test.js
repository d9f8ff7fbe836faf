// The parsers and drawing helpers on their own, run in node.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { VIEWER, fixture, loadScripts, readStates } = require('./lib.js');
const { g, rng, makeRun } = require('./gen.js');

const { GasParse, GasDraw } = loadScripts('lib/parse.js', 'ui/draw.js');

// Feeds text to a fresh parser in the given pieces.
function parseInPieces(create, pieces) {
  const p = create();
  for (const piece of pieces) p.push(piece);
  return p.finish();
}
function pieces(text, size) {
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}
function randomPieces(text, seed) {
  const out = [];
  let s = seed;
  for (let i = 0; i < text.length;) {
    s = (s * 1103515245 + 12345) % 2147483648;
    const n = 1 + (s % 97);
    out.push(text.slice(i, i + n));
    i += n;
  }
  return out;
}
function allStates(result) {
  const out = [];
  for (let s = 0; s < result.stateCount; s++) out.push(Array.from(result.state(s)));
  return out;
}
function same(a, b) {
  return Object.is(a, b) || (Number.isNaN(a) && Number.isNaN(b));
}

// The table of particle lines that gas-export's check is held to as well
// (tests/cases/particle_lines.tsv): [line, gas-export's ruling].
function lineCases() {
  const unescape = (t) => t.replace(/\\(x[0-9a-fA-F]{2}|.)/g, (_, c) =>
    (c.length === 3 ? String.fromCharCode(parseInt(c.slice(1), 16)) : ({ n: '\n', r: '\r', t: '\t' }[c] ?? c)));
  const rows = fs.readFileSync(path.join(VIEWER, '..', 'tests', 'cases', 'particle_lines.tsv'), 'latin1').split('\n')
    .filter((row) => row !== '' && !row.startsWith('#')).slice(1);
  return rows.map((row) => { const [line, exporter] = row.split('\t'); return [unescape(line), exporter]; });
}

const tests = [
  {
    name: 'snapshot: each line of the shared table of cases gets gas-export\'s ruling: read, damaged or cut',
    fn() {
      const cases = lineCases();
      assert.ok(cases.length > 0);
      const good = '1 2 3 4 5 6 \n';
      const block = good.repeat(100) + '\n';
      for (const [line, exporter] of cases) {
        const expected = exporter === 'ok' ? 'ok' : /: the file ends inside the line$/.test(exporter) ? 'cut' : 'damaged';
        // The line as particle 5 of state 1 between whole states, or as the cut end of the file.
        const text = line.endsWith('\n') ? block + good.repeat(5) + line + good.repeat(94) + '\n' + block
          : block + good.repeat(5) + line;
        const r = GasParse.parseSnapshotText(text);
        const ruling = r.failed ? 'failed' : r.stateCount === 3 ? (r.isHole(1) ? 'damaged' : 'ok') : r.stateCount === 1 ? 'cut' : 'other';
        assert.equal(ruling, expected, JSON.stringify(line) + ' (gas-export: ' + exporter + ')');
        if (ruling !== 'ok') {
          // Said in gas-export's words, with its place.
          const [field, what] = [exporter.slice(0, exporter.indexOf(': ')), exporter.slice(exporter.indexOf(': ') + 2)];
          assert.equal(r.messages[0].text.replace(/; (skipped to the next block|showing the 1 whole state)$/, ''),
            'line 107' + (field === '0' ? '' : ', field ' + field) + ': ' + what + ' (particle 5 of state 1)', JSON.stringify(line));
        }
        if (ruling === 'ok') {
          // The numbers read are those of the line.
          const numbers = line.trim().split(' ').map(GasParse.parseNumber);
          assert.deepEqual(Array.from(r.state(1).slice(30, 36)), numbers, JSON.stringify(line));
        }
      }
    },
  },
  {
    name: 'number tokens: program forms parse, anything else is refused',
    fn() {
      const good = [
        ['100', 100], ['0.5', 0.5], ['-10', -10], ['3.25', 3.25], ['1.23457e+006', 1234570],
        ['5e-005', 5e-5], ['-1.5e-005', -1.5e-5], ['-0', -0], ['0', 0], ['inf', Infinity],
        ['-inf', -Infinity], ['1e+300', 1e300], ['57.3421', 57.3421], ['.5', 0.5], ['7.', 7],
        ['+2', 2], ['1E+006', 1e6], ['INF', Infinity], ['infinity', Infinity],
      ];
      for (const [text, value] of good) {
        assert.ok(Object.is(GasParse.parseNumber(text), value), `${text} -> ${GasParse.parseNumber(text)}`);
      }
      for (const text of ['nan', '-nan', 'NaN']) assert.ok(Number.isNaN(GasParse.parseNumber(text)), text);
      for (const text of ['', '-', '.', 'e5', '1e', '1e+', '0x10', '1.2.3', '--5', '4.0q', 'Infinity1',
        'nanx', '1,5', '1_000', '0b1', '5e-0.5', 'one']) {
        assert.equal(GasParse.parseNumber(text), null, `"${text}" must not parse`);
      }
    },
  },
  {
    name: 'number text: written the way the program writes it',
    fn() {
      const cases = [
        [100, '100'], [0.5, '0.5'], [-10, '-10'], [3.25, '3.25'], [1234567, '1.23457e+006'],
        [5e-5, '5e-005'], [-0, '-0'], [0, '0'], [NaN, 'nan'], [Infinity, 'inf'], [-Infinity, '-inf'],
        [0.0001, '0.0001'], [999999, '999999'], [999999.5, '1e+006'], [1e-300, '1e-300'],
        [57.34214, '57.3421'], [0.000114682, '0.000114682'], [-1.5e-5, '-1.5e-005'], [123456.7, '123457'],
      ];
      for (const [value, text] of cases) assert.equal(GasParse.formatNumber(value), text, String(value));
      // Every token in the fixtures comes back unchanged.
      for (const name of ['small.txt', 'odd-values.txt', 'small-report.txt', 'program/result.txt', 'program/report.txt']) {
        for (const tok of fixture(name).split(/\s+/)) {
          const v = GasParse.parseNumber(tok);
          if (v !== null) assert.equal(GasParse.formatNumber(v), tok, `${name}: ${tok}`);
        }
      }
    },
  },
  {
    name: 'snapshot: values and state count match the fixture, however the text is split',
    fn() {
      const text = fixture('small.txt');
      const expected = readStates(text);
      const whole = GasParse.parseSnapshotText(text);
      assert.equal(whole.stateCount, 3);
      assert.equal(whole.linesRead, 303);
      assert.equal(whole.messages.length, 0, JSON.stringify(whole.messages));
      assert.deepEqual(allStates(whole), expected.map((st) => st.flat()));
      const splits = [pieces(text, 1), pieces(text, 7), pieces(text, 52), randomPieces(text, 3), randomPieces(text, 99)];
      for (const split of splits) {
        const r = parseInPieces(GasParse.createSnapshotParser, split);
        assert.deepEqual(allStates(r), allStates(whole));
        assert.equal(r.messages.length, 0, JSON.stringify(r.messages));
      }
    },
  },
  {
    name: 'snapshot: nan, inf and exponent forms are kept as values',
    fn() {
      const r = GasParse.parseSnapshotText(fixture('odd-values.txt'));
      assert.equal(r.stateCount, 2);
      const s1 = r.state(1);
      assert.ok(Number.isNaN(s1[3 * 6]));
      assert.equal(s1[5 * 6 + 3], Infinity);
      assert.equal(s1[6 * 6 + 3], -Infinity);
      assert.equal(s1[9 * 6], 1234570);
      assert.equal(s1[9 * 6 + 1], -5e-5);
      assert.ok(Number.isNaN(s1[10 * 6 + 2]));
      // The colour scale takes the fastest finite particle: 1.23457e+006.
      assert.equal(r.maxSpeed, 1234570);
    },
  },
  {
    name: 'snapshot: a damaged block is named by its line and skipped; the states after it are read',
    fn() {
      const good = fixture('small.txt').split('\n');   // 303 lines and a final ''
      const whole = GasParse.parseSnapshotText(fixture('small.txt'));
      const edit = (fn) => { const l = good.slice(); fn(l); return l.join('\n'); };
      // what, text, the file's state at each place (null: a hole, the block
      // lost), the lines named as damaged, the first message. States keep
      // their places in the file: a lost block leaves a hole of all-NaN numbers.
      const cases = [
        ['five numbers', edit((l) => { l[56] = '1 2 3 4 5 '; }), [null, 1, 2], [57], /^line 57, field 6: the line ends after 5 numbers, where a particle line holds 6 \(particle 56 of state 0\)$/],
        ['seven numbers', edit((l) => { l[150] += '7 '; }), [0, null, 2], [151], /^line 151, field 7: the line goes on after its six numbers \(particle 49 of state 1\)$/],
        ['bad number', edit((l) => { l[149] = l[149].replace(/^\S+/, '4.0q'); }), [0, null, 2], [150], /^line 150, field 1: "4\.0q" is not a number \(particle 48 of state 1\)$/],
        ['hex number', edit((l) => { l[2] = '0x10 1 1 1 1 1 '; }), [null, 1, 2], [3], /^line 3, field 1: "0x10" is not a number/],
        // The first fault of the line is named, as gas-export names it.
        ['a bad number and a missing field', edit((l) => { l[2] = '0x10 1 1 1 1 '; }), [null, 1, 2], [3], /^line 3, field 1: "0x10" is not a number/],
        // The block that lost its empty line runs on into the next one: both go.
        ['no empty line after a block', edit((l) => { l.splice(201, 1); }), [0, null, null], [202], /^line 202: "[-0-9.e+]+" where the empty line that closes state 1 should be$/],
        ['an extra particle line', edit((l) => { l.splice(100, 0, '1 1 1 1 1 1 '); }), [null, 1, 2], [101], /^line 101: "1" where the empty line that closes state 0 should be$/],
        ['a carriage return as the empty line', edit((l) => { l[100] = '\r'; }), [null, null, 2], [101], /^line 101: "\\x0d" where the empty line that closes state 0 should be$/],
        // An empty line inside a block ends it: the rest of it is a short block of its own.
        ['empty line inside a block', edit((l) => { l[4] = ''; }), [null, 1, 2], [5, 101], /^line 5: an empty line where a particle line should be \(particle 4 of state 0\)$/],
        ['an extra empty line between states', edit((l) => { l.splice(101, 0, ''); }), [0, 1, 2], [102], /^line 102: an empty line where a particle line should be \(particle 0 of state 1\)$/],
        ['three empty lines between states', edit((l) => { l.splice(202, 0, '', '', ''); }), [0, 1, 2], [203], /^line 203: an empty line where a particle line should be \(particle 0 of state 2\)$/],
        // A line of spaces is no empty line: the block it stands before is lost with it.
        ['a line of one space between states', edit((l) => { l.splice(202, 0, ' '); }), [0, 1, null], [203], /^line 203, field 1: a second space before the number \(particle 0 of state 2\)$/],
        // (A first line that is not a particle's makes it no snapshot file at all: see below.)
        ['damaged first and last block', edit((l) => { l[1] = 'x'; l[300] = '1 2'; }), [null, 1, null], [2, 301], /^line 2, field 1: "x" is not a number \(particle 1 of state 0\)$/],
        ['binary junk in the middle', edit((l) => { l[120] = '\u0000\u00ff\u00e9 ☃'; }), [0, null, 2], [121], /^line 121, field 1: "\\x00\\xc3\\xbf\\xc3\\xa9" is not a number \(particle 19 of state 1\)$/],
      ];
      for (const [what, text, kept, lines, message] of cases) {
        for (const split of [[text], pieces(text, 13), randomPieces(text, 5)]) {
          const r = parseInPieces(GasParse.createSnapshotParser, split);
          assert.equal(r.failed, false, what);
          assert.equal(r.stateCount, kept.length, what);
          kept.forEach((s, i) => {
            assert.equal(r.isHole(i), s === null, `${what}: state ${i} a hole`);
            if (s === null) assert.ok(r.state(i).every(Number.isNaN), `${what}: hole ${i}`);
            else assert.deepEqual(Array.from(r.state(i)), Array.from(whole.state(s)), `${what}: state ${i}`);
          });
          assert.deepEqual(Array.from(r.holes), kept.flatMap((s, i) => (s === null ? [i] : [])), what);
          assert.deepEqual(Array.from(r.damaged, (d) => d.line), lines, what);
          assert.equal(r.damagedCount, lines.length, what);
          assert.equal(r.messages[0].level, 'error', what);
          assert.match(r.messages[0].text.replace(/; skipped to the next block$/, ''), message, what);
          for (const d of r.damaged) assert.match(d.text, /^line \d+(, field \d)?: .*; skipped to the next block$/, what);
          assert.equal(r.messages[0].line, lines[0], what);
          assert.match(r.messages[r.messages.length - 1].text,
            new RegExp(`^skipped ${lines.length} damaged blocks?; showing the ${kept.filter((k) => k !== null).length} whole state`), what);
        }
      }
      // The state index a damaged block is followed by.
      const mid = GasParse.parseSnapshotText(edit((l) => { l[150] = 'x'; }));
      assert.deepEqual(Array.from(mid.damaged, (d) => [d.line, d.state]), [[151, 1]], 'the next whole state is state 1');
      assert.match(mid.damaged[0].text, /^line 151, field 1: /);

      // Many damaged blocks: the first few named, the rest counted.
      const block = good.slice(0, 101);
      let many = '';
      for (let s = 0; s < 30; s++) {
        const b = block.slice();
        if (s % 3 === 1) b[7] = 'broken';
        many += b.join('\n') + '\n';
      }
      const r = GasParse.parseSnapshotText(many);
      assert.equal(r.stateCount, 30, 'every block keeps its place');
      assert.deepEqual(Array.from(r.holes), [1, 4, 7, 10, 13, 16, 19, 22, 25, 28]);
      assert.equal(r.damagedCount, 10);
      assert.deepEqual(Array.from(r.damaged, (d) => d.line), [1, 4, 7, 10, 13, 16, 19, 22, 25, 28].map((s) => s * 101 + 8));
      const named = r.messages.filter((m) => /^line \d+[:,] /.test(m.text));
      assert.deepEqual(Array.from(named, (m) => m.line), [109, 412, 715, 1018, 1321]);
      assert.ok(r.messages.some((m) => m.text === 'and 5 more damaged blocks, also skipped'), JSON.stringify(r.messages));
    },
  },
  {
    name: 'snapshot: wrong files stop, cut files keep their whole states, what follows the last block is named',
    fn() {
      const text = fixture('small.txt');
      const good = text.split('\n');
      const fatal = [
        ['report given as snapshot', fixture('small-report.txt'), 0,
          /^line 1, field 1: "Enter" is not a number \(particle 0 of state 0\); this is a saved console report, not a snapshot file \(result\.txt\)$/],
        ['empty file', '', 0, /^the file is empty$/],
        ['only empty lines', '\n\n\n', 0, /^line 1: an empty line where a particle line should be \(particle 0 of state 0\); nothing of it is shown$/],
        ['no line ends at all', 'x'.repeat(100000), 0,
          /^line 1, field 1: "x{24}\.\.\." is not a number \(particle 0 of state 0\); the line is longer than 4096 characters: this is not a snapshot file$/],
        ['a huge line after whole states', good.slice(0, 202).join('\n') + '\n' + '1 '.repeat(5000) + '\n', 2,
          /^line 203, field 7: the line goes on after its six numbers \(particle 0 of state 2\); the line is longer than 4096/],
        // A first line that is not a particle's: another file, not a damaged snapshot.
        ['random bytes', String.fromCharCode(...Array.from({ length: 3000 }, (_, i) => (i * 7919 + 13) % 251 + 1)), 0,
          /^line 1, field 1: "[^"]+" is not a number \(particle 0 of state 0\); this is not a snapshot file \(result\.txt\)$/],
        ['a text, then real states', 'notes on the run\n' + text, 0,
          /^line 1, field 1: "notes" is not a number \(particle 0 of state 0\); this is not a snapshot file \(result\.txt\)$/],
        ['five numbers first', '1 2 3 4 5\n' + text, 0,
          /^line 1, field 5: no space after the number \(every number is followed by one\) \(particle 0 of state 0\); this is not a snapshot/],
        // CR LF line ends are no snapshot file, as gas-export has it: its first line is refused.
        ['CR LF line ends', text.replace(/\n/g, '\r\n'), 0,
          /^line 1, field 7: a carriage return before the line end \(particle 0 of state 0\); the lines end in CRLF \(\\r\\n\), where gas ends them in LF \(\\n\): this is not a snapshot file as gas writes it$/],
      ];
      for (const [what, t, whole, message] of fatal) {
        for (const split of [[t], pieces(t, 13), pieces(t, 5000)]) {
          const r = parseInPieces(GasParse.createSnapshotParser, split);
          assert.equal(r.stateCount, whole, what);
          assert.equal(r.messages[0].level, 'error', what);
          assert.match(r.messages[0].text, message, what);
          // Nothing is said to be shown beside it.
          assert.ok(r.messages.every((m) => !/showing the 0/.test(m.text)), what + JSON.stringify(r.messages));
        }
      }
      // A cut file: where it ends, in gas-export's words, and its whole states shown.
      const cut = [
        ['cut inside a number', text.slice(0, text.indexOf('\n', 250 * 40)) + '\n57.3', 2,
          /^line \d+, field 1: the file ends inside the line \(particle \d+ of state 2\); showing the 2 whole states$/],
        ['cut after a line', good.slice(0, 250).join('\n') + '\n', 2,
          /^line 251: the file ends after 48 of the 100 particle lines of state 2; showing the 2 whole states$/],
        ['no final empty line', good.slice(0, 302).join('\n') + '\n', 2,
          /^line 303: the file ends before the empty line that closes state 2; showing the 2 whole states$/],
        ['one line of the first state', good[0], 0,
          /^line 1, field 7: the file ends inside the line \(particle 0 of state 0\); showing the 0 whole states$/],
      ];
      for (const [what, t, whole, message] of cut) {
        const r = GasParse.parseSnapshotText(t);
        assert.equal(r.stateCount, whole, what);
        assert.equal(r.messages.length, 1, what);
        assert.equal(r.messages[0].level, 'warning', what);
        assert.match(r.messages[0].text, message, what);
        assert.equal(r.linesRead, t.split('\n').length - 1, what + ': the whole lines');
      }
      // What follows the last whole block: every state is kept, and the first odd line named.
      const ends = [
        ['\n', 'warning', /^line 304: an empty line where a particle line should be \(particle 0 of state 3\); showing the 3 whole states$/],
        ['\n\n\n\n', 'warning', /^line 304: an empty line where a particle line should be \(particle 0 of state 3\)/],
        ['\r\n', 'error', /^line 304, field 1: "\\x0d" is not a number \(particle 0 of state 3\); skipped/],
        [' \n', 'error', /^line 304, field 1: a second space before the number \(particle 0 of state 3\)/],
        [' ', 'error', /^line 304, field 1: a second space before the number \(particle 0 of state 3\)/],
        ['\t', 'warning', /^line 304, field 1: the file ends inside the line \(particle 0 of state 3\); showing the 3 whole states$/],
      ];
      for (const [end, level, message] of ends) {
        const r = parseInPieces(GasParse.createSnapshotParser, pieces(text + end, 7));
        assert.equal(r.stateCount, 3, JSON.stringify(end));
        assert.deepEqual(Array.from(r.holes), [], JSON.stringify(end));
        assert.equal(r.messages[0].level, level, JSON.stringify(end));
        assert.match(r.messages[0].text, message, JSON.stringify(end));
      }
    },
  },
  {
    name: 'snapshot: whole states can be read while the file is still being pushed',
    fn() {
      const text = fixture('small.txt') + fixture('small.txt');
      const whole = GasParse.parseSnapshotText(text);
      const p = GasParse.createSnapshotParser();
      const ends = [];   // offsets just after each closing empty line
      for (let i = text.indexOf('\n\n'); i >= 0; i = text.indexOf('\n\n', i + 1)) ends.push(i + 2);
      let pushed = 0;
      for (const piece of randomPieces(text, 17)) {
        p.push(piece);
        pushed += piece.length;
        const expected = ends.filter((e) => e <= pushed).length;
        assert.equal(p.stateCount, expected, `after ${pushed} characters`);
        for (let s = 0; s < p.stateCount; s++) {
          assert.deepEqual(Array.from(p.state(s)), Array.from(whole.state(s)));
        }
        assert.throws(() => p.state(p.stateCount), /no state/);
      }
      assert.equal(p.finish().stateCount, 6);
    },
  },
  {
    name: 'numbers: the fast decimal path gives exactly what Number() gives',
    fn() {
      const bytes = (t) => Uint8Array.from(t, (c) => c.charCodeAt(0));
      const hard = ['0', '-0', '+0', '0.0', '1', '-1', '0.1', '0.2', '0.3', '1.1', '9007199254740991', '9007199254740992',
        '9007199254740993', '900719925474099', '9007199254740990', '1e22', '1e23', '1e-22', '1e-23', '123456e-22', '123456e+17',
        '4.94066e-324', '5e-324', '2.22507e-308', '1.79769e+308', '1e+309', '1.23457e+006', '9.99999e+022', '9.99999e-005',
        '1e+000', '1e-000', '100000000000000000000000', '0.000114682', '-1.5e-005', '3.0000000000000004', '.5', '7.', '+2',
        '00000000000000000000001', '1.00000000000000000000', '0.30000000000000004', '1.5e0015', '5e-0005', '-6.12345e+006',
        '999999', '999999.5', '1234565', '10000.25', '1234.125', '8.5', '0.0001', '1E+6', '2.5e-005', '1e-5', '1e5'];
      const rand = rng(2024);
      const texts = hard.slice();
      for (let i = 0; i < 40000; i++) {
        const magnitude = 10 ** Math.floor(rand() * 40 - 20);
        const v = (rand() - 0.5) * 2 * magnitude;
        texts.push(g(v), v.toPrecision(6), String(Math.round(rand() * 1e6)) + 'e' + (Math.floor(rand() * 50) - 25));
      }
      let fast = 0;
      for (const t of texts) {
        const v = GasParse.fastNumber(bytes(t), 0, t.length);
        if (v !== undefined) {
          fast++;
          assert.ok(Object.is(v, Number(t)), `${t}: ${v} vs ${Number(t)}`);
        }
        assert.ok(Object.is(GasParse.numberAt(bytes(t), 0, t.length), Number(t)), t);
      }
      assert.ok(fast > texts.length * 0.9, `most program-format texts take the fast path (${fast} of ${texts.length})`);
      // The snapshot parser reads whole lines with a fast path of its own:
      // the texts in gas's own number form (its exponents of at least three
      // digits with their sign), as particle lines of a file, must give the
      // same doubles.
      const usable = texts.filter((t) => /^(-?(inf|\d+(\.\d+)?(e[+-]\d{3,})?)|nan)$/.test(t) && t.length <= 32);
      assert.ok(usable.length > 10000, `${usable.length} of ${texts.length} texts in gas's form`);
      const perState = 600;
      let file = '';
      for (let i = 0; i < usable.length; i += perState) {
        const values = usable.slice(i, i + perState);
        while (values.length < perState) values.push('0');
        for (let p = 0; p < 100; p++) file += values.slice(p * 6, p * 6 + 6).map((t) => t + ' ').join('') + '\n';
        file += '\n';
      }
      const parsed = GasParse.parseSnapshotText(file);
      assert.equal(parsed.messages.length, 0, JSON.stringify(parsed.messages.slice(0, 3)));
      usable.forEach((t, i) => {
        const v = parsed.state(Math.floor(i / perState))[i % perState];
        if (!Object.is(v, Number(t))) assert.fail(`${t} in a particle line: ${v} vs ${Number(t)}`);
      });
      for (const t of ['nan', 'inf', '-inf', '1e', '-', '.', 'e5', '1.2.3', '4.0q', '0x10', '1,5']) {
        assert.equal(GasParse.fastNumber(bytes(t), 0, t.length), undefined, t);
        const v = GasParse.numberAt(bytes(t), 0, t.length);
        assert.ok(Object.is(v, GasParse.parseNumber(t)) || (Number.isNaN(v) && t === 'nan'), t);
      }
    },
  },
  {
    name: 'report: steps read, prompt and closing line skipped, problems named',
    fn() {
      const text = fixture('small-report.txt');
      const r = GasParse.parseReportText(text);
      assert.equal(r.stepCount, 2);
      assert.deepEqual(Array.from(r.measured), [0.00327842, 0]);
      assert.deepEqual(Array.from(r.kinetic), [0.00316374, 0.00316374]);
      assert.deepEqual(Array.from(r.difference), [0.000114682, -0.00316374]);
      assert.equal(r.messages.length, 0, JSON.stringify(r.messages));
      const run = makeRun(1500, 5).report;
      for (const split of [pieces(run, 17), randomPieces(run, 11)]) {
        const rr = parseInPieces(GasParse.createReportParser, split);
        assert.equal(rr.stepCount, 1500);
        assert.equal(rr.messages.length, 0, JSON.stringify(rr.messages));
        const lines = run.split('\n');
        assert.equal(g(rr.measured[1499]), lines[2999].split(' ')[0]);
        assert.equal(g(rr.difference[1499]), lines[3000].trim());
      }
      const lines = text.split('\n');
      const edit = (fn) => { const l = lines.slice(); fn(l); return l.join('\n'); };
      const cases = [
        ['bad number', edit((l) => { l[3] = '0 x'; }), 1, 'error', /^report line 4: "x" is not a number \(pressure of step 2\)/],
        ['one number where two belong', edit((l) => { l[1] = '0.00327842'; }), 0, 'error', /^report line 2: expected "F p" .* for step 1, found 1/],
        ['difference line missing', edit((l) => { l.splice(2, 1); }), 0, 'error', /^report line 3: expected " D" .* for step 1, found 2/],
        ['text after the closing line', text + 'more\n', 2, 'error', /^report line 7: unexpected text after the closing line \(line 6\)/],
        ['cut after a first line', lines.slice(0, 4).join('\n') + '\n', 1, 'warning', /^the report ends after the first line of step 2 \(line 4\); showing the 1 whole steps/],
        ['no closing line', lines.slice(0, 5).join('\n') + '\n', 2, 'info', /no closing line "Hello world!"/],
        ['cut inside a line', lines.slice(0, 5).join('\n') + '\n0.0032', 2, 'warning', /^the report ends in a cut-off line \(line 6\)/],
        ['closing line without line end', lines.slice(0, 6).join('\n'), 2, null, null],
        ['empty lines after the closing line', text + '\n\r\n \n', 2, null, null],
        ['an empty last line, no closing line', lines.slice(0, 5).join('\n') + '\n\n', 2, 'info', /no closing line "Hello world!".*showing 2 steps/],
        ['an empty line without line end', lines.slice(0, 5).join('\n') + '\n ', 2, 'info', /no closing line/],
        ['an empty line between steps', edit((l) => { l.splice(3, 0, ''); }), 1, 'error', /^report line 4: expected "F p" .* for step 2, found an empty line/],
        ['an empty line before the closing line', edit((l) => { l.splice(5, 0, ''); }), 2, 'error', /^report line 6: expected "F p" .* for step 3, found an empty line/],
        ['no line ends at all', '\u0000'.repeat(50000), 0, 'error', /^report line 1: the line is longer than 4096 characters/],
        ['a whole run of 0 steps', 'Enter number of steps\nHello world!\n', 0, 'info', /^the report is of a run of 0 steps/],
        ['the prompt alone', 'Enter number of steps\n', 0, 'info', /no closing line/],
      ];
      for (const [what, t, steps, level, message] of cases) {
        const rr = GasParse.parseReportText(t);
        assert.equal(rr.stepCount, steps, what);
        if (level === null) { assert.equal(rr.messages.length, 0, JSON.stringify(rr.messages)); continue; }
        assert.equal(rr.messages[0].level, level, what);
        assert.match(rr.messages[0].text, message, what);
      }
    },
  },
  {
    name: 'decimation: every column keeps its true min and max, spikes included',
    fn() {
      const n = 100000;
      const values = new Float64Array(n);
      for (let i = 0; i < n; i++) values[i] = Math.sin(i / 500) + ((i * 7919) % 13) / 100;
      values[61234] = 50;
      values[777] = -40;
      values[5000] = NaN;
      values[5001] = Infinity;
      const columns = 613;
      const d = GasDraw.decimate(values, 1, 0, n, columns);
      const lo = new Array(columns).fill(Infinity);
      const hi = new Array(columns).fill(-Infinity);
      for (let i = 0; i < n; i++) {
        const x = i + 1;
        const c = Math.min(columns - 1, Math.floor((x / n) * columns));
        if (!Number.isFinite(values[i])) continue;
        lo[c] = Math.min(lo[c], values[i]);
        hi[c] = Math.max(hi[c], values[i]);
      }
      for (let c = 0; c < columns; c++) {
        assert.equal(d.min[c], lo[c], `min of column ${c}`);
        assert.equal(d.max[c], hi[c], `max of column ${c}`);
      }
      assert.equal(Math.max(...d.max), 50);
      assert.equal(Math.min(...d.min), -40);
    },
  },
];

module.exports = { name: 'parse', tests };
