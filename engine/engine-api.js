// The JavaScript side of the engine. engine.js wraps it in a function of root, the global
// object, that defines moduleBase64 (the WebAssembly module) before this code; the code
// puts one name on root: GasEngine.

const COUNT_MIN = -2147483648;
const COUNT_MAX = 2147483647;

function moduleBytes() {
  const text = atob(moduleBase64); // atob leaves out the line ends
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

let compiled = null;

function compile() {
  if (!compiled) compiled = WebAssembly.compile(moduleBytes());
  return compiled;
}

// The module needs nothing from outside during a run but the files of a check or an
// export, which it reads and writes through gas.read and gas.write (engine/engine_files.cpp);
// should it ever call a system function, the call fails loudly instead of doing nothing.
function importsOf(module, io) {
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    imports[from] = imports[from] || {};
    imports[from][name] = () => {
      throw new Error(`the engine called ${from}.${name}, which the page does not provide`);
    };
  }
  imports.gas = {
    read: (file, at, n) => io.engine.readFile(file, at, n),
    write: (at, n) => io.engine.writeOut(at, n),
  };
  return imports;
}

const utf8 = new TextDecoder("utf-8");

// A count beyond the 32-bit range taken as the nearest end of the range, as the program
// reads one.
function clampStepCount(n) {
  return Math.min(COUNT_MAX, Math.max(COUNT_MIN, n));
}

// A step count as the program reads one: a whole number, clamped to 32 bits.
function stepCount(n) {
  if (!Number.isInteger(n)) throw new RangeError(`a step count is a whole number, not ${n}`);
  return clampStepCount(n);
}

// Resolves once the event loop has served what is waiting (a message, a Stop), without the
// clamping of nested timers.
function nextTurn() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(0);
  });
}

function clockSecond(second) {
  if (!Number.isSafeInteger(second)) {
    throw new RangeError(`a clock second is a whole number of seconds since 1970, not ${second}`);
  }
  return second;
}

class Engine {
  constructor(instance) {
    this.exports = instance.exports;
    // The files of a check or an export: readers[file] (0 result.txt, 1 the report) gives
    // the next bytes, at most n of them, as a Uint8Array (empty at the end); writer takes
    // the next bytes of a trajectory, a view that it must copy to keep.
    this.readers = [null, null];
    this.writer = null;
    this.exports._initialize();
  }

  readFile(file, at, n) {
    const read = this.readers[file];
    if (!read) return 0;
    let bytes;
    try {
      bytes = read(n);
    } catch (err) {
      return -1;
    }
    const k = Math.min(bytes.length, n);
    new Uint8Array(this.exports.memory.buffer, at, k).set(bytes.subarray(0, k));
    return k;
  }

  writeOut(at, n) {
    if (!this.writer) return -1;
    this.writer(new Uint8Array(this.exports.memory.buffer, at, n));
    return n;
  }

  // Puts bytes into the module's buffer for the next call; returns their count.
  put(bytes) {
    const at = this.exports.gas_buffer(bytes.length);
    new Uint8Array(this.exports.memory.buffer, at, bytes.length).set(bytes);
    return bytes.length;
  }

  text(at, size) {
    return utf8.decode(new Uint8Array(this.exports.memory.buffer, at, size));
  }

  // The words of the last verdict or export message, as the commands write them.
  words() {
    return this.text(this.exports.gas_words_data(), this.exports.gas_words_size());
  }

  // The trouble that stopped the last check, as gas-verify writes it on standard error.
  trouble() {
    return this.text(this.exports.gas_trouble_data(), this.exports.gas_trouble_size());
  }

  // The states first to last (null: to the end) of a result.txt as gas-export writes them,
  // format "xyz" or "lammps": read(n) gives the file's next bytes, write(bytes) takes the
  // trajectory's (a view to copy), name is the file's name in the message. Resolves to
  // { status, states, message }: gas-export's exit status, the states written and its
  // message on standard error ("" for a whole file).
  exportTrajectory(format, first, last, name, read, write) {
    const x = this.exports;
    const size = this.put(new TextEncoder().encode(name));
    this.readers = [read, null];
    this.writer = write;
    try {
      const status = x.gas_export(format === "lammps" ? 1 : 0, first, last === null ? -1 : last, size);
      return { status, states: x.gas_exported(), message: this.words() };
    } finally {
      this.readers = [null, null];
      this.writer = null;
    }
  }

