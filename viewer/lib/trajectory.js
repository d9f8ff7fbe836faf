// The run as the trajectory files that ASE, OVITO and VMD open: extended XYZ
// and the LAMMPS text dump, byte for byte what `gas-export xyz|lammps` writes
// from the same result.txt (docs/gas-export.1). gas-export copies the file's
// number text; here the numbers are written again in the program's number
// text, which gives the same bytes because a number that the program wrote
// reads back to the double that writes it. Nothing here touches the page.
(function (root) {
  'use strict';

  const Parse = root.GasParse;
  const fmt = Parse.formatNumber;
  const PARTICLES = Parse.PARTICLES, FIELDS = Parse.FIELDS;

  const XYZ_HEADER = '100\nLattice="100 0 0 0 10 0 0 0 10" ' +
    'Properties=species:S:1:pos:R:3:velo:R:3:momenta:R:3:masses:R:1 pbc="F F F" step=';
  const LAMMPS_BOX = '\nITEM: NUMBER OF ATOMS\n100\nITEM: BOX BOUNDS ff ff ff\n0 100\n0 10\n0 10\n' +
    'ITEM: ATOMS id type x y z vx vy vz\n';

  const FORMATS = {
    xyz: { label: 'extended XYZ', extension: '.xyz' },
    lammps: { label: 'LAMMPS dump', extension: '.lammpstrj' }
  };

  // The number text of v, eight times faster than fmt for the values of a
  // file that the program wrote: toPrecision(6) gives fmt's digits in fixed
  // notation, except at an exact tie (which it rounds away from zero); a tie
  // lies half a unit of the sixth digit from both neighbours, so the text
  // that reads back to v itself is never one. Everything else goes to fmt.
  function numberText(v) {
    const a = v < 0 ? -v : v;
    if (a >= 1e-4 && a < 1e6) {
      let t = v.toPrecision(6);
      if (t.indexOf('e') < 0) {
        if (t.indexOf('.') >= 0) {
          let end = t.length;
          while (t.charCodeAt(end - 1) === 48) end--;
          if (t.charCodeAt(end - 1) === 46) end--;
          t = t.substring(0, end);
        }
        if (Number(t) === v) return t;
      }
    }
    return fmt(v);
  }

  // State s (its 600 numbers in st: particle p's x y z Vi Vj Vk at 6p..6p+5)
  // in the format: in extended XYZ the species X, the six numbers, the
  // velocities again as the momenta of unit mass and the mass 1; in the dump
  // the id from 1, type 1 and the six numbers.
  function stateText(format, st, s) {
    const xyz = format === 'xyz';
    let out = xyz ? XYZ_HEADER + s + '\n' : 'ITEM: TIMESTEP\n' + s + LAMMPS_BOX;
    for (let p = 0; p < PARTICLES; p++) {
      const k = p * FIELDS;
      const x = numberText(st[k]), y = numberText(st[k + 1]), z = numberText(st[k + 2]);
      const vx = numberText(st[k + 3]), vy = numberText(st[k + 4]), vz = numberText(st[k + 5]);
      const v = vx + ' ' + vy + ' ' + vz;
      out += xyz ? 'X ' + x + ' ' + y + ' ' + z + ' ' + v + ' ' + v + ' 1\n'
        : (p + 1) + ' 1 ' + x + ' ' + y + ' ' + z + ' ' + v + '\n';
    }
    return out;
  }

  // States from..to (both included) of run ({stateCount, state(s), isHole(s)})
  // as one text part per state, for a Blob. A state of a damaged block that
  // was skipped holds nothing and is left out, and named in `holes`.
  // `onSlice(done, total)` is awaited after every `slice` states, so that a
  // long run lets the page breathe.
  async function parts(format, run, from, to, onSlice, slice = 250) {
    if (!FORMATS[format]) throw new RangeError('no format ' + format);
    if (!(from >= 0 && to >= from && to < run.stateCount)) throw new RangeError('no states ' + from + ' to ' + to);
    const out = [], holes = [];
    for (let s = from; s <= to; s++) {
      if (run.isHole && run.isHole(s)) holes.push(s); else out.push(stateText(format, run.state(s), s));
      if (onSlice && (s - from + 1) % slice === 0 && s < to) await onSlice(s - from + 1, to - from + 1);
    }
    return { parts: out, holes: holes };
  }

  root.GasTrajectory = { FORMATS: FORMATS, numberText: numberText, stateText: stateText, parts: parts };
})(typeof window !== 'undefined' ? window : globalThis);
