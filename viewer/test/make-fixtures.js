// Writes the small hand-tuned fixtures in test/fixtures/. Run once with node;
// the files are committed, so tests never depend on this script's output.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { rng, particleLine } = require('./gen.js');

const dir = path.join(__dirname, 'fixtures');
const rand = rng(7);
const r6 = (v) => Number(v.toPrecision(6));

// small.txt: three states. Particle 7 leaves through the x = 100 wall and
// ends far outside at x = 130; particle 42 ends below the floor (y < 0);
// particle 11 has a tiny velocity in exponent form and a negative zero.
const ps = [];
for (let i = 0; i < 100; i++) {
  ps.push([1 + 99 * rand(), 1 + 9 * rand(), 1 + 9 * rand(), 20 * rand() - 10, 20 * rand() - 10, 20 * rand() - 10].map(r6));
}
ps[7] = [98.5, 5, 5, 9.5, 0.25, -0.75];
ps[42] = [40.125, 1.5, 3, -1, -9.75, 2];
ps[11] = [20, 2.5, 7.5, 5e-5, -0, -1.5e-5];
const states = [ps.map((q) => q.slice())];
for (let s = 1; s < 3; s++) {
  const prev = states[s - 1];
  states.push(prev.map((q) => [r6(q[0] + 0.1 * q[3]), r6(q[1] + 0.1 * q[4]), r6(q[2] + 0.1 * q[5]), q[3], q[4], q[5]]));
}
states[2][7] = [130, 5.05, 4.925, 9.5, 0.25, -0.75];
states[2][42][1] = -0.45;
fs.writeFileSync(path.join(dir, 'small.txt'), states.map((st) => st.map(particleLine).join('') + '\n').join(''));

// small-report.txt: the console report of those two steps.
fs.writeFileSync(path.join(dir, 'small-report.txt'),
  'Enter number of steps\n0.00327842 0.00316374\n 0.000114682\n0 0.00316374\n -0.00316374\nHello world!\n');

// odd-values.txt: two states with values that are not plain decimals.
const sp = ps.map((q) => q.slice());
const sp1 = ps.map((q) => q.slice());
sp1[3] = [NaN, 4, 4, 1, 1, 1];
sp1[5] = [50, 5, 5, Infinity, 0, 0];
sp1[6] = [60, 5, 5, -Infinity, 0, 0];
sp1[9] = [1234567, -5e-5, 5, 1.23457e6, 0, 0];
sp1[10] = [70, 5, NaN, 0, NaN, 0];
fs.writeFileSync(path.join(dir, 'odd-values.txt'), [sp, sp1].map((st) => st.map(particleLine).join('') + '\n').join(''));