  // This program's text of draw r (0..32767) as field f (0..5), and the draw whose text
  // text is as field f (-1 for none).
  drawText(f, r) {
    this.exports.gas_draw_text(f, r);
    return this.words();
  }
  readDraw(f, text) {
    return this.exports.gas_read_draw(f, this.put(new TextEncoder().encode(text)));
  }

  // How many of a result.txt's first bytes verifyFirst reads.
  firstBlockBytes() {
    return this.exports.gas_first_block_bytes();
  }

  // Reads the first block of a result.txt from its first bytes (a Uint8Array of at most
  // firstBlockBytes()); report: a report is checked too. Returns gas-verify's
  // verdict { status, lines } when the block is too little to tell, otherwise null, and
  // then anchors() says whether there is a seed to search for.
  verifyFirst(bytes, report) {
    const status = this.exports.gas_verify_first(this.put(bytes), report ? 1 : 0);
    return status < 0 ? null : this.verdict(status);
  }

  anchors() {
    return this.exports.gas_verify_anchors();
  }

  // The readings of the block that verifyFirst read which the search tries in each window,
  // one after the other as gas-verify does: 1, the block as it stands, or 2, the same and
  // then, for a whole block of 98 to 102 lines but not 100, its lines shifted back into
  // place. reading(i) makes reading i the one scan scans for (0 until another is chosen)
  // and returns how many anchors its scan has: none, and the search passes it by.
  readings() {
    return this.exports.gas_verify_readings();
  }
  reading(i) {
    return this.exports.gas_verify_reading(i);
  }

  // The readings the search scans in each window, in order: those whose scan has anchors,
  // none when the block as it stands has none (there is nothing to search for then).
  // Reading 0 is the chosen one afterwards.
  searchedReadings() {
    const scanned = [];
    if (this.anchors() > 0) {
      for (let i = 0; i < this.readings(); i++) if (this.reading(i) > 0) scanned.push(i);
    }
    this.reading(0);
    return scanned;
  }

  // Window w of the search from the mtime (0 the mtime ± 1 day, 1 ± 1 year, 2 every seed):
  // [first seed, count].
  window(w, mtime) {
    return [this.exports.gas_verify_window_first(w, mtime) >>> 0, this.exports.gas_verify_window_count(w, mtime)];
  }

  // Scans count seeds from first on for the chosen reading of the block that verifyFirst
  // read: the best seed it accepts, { found, seed, agreement }.
  scan(first, count, mtime) {
    const x = this.exports;
    const found = x.gas_verify_scan(first >>> 0, count, mtime) === 1;
    return { found, seed: found ? x.gas_verify_seed() >>> 0 : 0, agreement: found ? x.gas_verify_agreement() : 0 };
  }

  // The search's outcome ({ found, seed, agreement }) for the block verifyFirst read:
  // gas-verify's verdict { status, lines } when the file is not this program's, otherwise
  // { second } to compare the run of.
  verifyFound(result, mtime, report) {
    const x = this.exports;
    const status = x.gas_verify_found(result.found ? 1 : 0, result.seed >>> 0, result.agreement, mtime, report ? 1 : 0);
    return status < 0 ? { second: x.gas_verify_second() } : this.verdict(status);
  }

  // Runs the computation again from the second and compares result.txt (read(n) its next
  // bytes) and the report (readReport, or null) with it: gas-verify's verdict { status,
  // lines, trouble, states }, states being the run's states compared.
  verifyCompare(second, mtime, read, readReport) {
    this.readers = [read, readReport];
    try {
      const v = this.verdict(this.exports.gas_verify_compare(second, mtime, readReport ? 1 : 0));
      v.states = this.exports.gas_verify_states();
      return v;
    } finally {
      this.readers = [null, null];
    }
  }

