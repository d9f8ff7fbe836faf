//# allFunctionsCalledOnLoad
// Parsers for the two files a run leaves: the snapshot file (result.txt) and a
// saved console report. Both take the file in chunks of any size, split
// anywhere, and keep every number in Float64Arrays. The snapshot parser reads
// bytes (Uint8Array, as File.stream() gives them) without decoding them to
// text first, which is most of what makes a 100 MB file load quickly; it takes
// strings too. Nothing here touches the page, so the same file runs in the
// browser (as a classic script) and in node. The code installs itself through
// `install`, whose text GasParse also keeps (GasParse.source), so that the
// loader can start the same parser in a worker built from it.
(function (install) {
  'use strict';
  const root = typeof window !== 'undefined' ? window : globalThis;
  install(root);
  root.GasParse.source = '(' + install.toString() + ')(self);\n';
})(function (root) {
  'use strict';

  const PARTICLES = 100;
  const FIELDS = 6; // x, y, z, Vi, Vj, Vk
  const STATE_SIZE = PARTICLES * FIELDS;
  const BLOCK_LINES = PARTICLES + 1; // a state's particle lines and its closing empty line
  const STATES_PER_CHUNK = 256; // 256 states = 1.2 MB of doubles per storage chunk
  // No line of either file comes near this; a longer one means a wrong file.
  const MAX_LINE = 4096;
  // Damaged blocks named one by one in the messages; the rest are counted.
  const NAMED_DAMAGE = 5;
  // Damaged blocks listed in the result; a wrong file could otherwise make millions.
  const LISTED_DAMAGE = 1000;

  // The program's number text plus the usual spellings around it: %g decimals
  // and exponents of any width, nan, inf, -inf.
  const NUMBER_RE = /^[+-]?(?:nan|inf(?:inity)?|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)$/i;

  // The general path for one number token: the forms the fast path leaves
  // (nan, inf, long mantissas, large exponents) through Number(). Returns
  // null when the token is not a number.
  function generalNumber(token) {
    if (!NUMBER_RE.test(token)) return null;
    const last = token.charCodeAt(token.length - 1);
    if ((last >= 48 && last <= 57) || last === 46) return Number(token);
    const lower = token.toLowerCase();
    if (lower.charAt(lower.length - 1) === 'n' && lower.indexOf('nan') >= 0) return NaN;
    return lower.charAt(0) === '-' ? -Infinity : Infinity;
  }

  // Powers of ten that are exact doubles: 10^22 is the last one.
  const POW10 = [];
  for (let k = 0, v = 1; k <= 22; k++, v *= 10) POW10.push(v);
  // Mantissas of up to this many digits are exact doubles (10^15 < 2^53).
  const MAX_DIGITS = 15;

  // The fast path for a decimal number that starts at buf[start] and ends
  // by buf[end]: an integer mantissa m < 2^53 and a power of ten 10^e with
  // |e| <= 22 are both exact doubles, so m × 10^e or m / 10^-e is one
  // correctly rounded operation on exact operands and gives the same double
  // as Number(text), which rounds the exact decimal once. It reads as far as
  // the number goes and leaves where it stopped in scanEnd. Returns the
  // value, or undefined when the number needs the general path (nan, inf,
  // more digits, larger exponents, or no number at all).
  // With particle true it reads only the form of a particle line's number as
  // gas writes it and gas-export checks it (see particleNumberEnd): no "+",
  // digits before a point and after it, a lower-case exponent with its sign
  // and at least three digits; any other form gives undefined.
  let scanEnd = 0;
  function scanNumber(buf, start, end, particle) {
    let p = start;
    let c = buf[p];
    let negative = false;
    if (c === 45) { negative = true; p++; } else if (c === 43 && !particle) p++;
    let mantissa = 0;
    let digits = 0;
    let power = 0;
    for (; p < end; p++) {
      c = buf[p] - 48;
      if (c < 0 || c > 9) break;
      mantissa = mantissa * 10 + c;
      digits++;
    }
    if (particle && digits === 0) return undefined;
    if (p < end && buf[p] === 46) {
      const point = p;
      for (p++; p < end; p++) {
        c = buf[p] - 48;
        if (c < 0 || c > 9) break;
        mantissa = mantissa * 10 + c;
      }
      if (particle && p === point + 1) return undefined;
      digits += p - point - 1;
      power = point + 1 - p;
    }
    // Up to 15 digits the mantissa is below 10^15 < 2^53, so exact.
    if (digits === 0 || digits > MAX_DIGITS) return undefined;
    if (p < end && (buf[p] === 101 || (buf[p] === 69 && !particle))) {
      p++;
      let negativeExponent = false;
      if (p < end && buf[p] === 45) { negativeExponent = true; p++; } else if (p < end && buf[p] === 43) p++;
      else if (particle) return undefined;
      let exponent = 0;
      let exponentDigits = 0;
      for (; p < end; p++) {
        c = buf[p] - 48;
        if (c < 0 || c > 9) break;
        if (exponent > 1000) return undefined;
        exponent = exponent * 10 + c;
        exponentDigits++;
      }
      if (exponentDigits === 0 || (particle && exponentDigits < 3)) return undefined;
      power += negativeExponent ? -exponent : exponent;
    }
    scanEnd = p;
    let value;
    if (power >= 0 && power <= 22) value = mantissa * POW10[power];
    else if (power < 0 && power >= -22) value = mantissa / POW10[-power];
    else return undefined;
    return negative ? -value : value;
  }

  // The fast path for the token buf[start, end): undefined unless the whole
  // token is a number scanNumber reads.
  function fastNumber(buf, start, end) {
    const v = scanNumber(buf, start, end);
    return v !== undefined && scanEnd === end ? v : undefined;
  }

  // The longest number of a particle line: gas writes at most 13 characters
  // (-1.79769e+308); a longer one is damage, as gas-export has it.
  const LONGEST_NUMBER = 32;

  // Where the number that starts at buf[p] ends, in the grammar of a particle
  // line's number as gas-export checks it (export/particle_line.cpp; the
  // table tests/cases/particle_lines.tsv holds the two to the same rulings):
  // an optional "-", then "inf", or digits with an optional point and digits
  // after it and an optional exponent ("e", a sign, at least three digits);
  // or "nan". -1 when no such number starts there.
  function particleNumberEnd(buf, p, end) {
    let q = p;
    if (q < end && buf[q] === 45) q++;
    if (end - q >= 3 && buf[q] === 105 && buf[q + 1] === 110 && buf[q + 2] === 102) return q + 3;
    if (q === p && end - q >= 3 && buf[q] === 110 && buf[q + 1] === 97 && buf[q + 2] === 110) return q + 3;
    const digits = q;
    while (q < end && buf[q] >= 48 && buf[q] <= 57) q++;
    if (q === digits) return -1;
    if (q < end && buf[q] === 46) {
      const fraction = ++q;
      while (q < end && buf[q] >= 48 && buf[q] <= 57) q++;
      if (q === fraction) return -1;
    }
    if (q < end && buf[q] === 101) {
      q++;
      if (q === end || (buf[q] !== 43 && buf[q] !== 45)) return -1;
      const exponent = ++q;
      while (q < end && buf[q] >= 48 && buf[q] <= 57) q++;
      if (q - exponent < 3) return -1;
    }
    return q;
  }

  // Text of buf[start, end) for messages and the general number path; bytes
  // above 127 are read as UTF-8 where the platform can, as Latin-1 otherwise.
  const DECODER = typeof TextDecoder !== 'undefined' ? new TextDecoder('utf-8') : null;
  function text(buf, start, end) {
    const slice = buf.subarray(start, end);
    if (DECODER) return DECODER.decode(slice);
    let out = '';
    for (let i = 0; i < slice.length; i++) out += String.fromCharCode(slice[i]);
    return out;
  }

  // The number in buf[start, end): the fast path, else the general one.
  // Returns null when the token is not a number. Every number the viewer
  // reads goes through here.
  function numberAt(buf, start, end) {
    const v = fastNumber(buf, start, end);
    if (v !== undefined) return v;
    return generalNumber(text(buf, start, end));
  }

  // The value of one number token given as text, or null. Its bytes go into
  // one scratch array, reused by the next call (numberAt reads them at once
  // and keeps none): a new array for every number of a report cost more than
  // reading the number.
  let scratch = new Uint8Array(64);
  function parseNumber(token) {
    if (scratch.length < token.length * 3) scratch = new Uint8Array(token.length * 3);
    const bytes = utf8(token, scratch);
    return numberAt(bytes, 0, bytes.length);
  }

  // A string as UTF-8 bytes, so that strings and bytes take the same path;
  // written into `into` when given (at least three bytes a character).
  function utf8(str, into) {
    const out = into || new Uint8Array(str.length * 3);
    let n = 0;
    for (let i = 0; i < str.length; i++) {
      let c = str.charCodeAt(i);
      if (c < 0x80) { out[n++] = c; continue; }
      if (c >= 0xd800 && c < 0xdc00 && i + 1 < str.length) {
        const d = str.charCodeAt(i + 1);
        if (d >= 0xdc00 && d < 0xe000) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          i++;
          out[n++] = 0xf0 | (c >> 18);
          out[n++] = 0x80 | ((c >> 12) & 63);
          out[n++] = 0x80 | ((c >> 6) & 63);
          out[n++] = 0x80 | (c & 63);
          continue;
        }
      }
      if (c < 0x800) {
        out[n++] = 0xc0 | (c >> 6);
      } else {
        out[n++] = 0xe0 | (c >> 12);
        out[n++] = 0x80 | ((c >> 6) & 63);
      }
      out[n++] = 0x80 | (c & 63);
    }
    return out.subarray(0, n);
  }

  // Splits a line into tokens separated by spaces or tabs.
  function tokens(line) {
    const out = [];
    const n = line.length;
    let i = 0;
    while (i < n) {
      let c = line.charCodeAt(i);
      if (c === 32 || c === 9) { i++; continue; }
      const start = i;
      while (i < n) {
        c = line.charCodeAt(i);
        if (c === 32 || c === 9) break;
        i++;
      }
      out.push(line.substring(start, i));
    }
    return out;
  }

  function quote(t) {
    return '"' + (t.length > 40 ? t.substring(0, 40) + '…' : t) + '"';
  }

  // A number rounded to a whole one with its thousands grouped: 20,000.
  function grouped(n) {
    return String(Math.round(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  }

  // "1 state", "2 states"; the number written by numberText when given.
  function plural(n, word, numberText) {
    return (numberText ? numberText(n) : n) + ' ' + word + (n === 1 ? '' : 's');
  }

  // The program's number text: six significant digits in %g style, an
  // exponent of at least three digits, nan, inf, -inf, -0. Exact ties round
  // to the even digit, as the program's correctly rounded output does;
  // toExponential rounds them away from zero, so they are caught here.
  function formatNumber(v) {
    if (v !== v) return 'nan';
    if (v === Infinity) return 'inf';
    if (v === -Infinity) return '-inf';
    if (v === 0) return 1 / v < 0 ? '-0' : '0';
    const e = Math.abs(v).toExponential(5);          // d.ddddde±X
    const at = e.indexOf('e');
    let digits = e.charAt(0) + e.substring(2, at);   // six digits
    const exp = Number(e.substring(at + 1));
    const last = digits.charCodeAt(5) - 48;
    if (last % 2 === 1 && isTieBelow(Math.abs(v), Number(digits), exp - 5)) {
      digits = digits.substring(0, 5) + String(last - 1);
    }
    const sign = v < 0 ? '-' : '';
    if (exp < -4 || exp >= 6) {
      const mant = trimZeros(digits.charAt(0) + '.' + digits.substring(1));
      let ex = String(Math.abs(exp));
      while (ex.length < 3) ex = '0' + ex;
      return sign + mant + 'e' + (exp < 0 ? '-' : '+') + ex;
    }
    if (exp >= 0) return sign + trimZeros(digits.substring(0, exp + 1) + '.' + digits.substring(exp + 1));
    return sign + trimZeros('0.' + '0'.repeat(-exp - 1) + digits);
  }

  function trimZeros(t) {
    return t.indexOf('.') < 0 ? t : t.replace(/0+$/, '').replace(/\.$/, '');
  }

  // Whether a (positive, finite) equals (n - 1/2) × 10^scale exactly, that
  // is, whether n was reached by rounding a tie upwards. Exact in integers:
  // a = m × 2^q, so the test is m × 2^(q+1) = (2n - 1) × 10^scale.
  const tieView = new DataView(new ArrayBuffer(8));
  function isTieBelow(a, n, scale) {
    tieView.setFloat64(0, a);
    const hi = tieView.getUint32(0), lo = tieView.getUint32(4);
    const biased = (hi >>> 20) & 0x7ff;
    let m = (BigInt(hi & 0xfffff) << 32n) | BigInt(lo);
    let q;
    if (biased === 0) q = -1074; else { m |= 1n << 52n; q = biased - 1075; }
    let left = m, right = BigInt(2 * n - 1);
    const twos = q + 1 - scale, fives = -scale;   // left × 2^twos × 5^fives = right
    if (twos >= 0) left <<= BigInt(twos); else right <<= BigInt(-twos);
    if (fives >= 0) left *= 5n ** BigInt(fives); else right *= 5n ** BigInt(-fives);
    return left === right;
  }

  // Storage of whole states in fixed-size Float64Array chunks, so a long file
  // grows without ever copying what was already read, and every whole state
  // can be read while the file is still loading. The parser writes a block's
  // numbers straight into `current` at `offset` and commits them when the
  // block is whole. A state is numbered by its place in the file: a damaged
  // block that was skipped leaves a hole, a state whose 600 numbers are all
  // NaN and for which isHole(s) is true, so the states after it keep their
  // own numbers. onChunk(array, firstState, holes) is handed each chunk as
  // soon as its STATES_PER_CHUNK states are done, with the holes among them
  // (a worker passes it on to the page); the store lets go of it, so its own
  // state() no longer reaches them.
  function createStateStore(onChunk) {
    const chunks = [];        // Float64Array(STATES_PER_CHUNK * STATE_SIZE) each
    function slot(s) {
      const c = s / STATES_PER_CHUNK | 0;
      while (chunks.length <= c) chunks.push(new Float64Array(STATES_PER_CHUNK * STATE_SIZE));
      return chunks[c];
    }
    function advance() {
      store.count++;
      const n = store.count;
      if (onChunk && n % STATES_PER_CHUNK === 0) {
        const first = n - STATES_PER_CHUNK;
        onChunk(store.current, first, store.holes.filter((h) => h >= first));
        chunks[n / STATES_PER_CHUNK - 1] = null;
      }
      store.current = slot(n);
      store.offset = (n % STATES_PER_CHUNK) * STATE_SIZE;
    }
    const store = {
      count: 0,               // whole states stored
      maxSpeed: 0,            // the fastest finite speed so far
      current: slot(0),       // the chunk the next state goes into
      offset: 0,              // where in it
      holes: [],              // the holes' state numbers, ascending
      commit() {
        const a = store.current;
        const o = store.offset;
        let max = store.maxSpeed;
        for (let p = 0; p < PARTICLES; p++) {
          const k = o + p * FIELDS;
          const v2 = (a[k + 3] * a[k + 3] + a[k + 4] * a[k + 4]) + a[k + 5] * a[k + 5];
          if (v2 === v2 && v2 !== Infinity) {
            const v = Math.sqrt(v2);
            if (v > max) max = v;
          }
        }
        store.maxSpeed = max;
        advance();
      },
      hole() {
        store.current.fill(NaN, store.offset, store.offset + STATE_SIZE);
        store.holes.push(store.count);
        advance();
      },
      isHole(s) {
        return holeIndex(store.holes, s) >= 0;
      },
      // The 600 numbers of state s: particle p's x y z Vi Vj Vk at 6p..6p+5.
      state(s) {
        if (!(s >= 0 && s < store.count)) throw new RangeError('no state ' + s);
        const c = s / STATES_PER_CHUNK | 0;
        const o = (s - c * STATES_PER_CHUNK) * STATE_SIZE;
        return chunks[c].subarray(o, o + STATE_SIZE);
      },
    };
    return store;
  }

  // Where s is in the ascending list of holes, or -1.
  function holeIndex(holes, s) {
    let lo = 0;
    let hi = holes.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (holes[mid] === s) return mid;
      if (holes[mid] < s) lo = mid + 1; else hi = mid - 1;
    }
    return -1;
  }

  // The longest line gas-export looks at: six numbers of LONGEST_NUMBER
  // characters, each with its space, and the line end. A longer line is
  // checked, as gas-export checks it, by its first LONGEST_LINE bytes.
  const LONGEST_LINE = FIELDS * (LONGEST_NUMBER + 1) + 1;
  const EMPTY = new Uint8Array(0);
  // What lineFault finds in a line that the file ends inside: a cut, not damage.
  const CUT = 'the file ends inside the line';

  // gas-export's text for bytes of a line: the bytes from p up to the next
  // space or line end, at most 24, in quotes, those that are not printable
  // ASCII as \xNN (export/particle_line.cpp's Shown).
  function shown(buf, p, end) {
    let out = '"';
    let n = 0;
    for (; p < end && buf[p] !== 32 && buf[p] !== 10 && n < 24; p++, n++) {
      const b = buf[p];
      out += b >= 0x20 && b < 0x7f && b !== 34 && b !== 92 ? String.fromCharCode(b) : '\\x' + (b < 16 ? '0' : '') + b.toString(16);
    }
    if (p < end && buf[p] !== 32 && buf[p] !== 10) out += '...';
    return out + '"';
  }

  // What is wrong with a line of a snapshot file where a particle line
  // should be, in gas-export's words and order (export/particle_line.cpp's
  // CheckParticleLine, step for step; tests/cases/particle_lines.tsv holds
  // the two to the same words): null for a line as gas writes it, else
  // { field, what }, field counted from 1 (0: the whole line, 7: after the
  // six numbers). buf[start, end) is the line without its line end; ended:
  // the line end follows (otherwise the file ends there).
  function lineFault(buf, start, end, ended) {
    let cut = !ended;
    if (end - start >= LONGEST_LINE) {
      // As gas-export sees it: its first LONGEST_LINE bytes, no line end in them.
      end = start + LONGEST_LINE;
      ended = false;
      cut = false;
    }
    const at = (field, what) => ({ field, what });
    const endsHere = (field) => {
      if (cut) return at(field, CUT);
      if (!ended) return at(field, 'a line longer than any particle line');
      if (field === 1) return at(0, 'an empty line where a particle line should be');
      return at(field, 'the line ends after ' + (field - 1) + ' numbers, where a particle line holds 6');
    };
    let p = start;
    for (let field = 1; field <= FIELDS; field++) {
      if (p === end) return endsHere(field);
      const q = particleNumberEnd(buf, p, end);
      if (q < 0 || (q < end && buf[q] !== 32)) {
        if (buf[p] === 32) return at(field, 'a second space before the number');
        // A file cut inside a number ("-3.") shows as the cut, not as a number gone wrong.
        if (cut && buf.subarray(p, end).indexOf(32) < 0) return at(field, CUT);
        return at(field, shown(buf, p, end) + ' is not a number');
      }
      if (q - p > LONGEST_NUMBER) return at(field, 'a number of more than ' + LONGEST_NUMBER + ' characters');
      if (q === end && !ended) return endsHere(field);
      if (q === end) return at(field, 'no space after the number (every number is followed by one)');
      p = q + 1;
    }
    if (p !== end) {
      if (buf[p] === 13 && p + 1 === end && ended) return at(FIELDS + 1, 'a carriage return before the line end');
      return at(FIELDS + 1, 'the line goes on after its six numbers');
    }
    if (!ended) return endsHere(FIELDS + 1);
    return null;
  }

  // gas-export's words for a fault of particle `particle`'s line of state
  // `state`, line `line` of the file.
  function faultWords(line, fault, particle, state) {
    return 'line ' + line + (fault.field ? ', field ' + fault.field : '') + ': ' + fault.what +
      ' (particle ' + particle + ' of state ' + state + ')';
  }

  // gas-export's words for line `line`, buf[start, end) without its line
  // end, standing where the empty line that closes state `state` should be.
  function notEmptyWords(line, buf, start, end, state) {
    return 'line ' + line + ': ' + shown(buf, start, Math.min(end, start + LONGEST_LINE)) +
      ' where the empty line that closes state ' + state + ' should be';
  }

  // The closing messages of a snapshot file read to its end: where and how
  // it ends short of a whole last block in gas-export's words, then what the
  // page shows of it.
  function endMessages(r) {
    const messages = [];
    if (r.failed) {
      messages.push({ level: 'info', line: 0, text: r.whole > 0 ? 'showing the ' + plural(r.whole, 'whole state') + ' before the error' : 'nothing of it is shown' });
      return messages;
    }
    const showing = '; showing the ' + plural(r.whole, 'whole state');
    if (r.skipping) {
      // The damaged block runs to the end; its message says so already.
    } else if (r.cut) {
      messages.push({ level: 'warning', line: r.cut.line, text: r.cut.words + showing });
    } else if (r.row > 0) {
      const line = r.lastLine + 1;
      messages.push({
        level: 'warning', line,
        text: 'line ' + line + (r.row === PARTICLES
          ? ': the file ends before the empty line that closes state ' + r.stateCount
          : ': the file ends after ' + r.row + ' of the 100 particle lines of state ' + r.stateCount) + showing,
      });
    } else if (r.trailing) {
      // Empty lines after the last block: no state is lost, but gas never writes them.
      const nothing = r.stateCount === 0 && r.damagedCount === 0;
      messages.push({ level: nothing ? 'error' : 'warning', line: r.trailing.line, text: r.trailing.words + (nothing ? '; nothing of it is shown' : showing) });
    } else if (r.stateCount === 0 && r.damagedCount === 0) {
      messages.push({ level: 'error', line: 0, text: 'the file is empty' });
    }
    if (r.damagedCount > NAMED_DAMAGE) {
      messages.push({
        level: 'error', line: 0,
        text: 'and ' + plural(r.damagedCount - NAMED_DAMAGE, 'more damaged block') + ', also skipped'
      });
    }
    if (r.damagedCount > 0) {
      messages.push({
        level: 'info', line: 0,
        text: 'skipped ' + plural(r.damagedCount, 'damaged block') + '; showing the ' + plural(r.whole, 'whole state')
      });
    }
    return messages;
  }

  // Where a snapshot parser stands in its file.
  function newPlace() {
    return {
      row: 0,          // lines read of the current block (0..100)
      blockStart: 1,   // line number of the current block's first line
      lineNumber: 0,   // lines seen so far
      // The program writes 101 lines a state, so the block closed by the
      // empty line L is state (L − drift) / 101, where drift is how far the
      // last whole state's closing line stood from its place (extra empty
      // lines).
      drift: 0,
    };
  }

  // The block whose closing empty line was the last line read is whole.
  function endBlock(at, store) {
    store.commit();
    at.drift = at.lineNumber - BLOCK_LINES * store.count;
    at.row = 0;
    at.blockStart = at.lineNumber + 1;
  }

  // Reads the common lines of buf from i, all of which end by buf[last]
  // (a line end): particle lines of six numbers separated by spaces and the
  // empty lines that close blocks, in one pass without slicing the buffer.
  // Returns where it stopped: past `last`, or at the start of a line for
  // onLine, which handles every other form (tabs, errors) and gives the
  // same values.
  function fastLines(at, store, buf, i, last) {
    let a = store.current;
    let k = store.offset + at.row * FIELDS;
    while (i <= last) {
      let c = buf[i];
      if (at.row === PARTICLES) {
        if (c !== 10) return i;
        at.lineNumber++;
        i++;
        endBlock(at, store);
        a = store.current;
        k = store.offset;
        continue;
      }
      const lineStart = i;
      let p = i;
      // Six numbers, each followed by one space, then the line end, as gas
      // writes them; any other line is left to onLine.
      for (let f = 0; f < FIELDS; f++) {
        // nan, inf, long mantissas and large exponents are left to onLine.
        const v = scanNumber(buf, p, last, true);
        if (v === undefined || buf[scanEnd] !== 32 || scanEnd - p > LONGEST_NUMBER) return lineStart;
        a[k + f] = v;
        p = scanEnd + 1;
      }
      if (buf[p] !== 10) return lineStart;
      at.lineNumber++;
      at.row++;
      k += FIELDS;
      i = p + 1;
    }
    return i;
  }

  // Parser for result.txt: blocks of 100 particle lines and one empty line.
  // A damaged block is skipped and reading goes on at the next block
  // boundary. options.onChunk: see createStateStore.
  function createSnapshotParser(options) {
    const store = createStateStore(options && options.onChunk);
    const at = newPlace();
    let skipping = false;     // in a damaged block, looking for its closing empty line
    let emptyRun = 0;         // empty lines seen where a block should begin
    let emptyRunLine = 0;     // the first of them
    const messages = [];
    const damagedList = [];
    let damagedCount = 0;
    let failed = false;
    let finished = null;
    // The start of a line split between chunks, held until its end arrives.
    let carry = new Uint8Array(256);
    let carryLength = 0;

    let cut = null;           // the file's last line, cut off inside: { line, words }
    function fatal(line, text) {
      failed = true;
      messages.push({ level: 'error', line, text });
    }

    function damaged(line, words) {
      damagedCount++;
      const entry = { line, text: words + '; skipped to the next block', state: store.count };
      if (damagedList.length < LISTED_DAMAGE) damagedList.push(entry);
      if (damagedCount <= NAMED_DAMAGE) messages.push({ level: 'error', line, text: entry.text });
    }

    // The block that holds line `line` is lost: say so and skip to its end
    // (endsBlock: the line itself ends it).
    function damage(line, words, endsBlock) {
      damaged(line, words);
      at.row = 0;
      skipping = !endsBlock;
      at.blockStart = line + 1;
      if (endsBlock) lost(line);
    }

    // The damaged stretch ends with the empty line `line`: the states it
    // held become holes, as many as the lines it spans make, so the next
    // block keeps its number.
    function lost(line) {
      const next = Math.round((line - at.drift) / BLOCK_LINES);
      while (store.count < next) store.hole();
    }


    // Reads the six numbers of a particle line, one that lineFault finds
    // nothing wrong with, into the current block.
    function readParticle(buf, start) {
      const a = store.current;
      const k = store.offset + at.row * FIELDS;
      let p = start;
      for (let f = 0; f < FIELDS; f++) {
        const q = buf.indexOf(32, p);
        a[k + f] = numberAt(buf, p, q);
        p = q + 1;
      }
      at.row++;
    }

    // A line that the fast path leaves: buf[start, end) without its line end;
    // ended: the line end follows (the file's cut last line has none).
    function onLine(buf, start, end, ended) {
      at.lineNumber++;
      if (end - start > MAX_LINE) {
        tooLong(at.lineNumber, buf, start);
        return;
      }
      const empty = start === end && ended;
      if (skipping) {
        if (empty) { skipping = false; at.blockStart = at.lineNumber + 1; lost(at.lineNumber); }
        return;
      }
      if (at.row === PARTICLES) {
        if (!empty) {
          damage(at.lineNumber, notEmptyWords(at.lineNumber, buf, start, end, store.count), false);
          return;
        }
        endBlock(at, store);
        return;
      }
      if (at.row === 0 && empty) {
        // Empty lines where a block should begin: passed over, and named as
        // gas-export names the first of them.
        if (emptyRun === 0) emptyRunLine = at.lineNumber;
        emptyRun++;
        at.blockStart = at.lineNumber + 1;
        return;
      }
      if (emptyRun > 0) {
        const first = emptyRunLine;
        emptyRun = 0;
        // No state is lost: the next block is read as usual.
        damaged(first, emptyLineWords(first));
        at.row = 0;
        at.blockStart = at.lineNumber;
      }
      const fault = lineFault(buf, start, end, ended);
      if (!fault) {
        readParticle(buf, start);
        return;
      }
      const words = faultWords(at.lineNumber, fault, at.row, store.count);
      if (fault.what === CUT) {
        // The file stops inside its last line: a run cut off, or still being written.
        cut = { line: at.lineNumber, words };
        return;
      }
      if (at.lineNumber === 1) {
        // A file whose very first line is not a particle's is no snapshot
        // with a damaged block but another file: nothing of it is shown.
        fatal(1, words + '; ' + notSnapshot(buf, start, end));
        return;
      }
      damage(at.lineNumber, words, empty);
    }

    // gas-export's words for the empty line `line` where a block should begin.
    function emptyLineWords(line) {
      return faultWords(line, lineFault(EMPTY, 0, 0, true), 0, store.count);
    }

    // What the file whose first line is buf[start, end) is, as far as it shows.
    function notSnapshot(buf, start, end) {
      const first = text(buf, start, Math.min(end, start + 64));
      if (/^\s*Enter number of steps/.test(first)) return 'this is a saved console report, not a snapshot file (result.txt)';
      if (end > start && buf[end - 1] === 13) {
        return 'the lines end in CRLF (\\r\\n), where gas ends them in LF (\\n): this is not a snapshot file as gas writes it';
      }
      return 'this is not a snapshot file (result.txt)';
    }

    function keep(buf, start, end) {
      const n = end - start;
      if (carryLength + n > carry.length) {
        const grownCarry = new Uint8Array(Math.max(carry.length * 2, carryLength + n));
        grownCarry.set(carry.subarray(0, carryLength));
        carry = grownCarry;
      }
      carry.set(buf.subarray(start, end), carryLength);
      carryLength += n;
    }

    // Line `line`, whose first LONGEST_LINE bytes or more buf holds from
    // start, is longer than any line of either file: a wrong file.
    function tooLong(line, buf, start) {
      const end = start + LONGEST_LINE;  // as gas-export sees it: no line end in sight
      const words = at.row === PARTICLES ? notEmptyWords(line, buf, start, end, store.count)
        : faultWords(line, lineFault(buf, start, end, false), at.row, store.count);
      fatal(line, words + '; the line is longer than ' + MAX_LINE + ' characters: this is not a snapshot file');
    }

    function pushBytes(buf) {
      const n = buf.length;
      let i = 0;
      if (carryLength > 0) {
        const nl = buf.indexOf(10);
        const take = nl < 0 ? n : nl;
        // One more than MAX_LINE leaves room for a "\r" before the line end.
        if (carryLength + take > MAX_LINE + 1) {
          keep(buf, 0, Math.min(take, LONGEST_LINE));
          tooLong(at.lineNumber + 1, carry, 0);
          return;
        }
        keep(buf, 0, take);
        if (nl < 0) return;
        onLine(carry, 0, carryLength, true);
        carryLength = 0;
        i = nl + 1;
      }
      // Whole lines end at or before the chunk's last line end; the fast loop
      // reads only those, so it never looks past a line end for digits.
      const last = buf.lastIndexOf(10);
      while (i <= last && !failed) {
        if (!skipping && emptyRun === 0) {
          i = fastLines(at, store, buf, i, last);
          if (i > last) break;
        }
        const nl = buf.indexOf(10, i);
        onLine(buf, i, nl, true);
        i = nl + 1;
      }
      if (i < n && !failed) {
        if (n - i > MAX_LINE + 1) { tooLong(at.lineNumber + 1, buf, i); return; }
        keep(buf, i, n);
      }
    }

    function push(chunk) {
      if (finished) throw new Error('push after finish');
      if (failed) return;
      pushBytes(typeof chunk === 'string' ? utf8(chunk) : chunk);
    }

    function finish() {
      if (finished) return finished;
      // The last line, without its line end: a cut, or damage.
      const tail = !failed && carryLength > 0;
      if (tail) onLine(carry, 0, carryLength, false);
      const stateCount = store.count;
      const trailing = !failed && emptyRun > 0 ? { line: emptyRunLine, words: emptyLineWords(emptyRunLine) } : null;
      messages.push(...endMessages({
        failed, skipping, cut, row: at.row, trailing, stateCount, whole: stateCount - store.holes.length, damagedCount,
        lastLine: at.lineNumber,
      }));
      finished = {
        stateCount,
        // The whole lines: a cut last line is not one.
        linesRead: at.lineNumber - (tail ? 1 : 0),
        maxSpeed: store.maxSpeed,
        messages,
        damaged: damagedList,
        damagedCount,
        holes: store.holes,
        isHole: store.isHole,
        // Empty lines after the last block, which are passed over.
        trailingEmptyLines: emptyRun,
        failed,
        state: store.state,
      };
      return finished;
    }

    return {
      push,
      finish,
      state: store.state,
      isHole: store.isHole,
      get holes() { return store.holes; },
      get failed() { return failed; },
      get stateCount() { return store.count; },
      get linesRead() { return at.lineNumber; },
      get maxSpeed() { return store.maxSpeed; },
      get damagedCount() { return damagedCount; },
      // What was found so far (damaged blocks), before the closing messages.
      get messages() { return messages; },
    };
  }

  // Feeds whole lines of a chunked text to onLine(line, lineNumber). A line
  // split between chunks is held back until its end arrives; "\r\n" works too.
  // onLine returns false to stop. A line longer than MAX_LINE is handed to
  // onLong(lineNumber) instead, which stops too.
  function createLineSplitter(onLine, onLong) {
    let carry = '';
    let lineNumber = 0;
    let stopped = false;
    function stop() {
      stopped = true;
      carry = '';
    }
    return {
      push(chunk) {
        if (stopped) return;
        const all = carry ? carry + chunk : chunk;
        let start = 0;
        let nl;
        while ((nl = all.indexOf('\n', start)) >= 0) {
          lineNumber++;
          if (nl - start > MAX_LINE) { onLong(lineNumber); stop(); return; }
          const end = nl > start && all.charCodeAt(nl - 1) === 13 ? nl - 1 : nl;
          if (onLine(all.substring(start, end), lineNumber) === false) { stop(); return; }
          start = nl + 1;
        }
        carry = start < all.length ? all.substring(start) : '';
        if (carry.length > MAX_LINE) { onLong(lineNumber + 1); stop(); }
      },
      // The text after the last line end ('' when the text ended in "\n").
      rest() { return stopped ? '' : carry; },
      get lineNumber() { return lineNumber; },
    };
  }

  // Parser for a saved console report: the prompt line, then per step a line
  // "F p" and a line " D", then the closing line. A wrong line stops it: the
  // steps have no numbers of their own, so after a lost line the following
  // steps could not be placed.
  const PROMPT = 'Enter number of steps';
  const CLOSING = 'Hello world!';

  function createReportParser() {
    let cap = 1024;
    let F = new Float64Array(cap);
    let P = new Float64Array(cap);
    let D = new Float64Array(cap);
    let steps = 0;
    let expectSecond = false;  // the "F p" line of step steps+1 has been read
    let pendingLine = 0;
    let closed = 0;            // line number of the closing line, once seen
    let emptyLine = 0;         // an empty line where a step should begin: fine at the end
    const messages = [];
    let failed = false;
    let finished = null;
    let decoder = null;

    function fail(lineNumber, message) {
      failed = true;
      messages.push({ level: 'error', line: lineNumber, text: 'report line ' + lineNumber + ': ' + message });
      return false;
    }

    function numbers(toks, lineNumber, what) {
      const out = [];
      for (const t of toks) {
        const v = parseNumber(t);
        if (v === null) {
          fail(lineNumber, quote(t) + ' is not a number (' + what + ')');
          return null;
        }
        out.push(v);
      }
      return out;
    }

    function grow() {
      cap *= 2;
      const f = new Float64Array(cap); f.set(F); F = f;
      const p = new Float64Array(cap); p.set(P); P = p;
      const d = new Float64Array(cap); d.set(D); D = d;
    }

    function onLine(line, lineNumber) {
      const trimmed = line.trim();
      if (closed) {
        if (trimmed === '') return true;
        return fail(lineNumber, 'unexpected text after the closing line (line ' + closed + '): ' + quote(line));
      }
      if (lineNumber === 1 && trimmed === PROMPT) return true;
      const step = steps + 1;
      if (!expectSecond) {
        if (trimmed === '') {
          if (!emptyLine) emptyLine = lineNumber;
          return true;
        }
        if (emptyLine) {
          return fail(emptyLine, 'expected "F p" (two numbers: measured and kinetic pressure) for step ' + step +
            ', found an empty line');
        }
        if (trimmed === CLOSING) { closed = lineNumber; return true; }
        const toks = tokens(line);
        if (toks.length !== 2) {
          return fail(lineNumber, 'expected "F p" (two numbers: measured and kinetic pressure) for step ' +
            step + ', found ' + toks.length + ' in ' + quote(line));
        }
        const fp = numbers(toks, lineNumber, 'pressure of step ' + step);
        if (!fp) return false;
        if (steps >= cap) grow();
        F[steps] = fp[0];
        P[steps] = fp[1];
        expectSecond = true;
        pendingLine = lineNumber;
        return true;
      }
      const dt = tokens(line);
      if (dt.length !== 1) {
        return fail(lineNumber, 'expected " D" (one number: the difference F - p) for step ' + step +
          ', found ' + (dt.length === 0 ? 'an empty line' : dt.length + ' in ' + quote(line)));
      }
      const d = numbers(dt, lineNumber, 'difference of step ' + step);
      if (!d) return false;
      D[steps] = d[0];
      steps++;
      expectSecond = false;
      return true;
    }

    const splitter = createLineSplitter(onLine, (lineNumber) =>
      fail(lineNumber, 'the line is longer than ' + MAX_LINE + ' characters: this is not a console report'));

    function push(chunk) {
      if (finished) throw new Error('push after finish');
      if (failed) return;
      if (typeof chunk !== 'string') {
        if (!decoder) decoder = new TextDecoder('utf-8');
        chunk = decoder.decode(chunk, { stream: true });
      }
      splitter.push(chunk);
    }

    function finish() {
      if (finished) return finished;
      if (decoder && !failed) splitter.push(decoder.decode());
      const tail = splitter.rest();
      if (!failed && tail) {
        // A last line without its line end still counts when it is whole.
        if (tail.trim() === CLOSING || tail.trim() === PROMPT || tail.trim() === '') {
          splitter.push('\n');
        } else {
          messages.push({
            level: 'warning', line: splitter.lineNumber + 1,
            text: 'the report ends in a cut-off line (line ' + (splitter.lineNumber + 1) + '); it is left out'
          });
        }
      }
      if (!failed) {
        if (expectSecond) {
          messages.push({
            level: 'warning', line: pendingLine,
            text: 'the report ends after the first line of step ' + (steps + 1) + ' (line ' + pendingLine +
              '); showing the ' + steps + ' whole steps'
          });
        } else if (!closed) {
          messages.push({
            level: 'info', line: 0,
            text: 'the report has no closing line "' + CLOSING + '": the run may still be going or was cut short; showing ' +
              plural(steps, 'step')
          });
        }
        if (steps === 0 && !expectSecond) {
          // A whole report of a run of 0 steps (echo 0 | gas) is a report all the same.
          messages.push(closed
            ? { level: 'info', line: 0, text: 'the report is of a run of 0 steps: it holds no step to plot' }
            : { level: 'error', line: 0, text: 'the report holds no step' });
        }
      } else {
        messages.push({ level: 'info', line: 0, text: 'showing the ' + plural(steps, 'step') + ' before the error' });
      }
      finished = current();
      return finished;
    }

    // The steps read so far, as finish() gives them, for a report still
    // being written.
    function current() {
      return {
        stepCount: steps,
        measured: F.subarray(0, steps),
        kinetic: P.subarray(0, steps),
        difference: D.subarray(0, steps),
        messages,
        failed
      };
    }

    return {
      push,
      finish,
      current,
      get failed() { return failed; },
      get stepCount() { return steps; },
      get linesRead() { return splitter.lineNumber; },
      // Whether the closing line has been read: the run has ended.
      get closed() { return closed > 0; }
    };
  }

  // Convenience for whole texts (tests, small files).
  function parseSnapshotText(t) {
    const p = createSnapshotParser();
    p.push(t);
    return p.finish();
  }
  function parseReportText(t) {
    const p = createReportParser();
    p.push(t);
    return p.finish();
  }

  root.GasParse = {
    PARTICLES,
    FIELDS,
    STATES_PER_CHUNK,
    parseNumber,
    fastNumber,
    numberAt,
    formatNumber,
    grouped,
    plural,
    createSnapshotParser,
    createReportParser,
    parseSnapshotText,
    parseReportText
  };
});
