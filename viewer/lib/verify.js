// The check of a snapshot file, as gas-verify does it (docs/gas-verify.1): the
// draws read back from the first state's numbers, the clock second whose
// generator draws them, the run made again from that second by the engine,
// and the file compared with it byte for byte, with the same verdicts in the
// same words. Nothing here touches the page: the page runs the search in
// workers (scanRange) and the comparison in one more (check), and the node
// tests call both directly. Needs GasParse (the number text). The code
// installs itself through `install`, whose text GasVerify also keeps
// (GasVerify.source), so that a worker can be built from it.
(function (install) {
  'use strict';
  const root = typeof window !== 'undefined' ? window : globalThis;
  install(root);
  root.GasVerify.source = '(' + install.toString() + ')(self);\n';
})(function (root) {
  'use strict';

  const FIELDS = ['x', 'y', 'z', 'Vi', 'Vj', 'Vk'];
  const PARTICLES = 100;
  const BLOCK_LINES = 101;
  const DRAWS = 600;
  const FEWEST_NUMBERS = 8;         // fewer cannot tell one run from another
  const FIRST_BLOCK_BYTES = 65536;  // far more than a first block's text
  const SHOWN_TEXT = 100;           // the longest text quoted in a verdict
  const KEPT_LINE = 4096;           // a line's bytes kept for the comparison
  const MAX_RANGES = 1000;
  const DAY = 86400;
  const YEAR = 366 * DAY;
  const CLOSING = 'Hello world!';
  // The x of particles 0, 9 and 18: a seed that draws any one is checked
  // against the whole block.
  const ANCHOR_OUTPUTS = [0, 54, 108];
  const STATUS = { reproduces: 0, differs: 1, cutShort: 2, notThisProgram: 3, tooLittle: 4 };

  // ---- the draws and their texts

  // The value of draw r (0..32767) as field f, as the program maps it.
  function drawValue(f, r) {
    const u = r / 32767;
    if (f === 0) return u * 99 + 1;
    if (f < 3) return u * 9 + 1;
    return u * 20 - 10;
  }
  const kindOf = (f) => (f === 0 ? 0 : f < 3 ? 1 : 2);
  let tables = null;
  function table(kind) {
    if (!tables) {
      tables = [0, 1, 3].map((f) => {
        const m = new Map();
        for (let r = 0; r < 32768; r++) m.set(root.GasParse.formatNumber(drawValue(f, r)), r);
        return m;
      });
    }
    return tables[kind];
  }
  // A decimal number as std::from_chars reads one: no leading '+'.
  const DECIMAL = /^-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

  // What a first-block number is as field f: { kind: 'draw' | 'other' | 'none', r }.
  function readDraw(f, text) {
    const t = table(kindOf(f));
    const r = t.get(text);
    if (r !== undefined) return { kind: 'draw', r };
    if (!DECIMAL.test(text)) return { kind: 'none', r: -1 };
    const other = t.get(root.GasParse.formatNumber(Number(text)));
    return other !== undefined ? { kind: 'other', r: other } : { kind: 'none', r: -1 };
  }

  function latin1(bytes, start, end) {
    let s = '';
    for (let i = start; i < end; i += 8192) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(end, i + 8192)));
    }
    return s;
  }

  // The draws of the first block from the file's first bytes.
  function firstBlock(bytes) {
    const n = Math.min(bytes.length, FIRST_BLOCK_BYTES);
    const b = { draws: new Int32Array(DRAWS).fill(-1), known: 0, numbers: 0, exact: 0, other: 0,
      firstOther: null, firstBad: null, empty: bytes.length === 0 };
    const lines = latin1(bytes, 0, n).split('\n');
    for (let particle = 0; particle < PARTICLES && particle < lines.length; particle++) {
      let line = lines[particle];
      if (particle === lines.length - 1 && line === '') break;
      if (line.endsWith('\r')) line = line.slice(0, -1);
      if (line === '') break;
      const words = line.split(/[ \t]+/).filter((w) => w !== '');
      words.forEach((word, field) => {
        b.numbers++;
        if (field >= FIELDS.length) {
          if (!b.firstBad) b.firstBad = { particle, field, text: word };
          return;
        }
        const reading = readDraw(field, word);
        if (reading.kind === 'none') {
          if (!b.firstBad) b.firstBad = { particle, field, text: word };
          return;
        }
        b.draws[particle * FIELDS.length + field] = reading.r;
        b.known++;
        if (reading.kind === 'draw') {
          b.exact++;
        } else {
          b.other++;
          if (!b.firstOther) b.firstOther = { particle, field, text: word, r: reading.r };
        }
      });
    }
    return b;
  }

  function chooseAnchors(draws) {
    const chosen = [];
    for (const want of ANCHOR_OUTPUTS) {
      for (let k = want; k < 227; k++) {
        if (draws[k] >= 0 && !chosen.includes(k)) { chosen.push(k); break; }
      }
    }
    for (let k = 0; k < 227 && chosen.length < 3; k++) {
      if (draws[k] >= 0 && !chosen.includes(k)) chosen.push(k);
    }
    chosen.sort((x, y) => x - y);
    return chosen.map((k) => ({ output: k, draw: draws[k] }));
  }

  // ---- the generator: std::mt19937, and the shortcut to its early outputs

  function temper(y) {
    y ^= y >>> 11;
    y ^= (y << 7) & 0x9d2c5680;
    y ^= (y << 15) & 0xefc60000;
    y ^= y >>> 18;
    return y >>> 0;
  }
  function twist(word, next, far) {
    const y = (word & 0x80000000) | (next & 0x7fffffff);
    return (far ^ (y >>> 1) ^ ((y & 1) ? 0x9908b0df : 0)) >>> 0;
  }

  // The first n outputs of std::mt19937 seeded with seed, the whole generator.
  function outputs(seed, n) {
    const mt = new Uint32Array(624);
    mt[0] = seed;
    for (let i = 1; i < 624; i++) {
      const p = mt[i - 1];
      mt[i] = (Math.imul(1812433253, p ^ (p >>> 30)) + i) >>> 0;
    }
    for (let i = 0; i < 624; i++) mt[i] = twist(mt[i], mt[(i + 1) % 624], mt[(i + 397) % 624]);
    const out = new Uint32Array(n);
    for (let i = 0; i < n; i++) out[i] = temper(mt[i]);
    return out;
  }

  // Output k < 227 of the generator seeded with seed: only the seeded words
  // up to k + 397 and one twist.
  function shortcut(seed, k) {
    let w = seed >>> 0, word = w, next = w;
    for (let i = 1; i <= k + 397; i++) {
      w = (Math.imul(1812433253, w ^ (w >>> 30)) + i) >>> 0;
      if (i === k) word = w;
      if (i === k + 1) next = w;
    }
    return temper(twist(word, next, w));
  }

  function agreement(draws, seed) {
    const out = outputs(seed, DRAWS);
    let agree = 0;
    for (let i = 0; i < DRAWS; i++) if (draws[i] >= 0 && draws[i] === out[i] >>> 17) agree++;
    return agree;
  }
  const accepts = (known, agree) => agree >= 3 && 2 * agree > known;

  // The seeds of count from first on (modulo 2^32) that draw an anchor. Eight
  // seeds go through the seeding recurrence side by side, each word of each
  // depending on the one before, from capture point to capture point (the
  // words the anchors read), as gas-verify's kernels do with vectors.
  function scan(first, count, anchors) {
    const found = [];
    const at = [];
    for (const a of anchors) {
      for (const i of [a.output, a.output + 1, a.output + 397]) if (!at.includes(i)) at.push(i);
    }
    at.sort((x, y) => x - y);
    const word = anchors.map((a) => at.indexOf(a.output) * 8);
    const next = anchors.map((a) => at.indexOf(a.output + 1) * 8);
    const far = anchors.map((a) => at.indexOf(a.output + 397) * 8);
    const draw = anchors.map((a) => a.draw);
    const saved = new Int32Array(at.length * 8);
    const M = 1812433253;
    for (let base = 0; base < count; base += 8) {
      const s0 = (first + base) | 0;
      let w0 = s0, w1 = (s0 + 1) | 0, w2 = (s0 + 2) | 0, w3 = (s0 + 3) | 0;
      let w4 = (s0 + 4) | 0, w5 = (s0 + 5) | 0, w6 = (s0 + 6) | 0, w7 = (s0 + 7) | 0;
      let i = 1;
      for (let c = 0; c < at.length; c++) {
        for (const to = at[c]; i <= to; i++) {
          w0 = (Math.imul(M, w0 ^ (w0 >>> 30)) + i) | 0;
          w1 = (Math.imul(M, w1 ^ (w1 >>> 30)) + i) | 0;
          w2 = (Math.imul(M, w2 ^ (w2 >>> 30)) + i) | 0;
          w3 = (Math.imul(M, w3 ^ (w3 >>> 30)) + i) | 0;
          w4 = (Math.imul(M, w4 ^ (w4 >>> 30)) + i) | 0;
          w5 = (Math.imul(M, w5 ^ (w5 >>> 30)) + i) | 0;
          w6 = (Math.imul(M, w6 ^ (w6 >>> 30)) + i) | 0;
          w7 = (Math.imul(M, w7 ^ (w7 >>> 30)) + i) | 0;
        }
        const o = c * 8;
        saved[o] = w0; saved[o + 1] = w1; saved[o + 2] = w2; saved[o + 3] = w3;
        saved[o + 4] = w4; saved[o + 5] = w5; saved[o + 6] = w6; saved[o + 7] = w7;
      }
      for (let l = 0; l < 8 && base + l < count; l++) {
        for (let a = 0; a < anchors.length; a++) {
          if (temper(twist(saved[word[a] + l], saved[next[a] + l], saved[far[a] + l])) >>> 17 === draw[a]) {
            found.push((first + base + l) >>> 0);
            break;
          }
        }
      }
    }
    return found;
  }

  // The same scan in WebAssembly with 128-bit vectors: eight chains of four
  // seeds, the seeding recurrence from capture point to capture point, then
  // for each anchor the twist, the temper and the compare, all four lanes at
  // once. The module is assembled here, instruction by instruction, from the
  // opcodes of the WebAssembly SIMD proposal; memory holds the plan (bytes
  // 0..127), the captured words (from 256) and the seeds found (from 2048).
  const CHAINS = 8, PLAN_CAPS = 0, PLAN_ANCHORS = 64, SAVED = 256, FOUND = 2048, WASM_PIECE = 8192;
  function assembleScan() {
    const leb = (n) => { const o = []; do { let b = n & 0x7f; n >>>= 7; if (n) b |= 0x80; o.push(b); } while (n); return o; };
    const sleb = (n) => {
      const o = [];
      for (;;) {
        const b = n & 0x7f;
        n >>= 7;
        if ((n === 0 && !(b & 0x40)) || (n === -1 && (b & 0x40))) { o.push(b); return o; }
        o.push(b | 0x80);
      }
    };
    const code = [];
    const labels = [];
    const emit = (...bytes) => { for (const b of bytes) code.push(b); };
    const simd = (op, ...rest) => emit(0xfd, ...leb(op), ...rest);
    const get = (l) => emit(0x20, l), set = (l) => emit(0x21, l), i32 = (n) => emit(0x41, ...sleb(n | 0));
    const splat = (n) => { simd(0x0c); for (let j = 0; j < 4; j++) emit(n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff); };
    const lanes = () => { simd(0x0c); for (let j = 0; j < 4; j++) emit(j, 0, 0, 0); };
    const open = (op, name) => { emit(op, 0x40); labels.push(name); };
    const close = () => { emit(0x0b); labels.pop(); };
    const depth = (name) => labels.length - 1 - labels.lastIndexOf(name);
    const brIf = (name) => emit(0x0d, depth(name)), br = (name) => emit(0x0c, depth(name));
    const load32 = (offset) => emit(0x28, 2, ...leb(offset)), store32 = (offset) => emit(0x36, 2, ...leb(offset));
    const loadV = (offset) => simd(0x00, 4, ...leb(offset)), storeV = (offset) => simd(0x0b, 4, ...leb(offset));
    const AND = 0x4e, OR = 0x50, XOR = 0x51, SHL = 0xab, SHR = 0xad, ADD = 0xae, MUL = 0xb5, EQ = 0x37, NEG = 0xa1;
    const SPLAT = 0x11, ANY = 0x53, LANE = 0x1b;
    // Locals: 0 first, 1 count; i32 2 base, 3 i, 4 c, 5 to, 6 n, 7 a, 8 p; v128 9.. the chains, then hit, y, v.
    const FIRST = 0, COUNT = 1, BASE = 2, I = 3, C = 4, TO = 5, N = 6, A = 7, P = 8, W = 9;
    const HIT = W + CHAINS, Y = HIT + 1, V = HIT + 2;

    i32(0); set(N);
    i32(0); set(BASE);
    open(0x02, 'done'); open(0x03, 'group');
    get(BASE); get(COUNT); emit(0x4f); brIf('done');
    for (let k = 0; k < CHAINS; k++) { get(FIRST); get(BASE); emit(0x6a); i32(4 * k); emit(0x6a); simd(SPLAT); lanes(); simd(ADD); set(W + k); }
    i32(1); set(I);
    i32(0); set(C);
    open(0x02, 'capsDone'); open(0x03, 'caps');
    get(C); i32(0); load32(PLAN_CAPS); emit(0x4f); brIf('capsDone');
    get(C); i32(2); emit(0x74); load32(PLAN_CAPS + 4); set(TO);
    open(0x02, 'segDone'); open(0x03, 'seg');
    get(I); get(TO); emit(0x4b); brIf('segDone');
    for (let k = 0; k < CHAINS; k++) {
      get(W + k); get(W + k); i32(30); simd(SHR); simd(XOR); splat(1812433253); simd(MUL); get(I); simd(SPLAT); simd(ADD); set(W + k);
    }
    get(I); i32(1); emit(0x6a); set(I);
    br('seg'); close(); close();
    for (let k = 0; k < CHAINS; k++) { get(C); i32(7); emit(0x74); get(W + k); storeV(SAVED + 16 * k); }
    get(C); i32(1); emit(0x6a); set(C);
    br('caps'); close(); close();
    for (let k = 0; k < CHAINS; k++) {
      splat(0); set(HIT);
      i32(0); set(A);
      open(0x02, 'anchorsDone'); open(0x03, 'anchors');
      get(A); i32(0); load32(PLAN_ANCHORS); emit(0x4f); brIf('anchorsDone');
      get(A); i32(4); emit(0x74); set(P);
      get(P); load32(PLAN_ANCHORS + 4); loadV(SAVED + 16 * k); splat(0x80000000); simd(AND);
      get(P); load32(PLAN_ANCHORS + 8); loadV(SAVED + 16 * k); splat(0x7fffffff); simd(AND);
      simd(OR); set(Y);
      get(P); load32(PLAN_ANCHORS + 12); loadV(SAVED + 16 * k);
      get(Y); i32(1); simd(SHR); simd(XOR);
      get(Y); splat(1); simd(AND); simd(NEG); splat(0x9908b0df); simd(AND); simd(XOR); set(V);
      get(V); get(V); i32(11); simd(SHR); simd(XOR); set(V);
      get(V); get(V); i32(7); simd(SHL); splat(0x9d2c5680); simd(AND); simd(XOR); set(V);
      get(V); get(V); i32(15); simd(SHL); splat(0xefc60000); simd(AND); simd(XOR); set(V);
      get(V); get(V); i32(18); simd(SHR); simd(XOR); set(V);
      get(HIT); get(V); i32(17); simd(SHR); get(P); load32(PLAN_ANCHORS + 16); simd(SPLAT); simd(EQ); simd(OR); set(HIT);
      get(A); i32(1); emit(0x6a); set(A);
      br('anchors'); close(); close();
      get(HIT); simd(ANY); open(0x04, 'any');
      for (let j = 0; j < 4; j++) {
        get(HIT); simd(LANE, j); open(0x04, 'lane');
        get(BASE); i32(4 * k + j); emit(0x6a); get(COUNT); emit(0x49); open(0x04, 'inside');
        get(N); i32(2); emit(0x74); get(FIRST); get(BASE); emit(0x6a); i32(4 * k + j); emit(0x6a); store32(FOUND);
        get(N); i32(1); emit(0x6a); set(N);
        close(); close();
      }
      close();
    }
    get(BASE); i32(4 * CHAINS); emit(0x6a); set(BASE);
    br('group'); close(); close();
    get(N);

    const body = [2, 7, 0x7f, CHAINS + 3, 0x7b, ...code, 0x0b];
    const section = (id, bytes) => [id, ...leb(bytes.length), ...bytes];
    const name = (t) => [t.length, ...Array.from(t, (ch) => ch.charCodeAt(0))];
    const bytes = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 1, 0, 0, 0,
      ...section(1, [1, 0x60, 2, 0x7f, 0x7f, 1, 0x7f]),
      ...section(3, [1, 0]),
      ...section(5, [1, 0, 1]),
      ...section(7, [2, ...name('scan'), 0, 0, ...name('memory'), 2, 0]),
      ...section(10, [1, ...leb(body.length), ...body])]);
    const exports = new WebAssembly.Instance(new WebAssembly.Module(bytes)).exports;
    return { scan: exports.scan, memory: exports.memory };
  }

  let vectorScan;  // the module's scan, null where WebAssembly has no vectors
  function scanVector(first, count, anchors) {
    if (vectorScan === undefined) {
      try { vectorScan = assembleScan(); } catch (err) { vectorScan = null; }
    }
    if (!vectorScan) return null;
    const at = [];
    for (const a of anchors) {
      for (const i of [a.output, a.output + 1, a.output + 397]) if (!at.includes(i)) at.push(i);
    }
    at.sort((x, y) => x - y);
    const words = new Int32Array(vectorScan.memory.buffer);
    words[PLAN_CAPS / 4] = at.length;
    at.forEach((i, c) => { words[PLAN_CAPS / 4 + 1 + c] = i; });
    words[PLAN_ANCHORS / 4] = anchors.length;
    anchors.forEach((a, j) => {
      const o = PLAN_ANCHORS / 4 + 1 + 4 * j;
      words[o] = at.indexOf(a.output) * 16 * CHAINS;
      words[o + 1] = at.indexOf(a.output + 1) * 16 * CHAINS;
      words[o + 2] = at.indexOf(a.output + 397) * 16 * CHAINS;
      words[o + 3] = a.draw;
    });
    const found = [];
    const seeds = new Uint32Array(vectorScan.memory.buffer, FOUND, WASM_PIECE);
    for (let done = 0; done < count; done += WASM_PIECE) {
      const n = vectorScan.scan((first + done) | 0, Math.min(WASM_PIECE, count - done));
      for (let j = 0; j < n; j++) found.push(seeds[j]);
    }
    return found;
  }

  // Scans a range and returns { found, seed, agreement } for the best seed
  // that the block accepts; onProgress(done) now and then.
  function scanRange(draws, known, anchors, first, count, near, onProgress) {
    let best = { found: false, seed: 0, agreement: 0 };
    const piece = 65536;
    for (let done = 0; done < count; done += piece) {
      const n = Math.min(piece, count - done);
      const seeds = scanVector((first + done) >>> 0, n, anchors) || scan((first + done) >>> 0, n, anchors);
      for (const seed of seeds) {
        const agree = agreement(draws, seed);
        if (!accepts(known, agree)) continue;
        const closer = Math.abs(nearestSecond(seed, near) - near) < Math.abs(nearestSecond(best.seed, near) - near);
        if (!best.found || agree > best.agreement || (agree === best.agreement && closer)) {
          best = { found: true, seed, agreement: agree };
        }
      }
      if (best.found) return best;
      if (onProgress) onProgress(done + n);
    }
    return best;
  }

  // The windows of the search, in order: [first seed, count] each.
  function windows(mtime) {
    return [
      [((mtime - DAY) % 4294967296 + 4294967296) % 4294967296, 2 * DAY + 1],
      [((mtime - YEAR) % 4294967296 + 4294967296) % 4294967296, 2 * YEAR + 1],
      [0, 4294967296],
    ];
  }

  // The clock second with the low 32 bits seed nearest to near.
  function nearestSecond(seed, near) {
    const low = ((near % 4294967296) + 4294967296) % 4294967296;
    const up = (seed - low + 4294967296) % 4294967296;
    return up < 2147483648 ? near + up : near - (4294967296 - up);
  }

  // ---- the comparison, streamed: the file's bytes through read(offset, n)

  class FileStream {
    constructor(read, size) {
      this.readAt = read;
      this.size = size;
      this.buf = new Uint8Array(0);
      this.begin = 0;
      this.fileAt = 0;   // file offset of buf[0]
      this.offset = 0;   // bytes taken
      this.lines = 0;
      this.ahead = [];  // lines read or given back, not taken yet
    }
    want(n) {
      if (this.buf.length - this.begin < n && this.fileAt + this.buf.length < this.size) {
        const rest = this.buf.subarray(this.begin);
        const more = this.readAt(this.fileAt + this.buf.length, Math.max(n, 1 << 20));
        const b = new Uint8Array(rest.length + more.length);
        b.set(rest);
        b.set(more, rest.length);
        this.fileAt += this.begin;
        this.buf = b;
        this.begin = 0;
      }
      return this.buf.length - this.begin;
    }
    skip(n, lines = 0) {
      this.begin += n;
      this.offset += n;
      this.lines += lines;
    }
    readLine() {
      const line = { text: '', length: 0, ended: false, offset: this.offset, number: 0 };
      for (;;) {
        if (this.want(1) === 0) break;
        const stop = this.buf.indexOf(10, this.begin);
        const end = stop < 0 ? this.buf.length : stop;
        const take = end - this.begin;
        const keep = Math.min(take, KEPT_LINE - line.text.length);
        line.text += latin1(this.buf, this.begin, this.begin + keep);
        line.length += take;
        this.skip(take);
        if (stop >= 0) { this.skip(1); line.ended = true; break; }
      }
      if (line.length === 0 && !line.ended) return null;
      line.number = ++this.lines;
      return line;
    }
    nextLine() {
      return this.ahead.length > 0 ? this.ahead.shift() : this.readLine();
    }
    peekLine() {
      if (this.ahead.length === 0) {
        const line = this.readLine();
        if (!line) return null;
        this.ahead.push(line);
      }
      return this.ahead[0];
    }
    giveBack(line) { this.ahead.unshift(line); }
  }

  const body = (line) => (line.ended && line.text.endsWith('\r') ? line.text.slice(0, -1) : line.text);

  function piece(line, f) {
    for (let i = 0; i < f && i < 6; i++) {
      const space = line.indexOf(' ');
      if (space < 0) return '';
      line = line.slice(space + 1);
    }
    if (f >= 6) return line;
    const space = line.indexOf(' ');
    return space < 0 ? line : line.slice(0, space);
  }

  class SnapshotCheck {
    constructor(file) {
      Object.assign(this, { file, byLines: false, states: 0, exact: 0, exactEnd: 0, endedInside: false,
        endState: 0, endLine: 0, endPartial: '', first: null, differing: 0, ranges: [], crlf: 0 });
    }
    wantsMore() {
      if (this.endedInside) return false;
      if (this.byLines) return this.file.peekLine() !== null;
      return this.file.want(1) > 0;
    }
    block(bytes) {
      if (!this.wantsMore()) return;
      const state = this.states++;
      if (!this.byLines) {
        const have = this.file.want(bytes.length);
        const n = Math.min(have, bytes.length);
        const f = this.file.buf, at = this.file.begin;
        let i = 0;
        while (i < n && f[at + i] === bytes[i]) i++;
        if (i === n) {
          if (n === bytes.length) {
            this.file.skip(n, BLOCK_LINES);
            this.exact++;
            this.exactEnd = this.file.offset;
            return;
          }
          const present = latin1(bytes, 0, n);
          const last = present.lastIndexOf('\n');
          this.file.skip(n);
          this.endState = state;
          this.endInside(present.split('\n').length - 1, last < 0 ? present : present.slice(last + 1));
          return;
        }
        this.byLines = true;
      }
      this.endState = state;
      this.compareLines(latin1(bytes, 0, bytes.length));
    }
    same(line, run) {
      if (!line.ended || line.length !== line.text.length) return false;
      if (line.text === run) return true;
      if (body(line) === run && line.text.length === run.length + 1) { this.crlf++; return true; }
      return false;
    }
    endInside(line, partial) {
      this.endedInside = true;
      this.endLine = line;
      this.endPartial = partial;
    }
    mark(state) {
      if (this.differing > 0 && this.ranges[this.ranges.length - 1][1] >= state) return;
      this.differing++;
      const last = this.ranges[this.ranges.length - 1];
      if (last && last[1] + 1 === state) last[1] = state;
      else if (this.ranges.length < MAX_RANGES) this.ranges.push([state, state]);
      else last[1] = Math.max(last[1], state);
    }
    compareLines(block) {
      const state = this.endState;
      const run = block.split('\n');
      run.pop();
      const note = (kind, index, line) => {
        const firstOne = this.differing === 0;
        this.mark(state);
        if (!firstOne) return;
        const mine = run[index], theirs = body(line);
        const d = { kind, state, line: index, field: 0, run: mine, file: theirs, whole: line.text,
          fileLine: line.number, fileOffset: line.offset };
        this.first = d;
        if (kind !== 'changed') return;
        let common = 0;
        while (common < mine.length && common < theirs.length && mine[common] === theirs[common]) common++;
        d.fileOffset = line.offset + common;
        d.field = mine.slice(0, common).split(' ').length - 1;
        d.run = piece(mine, d.field);
        d.file = piece(theirs, d.field);
        if (index === run.length - 1 || d.run === d.file) {
          d.field = 6;
          d.run = mine.slice(common);
          d.file = theirs.slice(common);
        }
      };
      let index = 0;
      while (index < run.length) {
        const mine = run[index];
        const line = this.file.nextLine();
        if (!line) { this.endInside(index, ''); return; }
        if (this.same(line, mine)) { index++; continue; }
        if (!line.ended && line.length === line.text.length && mine.startsWith(line.text)) {
          this.endInside(index, line.text);
          return;
        }
        const next = this.file.peekLine();
        if (next && this.same(next, mine)) {
          note('inserted', index, line);
          this.file.nextLine();
          index++;
          continue;
        }
        if (index + 1 < run.length && this.same(line, run[index + 1])) {
          note('missing', index, line);
          index += 2;
          continue;
        }
        if (index === run.length - 1) {
          // A line where the empty line that ends the state belongs: the empty
          // line is taken for missing, and the line begins the next state.
          note('missing', index, line);
          this.file.giveBack(line);
          index++;
          continue;
        }
        note('changed', index, line);
        index++;
      }
    }
  }

  class ReportCheck {
    constructor(file) {
      Object.assign(this, { file, pending: '', settled: false, closed: false, closedAfter: 0, closingLine: 0,
        outcome: 'same', line: 0, runText: '', reportText: '' });
    }
    text(s) {
      this.pending += s;
      let start = 0;
      for (;;) {
        const stop = this.pending.indexOf('\n', start);
        if (stop < 0) break;
        this.compareLine(this.pending.slice(start, stop));
        start = stop + 1;
      }
      this.pending = this.pending.slice(start);
    }
    differ(line, run, report) {
      Object.assign(this, { settled: true, outcome: 'differs', line, runText: run, reportText: report });
    }
    compareLine(run) {
      if (this.settled) return;
      const line = this.file.nextLine();
      if (!line) { Object.assign(this, { settled: true, outcome: 'cutShort', line: this.file.lines }); return; }
      if (line.ended && line.length === line.text.length && line.text === run) return;
      if (!line.ended && line.length === line.text.length && run.startsWith(line.text)) {
        Object.assign(this, { settled: true, outcome: 'cutShort', line: line.number });
        return;
      }
      this.differ(line.number, run, line.text);
    }
    boundary(steps) {
      if (this.settled) return;
      const next = this.file.peekLine();
      if (!next || next.text !== CLOSING || next.length !== CLOSING.length) return;
      const closing = this.file.nextLine();
      Object.assign(this, { settled: true, closed: true, closedAfter: steps, line: closing.number });
      const extra = this.file.nextLine();
      if (extra) this.differ(extra.number, '', extra.text);
    }
    wantsMore() { return !this.settled && this.file.peekLine() !== null; }
    finish(steps) {
      if (this.outcome === 'differs') return;
      if (this.closed) {
        if (this.closedAfter !== steps) this.differ(this.line, '', CLOSING);
        return;
      }
      if (!this.settled) Object.assign(this, { settled: true, outcome: 'cutShort', line: this.file.lines });
    }
  }

  // ---- the verdicts, in gas-verify's words

  const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

  function quoted(s) {
    let out = '"';
    const n = Math.min(s.length, SHOWN_TEXT);
    for (let i = 0; i < n; i++) {
      const c = s.charCodeAt(i);
      if (c === 0x5c || c === 0x22) out += '\\' + s[i];
      else if (c === 13) out += '\\r';
      else if (c === 10) out += '\\n';
      else if (c === 9) out += '\\t';
      else if (c < 0x20 || c >= 0x7f) out += '\\x' + c.toString(16).padStart(2, '0');
      else out += s[i];
    }
    return out + '"' + (s.length > n ? '...' : '');
  }

  function utc(second) {
    const d = new Date(second * 1000);
    const two = (n) => String(n).padStart(2, '0');
    return String(d.getUTCFullYear()).padStart(4, '0') + '-' + two(d.getUTCMonth() + 1) + '-' + two(d.getUTCDate()) +
      ' ' + two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' + two(d.getUTCSeconds());
  }
  const ofSecond = (s) => 'clock second ' + s + ' (' + utc(s) + ' UTC)';

  function states(n, verb) {
    if (n === 1) return 'the 1 state (the initial one)' + (verb ? ' is' : '');
    const steps = n - 1;
    return 'all ' + grouped(n) + ' states (the initial one and ' + grouped(steps) + (steps === 1 ? ' step)' : ' steps)') +
      (verb ? ' are' : '');
  }

  function place(state, particle, field) {
    let s = 'state ' + grouped(state) + ', particle ' + particle;
    if (field >= 0 && field < FIELDS.length) s += ', ' + FIELDS[field];
    return s;
  }

  function stop(state, line, partial) {
    if (line >= PARTICLES) return 'state ' + grouped(state) + ' before its empty line';
    if (partial === '') {
      if (line === 0) return 'state ' + grouped(state) + ' before particle 0';
      return 'state ' + grouped(state) + ' after particle ' + (line - 1);
    }
    const spaces = partial.split(' ').length - 1;
    const where = 'state ' + grouped(state) + ', particle ' + line;
    const name = (f) => (f >= 0 && f < FIELDS.length ? FIELDS[f] : 'the line end');
    if (!partial.endsWith(' ')) return where + ', in the middle of ' + name(spaces);
    if (spaces >= FIELDS.length) return where + ', before its line end';
    return where + ', after ' + name(spaces - 1);
  }

  function ranges(check) {
    const shown = check.ranges.slice(0, 12).map(([a, b]) => grouped(a) + (a === b ? '' : ' to ' + grouped(b)));
    return shown.join(', ') + (check.ranges.length > 12 ? ', ...' : '');
  }

  const statesWhole = (whole) => (whole === 1 ? 'state 0 is' : 'states 0 to ' + grouped(whole - 1) + ' are');

  // The verdict before any run: too little to tell, or no seed, or the draws
  // in another number text; null when the run is to be compared.
  function firstVerdict(b, found, second) {
    if (b.numbers < FEWEST_NUMBERS) {
      return { status: STATUS.tooLittle, lines: [b.empty ? 'too little to tell: the file is empty'
        : 'too little to tell: the file holds ' + b.numbers + (b.numbers === 1 ? ' number' : ' numbers') +
          ' where it takes ' + FEWEST_NUMBERS + ' to tell one run from another'] };
    }
    if (!found) {
      const n = b.firstBad;
      return { status: STATUS.notThisProgram, lines: ['not this program\'s: no clock second draws this initial state',
        n ? '  the first number that is no draw: ' +
            (n.field < FIELDS.length ? place(0, n.particle, n.field) : place(0, n.particle, -1) + ', after its six numbers') +
            ', ' + quoted(n.text)
          : '  all ' + b.numbers + ' numbers of the first state are draws\' texts, but no seed of this program\'s ' +
            'generator draws them in this order'] };
    }
    if (b.other > b.exact) {
      const n = b.firstOther;
      return { status: STATUS.notThisProgram, lines: ['not this program\'s: the numbers are the draws of ' +
        ofSecond(second) + ', but not in this program\'s number text',
      '  ' + place(0, n.particle, n.field) + ' is ' + quoted(n.text) + ' where this program writes ' +
        quoted(root.GasParse.formatNumber(drawValue(n.field, n.r)))] };
    }
    return null;
  }

  // Runs the engine from second with the two files compared as it goes, and
  // returns the verdict { status, lines, steps }. result and report are
  // { read(offset, n) -> Uint8Array, size, mtime } (report may be null).
  function check(engine, second, result, report) {
    const file = new FileStream(result.read, result.size);
    const c = new SnapshotCheck(file);
    const r = report ? new ReportCheck(new FileStream(report.read, report.size)) : null;
    const decode = (bytes) => latin1(bytes, 0, bytes.length);
    engine.start(second);
    const prompt = engine.takeConsole();
    if (r) r.text(decode(prompt));
    c.block(engine.takeSnapshot());
    let steps = 0;
    if (r) r.boundary(0);
    while (c.wantsMore() || (r && r.wantsMore())) {
      engine.steps(1);
      steps++;
      c.block(engine.takeSnapshot());
      const text = engine.takeConsole();
      if (r) { r.text(decode(text)); r.boundary(steps); }
    }
    return verdict(c, r, second, result.mtime, file);
  }

  function verdict(c, r, second, mtime, file) {
    const run = 'the run of ' + ofSecond(second);
    const lines = [];
    let status = STATUS.reproduces;
    const whole = c.endedInside ? c.endState : c.states;
    if (c.differing === 0 && c.crlf === 0) {
      if (!c.endedInside) {
        lines.push('reproduces: ' + states(whole, true) + ' ' + run + ', byte for byte');
      } else {
        status = STATUS.cutShort;
        lines.push('cut short: everything present is ' + run + ', but it stops in ' + stop(c.endState, c.endLine, c.endPartial));
        lines.push(whole === 0 ? '  no state is whole' : '  ' + statesWhole(whole) + ' whole (the initial state and ' +
          grouped(whole - 1) + (whole === 2 ? ' step)' : ' steps)'));
      }
    } else if (c.differing === 0) {
      status = STATUS.differs;
      lines.push('differs: the lines end in CRLF (\\r\\n), where ' + run + ' ends them in LF (\\n)');
      lines.push('  apart from the line ends, ' + states(whole, true) + ' ' + run);
      if (c.endedInside) lines.push('  and the file stops in ' + stop(c.endState, c.endLine, c.endPartial));
    } else {
      status = STATUS.differs;
      const d = c.first;
      const trailing = c.exact === d.state && d.line === 0 && c.endedInside && c.endState === d.state &&
        c.differing === 1 && d.kind === 'changed' && c.crlf === 0;
      const lineOf = (i) => (i < PARTICLES ? 'particle ' + i : 'the empty line that ends the state');
      if (trailing) {
        const more = file.offset - c.exactEnd;
        lines.push('differs: ' + states(d.state, true) + ' ' + run + ', but ' + grouped(more) +
          (more === 1 ? ' byte follows' : ' bytes follow') + ' the last one: ' + quoted(d.whole));
      } else {
        if (d.kind === 'inserted') {
          lines.push('differs: in state ' + grouped(d.state) + ' the file has a line that ' + run + ' does not write, before ' +
            lineOf(d.line) + ': ' + quoted(d.file));
        } else if (d.kind === 'missing') {
          lines.push('differs: in state ' + grouped(d.state) + (d.line < PARTICLES
            ? ' the file lacks the line of particle ' + d.line + ' that ' + run + ' writes: ' + quoted(d.run)
            : ' the file lacks the empty line that ends the state in ' + run));
        } else if (d.line >= PARTICLES) {
          lines.push('differs: state ' + grouped(d.state) + ' ends in ' + quoted(d.file) + ' where ' + run + ' writes an empty line');
        } else if (d.field >= FIELDS.length) {
          lines.push('differs: ' + place(d.state, d.line, -1) + ': after its numbers the file has ' + quoted(d.file) +
            ' where ' + run + ' has ' + quoted(d.run));
        } else {
          lines.push('differs: ' + place(d.state, d.line, d.field) + ': ' + run + ' has ' + quoted(d.run) + ', the file ' +
            quoted(d.file));
        }
        lines.push('  the file\'s line ' + grouped(d.fileLine) + ', byte ' + grouped(d.fileOffset));
        lines.push('  states that differ: ' + ranges(c) + ' (' + grouped(c.differing) + ' of ' + grouped(c.states) + ')');
        if (d.state > 0 && c.exact === d.state) lines.push('  ' + statesWhole(d.state) + ' the run\'s, byte for byte');
        if (c.crlf > 0) lines.push('  ' + grouped(c.crlf) + ' lines end in CRLF (\\r\\n) where the run ends them in LF (\\n)');
        if (c.endedInside) lines.push('  the file stops in ' + stop(c.endState, c.endLine, c.endPartial));
      }
    }
    const after = mtime - second;
    lines.push('  the file was last modified ' + (after === 0 ? 'in that second'
      : grouped(Math.abs(after)) + (after < 0 ? ' s before that second' : ' s after that second')) +
      ' (' + utc(mtime) + ' UTC)');
    if (r) {
      r.finish(c.endedInside || c.differing > 0 ? r.closedAfter : c.states - 1);
      if (r.outcome === 'same') {
        lines.push('report: the console text of ' + run + ', line for line');
      } else if (r.outcome === 'cutShort') {
        lines.push('report: cut short after line ' + grouped(r.line) + ': everything present is the console text of ' + run);
        if (status === STATUS.reproduces) status = STATUS.cutShort;
      } else {
        if (r.closed && r.runText === '' && r.reportText === CLOSING) {
          lines.push('report: differs at line ' + grouped(r.line) + ': it closes the run after ' + grouped(r.closedAfter) +
            ' steps, the result holds ' + grouped(c.states - 1));
        } else if (r.closed || r.runText === '') {
          lines.push('report: differs at line ' + grouped(r.line) + ': the run has ended, the report has ' + quoted(r.reportText));
        } else {
          lines.push('report: differs at line ' + grouped(r.line) + ': the run has ' + quoted(r.runText) + ', the report ' +
            quoted(r.reportText));
        }
        status = STATUS.differs;
      }
    }
    return { status, lines, steps: c.states - 1 };
  }

  root.GasVerify = {
    STATUS, FIRST_BLOCK_BYTES, ANCHOR_OUTPUTS,
    readDraw, drawValue, firstBlock, chooseAnchors, outputs, shortcut, scan, scanVector, scanRange, agreement, accepts,
    windows, nearestSecond, firstVerdict, check, utc,
  };
});