  verdict(status) {
    const lines = this.words().split("\n");
    lines.pop();
    return { status, lines, trouble: this.trouble() };
  }

  // Begins a run at a clock second (whole seconds since 1970-01-01 00:00:00 UTC): the
  // prompt line and the initial state's block. Drops whatever was not taken.
  start(second) {
    this.exports.gas_start(clockSecond(second));
  }

  // Runs n more steps; none when n is 0 or negative.
  steps(n) {
    this.exports.gas_steps(stepCount(n));
  }

  // Ends the run with the closing line.
  finish() {
    this.exports.gas_finish();
  }

  // The console bytes written since the last take. Given a Uint8Array `into` that is
  // large enough (see consoleSize), the bytes are copied to its start and a view of them
  // is returned, so that one buffer serves every chunk; otherwise they come in a new one.
  takeConsole(into) {
    const x = this.exports;
    return this.take(x.gas_console_data(), x.gas_console_size(), x.gas_console_taken, into);
  }

  // The bytes of result.txt written since the last take; `into` as for takeConsole.
  takeSnapshot(into) {
    const x = this.exports;
    return this.take(x.gas_snapshot_data(), x.gas_snapshot_size(), x.gas_snapshot_taken, into);
  }

  // How many bytes the next takeConsole and takeSnapshot give.
  consoleSize() {
    return this.exports.gas_console_size();
  }
  snapshotSize() {
    return this.exports.gas_snapshot_size();
  }

  take(at, size, taken, into) {
    const written = new Uint8Array(this.exports.memory.buffer, at, size);
    let bytes;
    if (into && into.length >= size) {
      bytes = into.subarray(0, size);
      bytes.set(written);
    } else {
      bytes = written.slice();
    }
    taken();
    return bytes;
  }

  // A whole run at a second, in chunks of steps: the first of `first` steps, each next
  // one twice as long, up to `chunk`. After the initial block and after every chunk,
  // onChunk gets { done, total, console, snapshot, finished }, the bytes being those
  // written since the last call, and the run waits for what it returns when that is a
  // promise; between chunks the run waits for the event loop, so that messages (a Stop)
  // get through. When onChunk returns false (or a promise of false) the run stops there,
  // without the closing line. Resolves to { done, total, stopped }.
  async run(second, steps, { chunk = 200, first = chunk, onChunk = null } = {}) {
    const total = Math.max(0, stepCount(steps));
    const most = Math.max(1, Math.floor(chunk));
    let size = Math.max(1, Math.min(most, Math.floor(first)));
    this.start(second);
    let done = 0;
    const report = (finished) =>
      onChunk === null
        ? true
        : onChunk({
            done,
            total,
            console: this.takeConsole(),
            snapshot: this.takeSnapshot(),
            finished,
          });
    while (done < total) {
      if ((await report(false)) === false) return { done, total, stopped: true };
      await nextTurn();
      const n = Math.min(size, total - done);
      this.exports.gas_steps(n);
      done += n;
      size = Math.min(most, size * 2);
    }
    this.finish();
    await report(true);
    return { done, total, stopped: false };
  }
}

// A reader of a File (or Blob) front to back for the module, in a worker: each call gives
// the next bytes, at most n of them, as gas.read takes them.
function fileReader(file) {
  if (!file) return null;
  let at = 0;
  return (n) => {
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(at, at + n)));
    at += bytes.length;
    return bytes;
  };
}

root.GasEngine = {
  clampStepCount,
  fileReader,
  // The compiled module, made once; a WebAssembly.Module can be posted to a worker.
  compile,
  // A new engine, each with its own module instance and state; from the given compiled
  // module, or from the one compile() makes.
  async create(module) {
    const compiledModule = module || (await compile());
    const io = { engine: null };
    io.engine = new Engine(await WebAssembly.instantiate(compiledModule, importsOf(compiledModule, io)));
    return io.engine;
  },

};
