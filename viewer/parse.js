// Parsers for the two files a run leaves: the snapshot file (result.txt) and a
// saved console report. Both take the text in chunks of any size, split
// anywhere, and keep every number in Float64Arrays. Nothing here touches the
// page, so the same file runs in the browser (as a classic script) and in node.
(function (root) {
  'use strict';

  var PARTICLES = 100;
  var FIELDS = 6; // x, y, z, Vi, Vj, Vk
  var STATE_SIZE = PARTICLES * FIELDS;
  var MASS = 0.01;
  var STATES_PER_CHUNK = 256; // 256 states = 1.2 MB of doubles per storage chunk

  // The program's number text plus the usual spellings around it: %g decimals
  // and exponents of any width, nan, inf, -inf.
  var NUMBER_RE = /^[+-]?(?:nan|inf(?:inity)?|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)$/i;

  // Returns the value of one number token, or null when it is not a number.
  function parseNumber(token) {
    if (!NUMBER_RE.test(token)) return null;
    var last = token.charCodeAt(token.length - 1);
    if ((last >= 48 && last <= 57) || last === 46) return Number(token);
    var lower = token.toLowerCase();
    if (lower.charAt(lower.length - 1) === 'n' && lower.indexOf('nan') >= 0) return NaN;
    return lower.charAt(0) === '-' ? -Infinity : Infinity;
  }

  // Splits a line into tokens separated by spaces or tabs.
  function tokens(line) {
    var out = [];
    var n = line.length;
    var i = 0;
    while (i < n) {
      var c = line.charCodeAt(i);
      if (c === 32 || c === 9) { i++; continue; }
      var start = i;
      while (i < n) {
        c = line.charCodeAt(i);
        if (c === 32 || c === 9) break;
        i++;
      }
      out.push(line.substring(start, i));
    }
    return out;
  }

  function quote(text) {
    var t = text.length > 40 ? text.substring(0, 40) + '…' : text;
    return '"' + t + '"';
  }

  // No line of either file comes near this; a longer one means a wrong file.
  var MAX_LINE = 4096;

  // Feeds whole lines of a chunked text to onLine(line, lineNumber). A line
  // split between chunks is held back until its end arrives; "\r\n" works too.
  // onLine returns false to stop. A line longer than MAX_LINE is handed to
  // onLong(lineNumber) instead, which stops too.
  function LineSplitter(onLine, onLong) {
    this.onLine = onLine;
    this.onLong = onLong;
    this.carry = '';
    this.lineNumber = 0;
    this.stopped = false;
  }
  LineSplitter.prototype.push = function (chunk) {
    if (this.stopped) return;
    var text = this.carry ? this.carry + chunk : chunk;
    var start = 0;
    var nl;
    while ((nl = text.indexOf('\n', start)) >= 0) {
      this.lineNumber++;
      if (nl - start > MAX_LINE) { this.onLong(this.lineNumber); this.stop(); return; }
      var end = nl > start && text.charCodeAt(nl - 1) === 13 ? nl - 1 : nl;
      if (this.onLine(text.substring(start, end), this.lineNumber) === false) { this.stop(); return; }
      start = nl + 1;
    }
    this.carry = start < text.length ? text.substring(start) : '';
    if (this.carry.length > MAX_LINE) { this.onLong(this.lineNumber + 1); this.stop(); }
  };
  LineSplitter.prototype.stop = function () {
    this.stopped = true;
    this.carry = '';
  };
  // Returns the text after the last line end ('' when the text ended in "\n").
  LineSplitter.prototype.rest = function () {
    return this.stopped ? '' : this.carry;
  };

  // Parser for result.txt: blocks of 100 particle lines and one empty line.
  // States are stored in fixed-size Float64Array chunks, so a long file grows
  // without ever copying what was already read.
  function createSnapshotParser() {
    var chunks = [];        // Float64Array(STATES_PER_CHUNK * STATE_SIZE) each
    var energy = new Float64Array(1024);
    var maxSpeed = 0;
    var stateCount = 0;     // whole states stored
    var row = 0;            // lines read of the current block (0..101)
    var blockStart = 1;     // line number of the current block's first line
    var messages = [];
    var failed = false;
    var finished = null;

    function slot(s) {
      var c = s / STATES_PER_CHUNK | 0;
      while (chunks.length <= c) chunks.push(new Float64Array(STATES_PER_CHUNK * STATE_SIZE));
      return { array: chunks[c], offset: (s - c * STATES_PER_CHUNK) * STATE_SIZE };
    }
    var current = slot(0);

    function fail(lineNumber, text) {
      failed = true;
      messages.push({ level: 'error', line: lineNumber, text: 'line ' + lineNumber + ': ' + text });
      return false;
    }

    function commitState() {
      var a = current.array;
      var o = current.offset;
      var e = 0;
      for (var p = 0; p < PARTICLES; p++) {
        var k = o + p * FIELDS;
        var v2 = a[k + 3] * a[k + 3] + a[k + 4] * a[k + 4] + a[k + 5] * a[k + 5];
        e += v2;
        if (v2 === v2 && v2 !== Infinity && Math.sqrt(v2) > maxSpeed) maxSpeed = Math.sqrt(v2);
      }
      if (stateCount >= energy.length) {
        var grown = new Float64Array(energy.length * 2);
        grown.set(energy);
        energy = grown;
      }
      energy[stateCount] = e * MASS / 2;
      stateCount++;
      current = slot(stateCount);
    }

    function onLine(line, lineNumber) {
      if (row === PARTICLES) {
        if (tokens(line).length !== 0) {
          return fail(lineNumber, 'expected the empty line that ends state ' + stateCount +
            ' (lines ' + blockStart + '–' + (lineNumber - 1) + '), found ' + quote(line));
        }
        commitState();
        row = 0;
        blockStart = lineNumber + 1;
        return true;
      }
      var toks = tokens(line);
      if (toks.length !== FIELDS) {
        if (lineNumber === 1 && /^\s*Enter number of steps/.test(line)) {
          return fail(lineNumber, 'this is a saved console report, not a snapshot file (result.txt)');
        }
        return fail(lineNumber, 'expected six numbers (x y z Vi Vj Vk) for particle ' + row +
          ' of state ' + stateCount + ', found ' +
          (toks.length === 0 ? 'an empty line' : toks.length + ' in ' + quote(line)));
      }
      var a = current.array;
      var k = current.offset + row * FIELDS;
      for (var f = 0; f < FIELDS; f++) {
        var v = parseNumber(toks[f]);
        if (v === null) {
          return fail(lineNumber, quote(toks[f]) + ' is not a number (field ' + (f + 1) +
            ' of particle ' + row + ', state ' + stateCount + ')');
        }
        a[k + f] = v;
      }
      row++;
      return true;
    }

    var splitter = new LineSplitter(onLine, function (lineNumber) {
      return fail(lineNumber, 'the line is longer than ' + MAX_LINE + ' characters: this is not a snapshot file');
    });

    function push(chunk) {
      if (finished) throw new Error('push after finish');
      if (!failed) splitter.push(chunk);
    }

    function finish() {
      if (finished) return finished;
      var tail = splitter.rest();
      if (!failed) {
        var lastLine = splitter.lineNumber + (tail ? 1 : 0);
        if (row === 0 && !tail) {
          if (stateCount === 0) messages.push({ level: 'error', line: 0, text: 'the file is empty: it holds no state' });
        } else {
          var have = row === PARTICLES
            ? 'all 100 particle lines but not its closing empty line'
            : row + ' of 100 particle lines' + (tail ? ' and a cut-off line' : '');
          messages.push({
            level: 'warning', line: lastLine,
            text: 'the file ends in an unfinished block: state ' + stateCount + ' (from line ' +
              blockStart + ' to the end, line ' + lastLine + ') has ' + have +
              '; showing the ' + stateCount + ' whole state' + (stateCount === 1 ? '' : 's')
          });
        }
      } else {
        messages.push({
          level: 'info', line: 0,
          text: 'showing the ' + stateCount + ' whole state' + (stateCount === 1 ? '' : 's') + ' before the error'
        });
      }
      var stored = chunks;
      finished = {
        stateCount: stateCount,
        linesRead: splitter.lineNumber,
        energy: energy.subarray(0, stateCount),
        maxSpeed: maxSpeed,
        messages: messages,
        failed: failed,
        // The 600 numbers of state s: particle p's x y z Vi Vj Vk at 6p..6p+5.
        state: function (s) {
          if (!(s >= 0 && s < stateCount)) throw new RangeError('no state ' + s);
          var c = s / STATES_PER_CHUNK | 0;
          var o = (s - c * STATES_PER_CHUNK) * STATE_SIZE;
          return stored[c].subarray(o, o + STATE_SIZE);
        }
      };
      return finished;
    }

    return {
      push: push,
      finish: finish,
      get failed() { return failed; },
      get stateCount() { return stateCount; },
      get linesRead() { return splitter.lineNumber; }
    };
  }

  // Parser for a saved console report: the prompt line, then per step a line
  // "F p" and a line " D", then the closing line.
  var PROMPT = 'Enter number of steps';
  var CLOSING = 'Hello world!';

  function createReportParser() {
    var cap = 1024;
    var F = new Float64Array(cap);
    var P = new Float64Array(cap);
    var D = new Float64Array(cap);
    var steps = 0;
    var expectSecond = false;  // the "F p" line of step steps+1 has been read
    var pendingLine = 0;
    var closed = 0;            // line number of the closing line, once seen
    var messages = [];
    var failed = false;
    var finished = null;

    function fail(lineNumber, text) {
      failed = true;
      messages.push({ level: 'error', line: lineNumber, text: 'report line ' + lineNumber + ': ' + text });
      return false;
    }

    function numbers(toks, lineNumber, what) {
      var out = [];
      for (var i = 0; i < toks.length; i++) {
        var v = parseNumber(toks[i]);
        if (v === null) {
          fail(lineNumber, quote(toks[i]) + ' is not a number (' + what + ')');
          return null;
        }
        out.push(v);
      }
      return out;
    }

    function grow() {
      cap *= 2;
      var f = new Float64Array(cap); f.set(F); F = f;
      var p = new Float64Array(cap); p.set(P); P = p;
      var d = new Float64Array(cap); d.set(D); D = d;
    }

    function onLine(line, lineNumber) {
      var trimmed = line.trim();
      if (closed) {
        if (trimmed === '') return true;
        return fail(lineNumber, 'unexpected text after the closing line (line ' + closed + '): ' + quote(line));
      }
      if (lineNumber === 1 && trimmed === PROMPT) return true;
      var step = steps + 1;
      if (!expectSecond) {
        if (trimmed === CLOSING) { closed = lineNumber; return true; }
        var toks = tokens(line);
        if (toks.length !== 2) {
          return fail(lineNumber, 'expected "F p" (two numbers: measured and kinetic pressure) for step ' +
            step + ', found ' + (toks.length === 0 ? 'an empty line' : toks.length + ' in ' + quote(line)));
        }
        var fp = numbers(toks, lineNumber, 'pressure of step ' + step);
        if (!fp) return false;
        if (steps >= cap) grow();
        F[steps] = fp[0];
        P[steps] = fp[1];
        expectSecond = true;
        pendingLine = lineNumber;
        return true;
      }
      var dt = tokens(line);
      if (dt.length !== 1) {
        return fail(lineNumber, 'expected " D" (one number: the difference F - p) for step ' + step +
          ', found ' + (dt.length === 0 ? 'an empty line' : dt.length + ' in ' + quote(line)));
      }
      var d = numbers(dt, lineNumber, 'difference of step ' + step);
      if (!d) return false;
      D[steps] = d[0];
      steps++;
      expectSecond = false;
      return true;
    }

    var splitter = new LineSplitter(onLine, function (lineNumber) {
      return fail(lineNumber, 'the line is longer than ' + MAX_LINE + ' characters: this is not a console report');
    });

    function push(chunk) {
      if (finished) throw new Error('push after finish');
      if (!failed) splitter.push(chunk);
    }

    function finish() {
      if (finished) return finished;
      var tail = splitter.rest();
      if (!failed && tail) {
        // A last line without its line end still counts when it is whole.
        if (tail.trim() === CLOSING || tail.trim() === PROMPT) {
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
              steps + ' step' + (steps === 1 ? '' : 's')
          });
        }
        if (steps === 0 && !expectSecond) {
          messages.push({ level: 'error', line: 0, text: 'the report holds no step' });
        }
      } else {
        messages.push({ level: 'info', line: 0, text: 'showing the ' + steps + ' step' + (steps === 1 ? '' : 's') + ' before the error' });
      }
      finished = {
        stepCount: steps,
        measured: F.subarray(0, steps),
        kinetic: P.subarray(0, steps),
        difference: D.subarray(0, steps),
        messages: messages,
        failed: failed
      };
      return finished;
    }

    return {
      push: push,
      finish: finish,
      get failed() { return failed; },
      get linesRead() { return splitter.lineNumber; }
    };
  }

  // Convenience for whole texts (tests, small files).
  function parseSnapshotText(text) {
    var p = createSnapshotParser();
    p.push(text);
    return p.finish();
  }
  function parseReportText(text) {
    var p = createReportParser();
    p.push(text);
    return p.finish();
  }

  root.GasParse = {
    PARTICLES: PARTICLES,
    FIELDS: FIELDS,
    MASS: MASS,
    parseNumber: parseNumber,
    createSnapshotParser: createSnapshotParser,
    createReportParser: createReportParser,
    parseSnapshotText: parseSnapshotText,
    parseReportText: parseReportText
  };
})(typeof window !== 'undefined' ? window : globalThis);
