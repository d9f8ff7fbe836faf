// Test data: the program's number text, a small simulated run, and a large
// synthetic snapshot file written straight to disk.
'use strict';
const fs = require('node:fs');

// %g with six significant digits and a three-digit exponent, as the program
// prints: the double's exact decimal value, rounded to six digits with ties to
// the even digit. Worked out in integers, apart from the page's number text.
function g(v) {
  if (Number.isNaN(v)) return 'nan';
  if (v === Infinity) return 'inf';
  if (v === -Infinity) return '-inf';
  if (v === 0) return Object.is(v, -0) ? '-0' : '0';
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(v));
  const bits = view.getBigUint64(0);
  const biased = Number(bits >> 52n);
  let m = bits & ((1n << 52n) - 1n);
  let q = -1074;
  if (biased > 0) { m |= 1n << 52n; q = biased - 1075; }
  // |v| = m × 2^q = digits × 10^scale exactly.
  const digits = (q >= 0 ? m << BigInt(q) : m * 5n ** BigInt(-q)).toString();
  const scale = q >= 0 ? 0 : q;
  let x = digits.length - 1 + scale;
  let six = BigInt(digits.slice(0, 6).padEnd(6, '0'));
  const rest = digits.slice(6);
  const half = rest.length > 0 ? (rest[0] > '5' || (rest[0] === '5' && /[1-9]/.test(rest.slice(1))) ? 1 : rest[0] === '5' ? 0 : -1) : -1;
  if (half > 0 || (half === 0 && six % 2n === 1n)) six += 1n;
  if (six === 1000000n) { six = 100000n; x += 1; }
  const d = six.toString();
  const trim = (t) => (t.includes('.') ? t.replace(/0+$/, '').replace(/\.$/, '') : t);
  const sign = v < 0 ? '-' : '';
  if (x < -4 || x >= 6) return sign + trim(d[0] + '.' + d.slice(1)) + 'e' + (x < 0 ? '-' : '+') + String(Math.abs(x)).padStart(3, '0');
  if (x >= 0) return sign + trim(d.slice(0, x + 1) + '.' + d.slice(x + 1));
  return sign + trim('0.' + '0'.repeat(-x - 1) + d);
}

// Deterministic pseudo-random numbers in [0, 1).
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function particleLine(q) {
  return q.map((v) => g(v) + ' ').join('') + '\n';
}

// A small run: particles flying and bouncing off the walls, slowly heated,
// with a console report whose measured pressure scatters around the kinetic one.
function makeRun(steps, seed = 1) {
  const rand = rng(seed);
  const m = 0.01, dt = 0.05, volume = 100 * 10 * 10;
  const ps = [];
  for (let i = 0; i < 100; i++) {
    ps.push([1 + 99 * rand(), 1 + 9 * rand(), 1 + 9 * rand(), 20 * rand() - 10, 20 * rand() - 10, 20 * rand() - 10]);
  }
  const round = () => ps.forEach((q) => q.forEach((v, k) => { q[k] = Number(g(v)); }));
  round();
  let result = '';
  let report = 'Enter number of steps\n';
  const block = () => ps.map(particleLine).join('') + '\n';
  result += block();
  const walls = [100, 10, 10];
  for (let s = 1; s <= steps; s++) {
    let impulse = 0;
    for (const q of ps) {
      for (let a = 0; a < 3; a++) {
        q[a] += q[a + 3] * dt;
        if ((q[a] < 0 && q[a + 3] < 0) || (q[a] > walls[a] && q[a + 3] > 0)) {
          impulse += 2 * m * Math.abs(q[a + 3]);
          q[a + 3] = -q[a + 3];
        }
        q[a + 3] *= 1.0008;
      }
    }
    round();
    const v2 = ps.reduce((acc, q) => acc + q[3] * q[3] + q[4] * q[4] + q[5] * q[5], 0);
    const p = (m * v2) / (3 * volume);
    const F = impulse / (dt * 2 * (100 * 10 + 100 * 10 + 10 * 10));
    report += g(F) + ' ' + g(p) + '\n ' + g(F - p) + '\n';
    result += block();
  }
  report += 'Hello world!\n';
  return { result, report };
}

// The value of field f of particle p in state s of the large synthetic file.
function bigValue(s, p, f) {
  const k = (p * 7919 + s * 104729 + f * 15485863) % 990000;
  if (f === 0) return String(1 + k / 10000);                 // 1 .. 99.9999
  if (f < 3) return String(1 + (k % 900000) / 100000);       // 1 .. 9.99999
  return String(-10 + (k % 200000) / 10000);                 // -10 .. 9.9999
}

// Writes `states` whole states (about 5 kB each) to path.
function writeBigSnapshot(path, states) {
  const fd = fs.openSync(path, 'w');
  try {
    for (let s = 0; s < states; s++) {
      let text = '';
      for (let p = 0; p < 100; p++) {
        for (let f = 0; f < 6; f++) text += bigValue(s, p, f) + ' ';
        text += '\n';
      }
      fs.writeSync(fd, text + '\n');
    }
  } finally {
    fs.closeSync(fd);
  }
  return fs.statSync(path).size;
}

module.exports = { g, rng, particleLine, makeRun, bigValue, writeBigSnapshot };
