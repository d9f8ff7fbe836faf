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

// The module needs nothing from outside during a run; should it ever call a system
// function, the call fails loudly instead of doing nothing.
function importsOf(module) {
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    imports[from] = imports[from] || {};
    imports[from][name] = () => {
      throw new Error(`the engine called ${from}.${name}, which the page does not provide`);
    };
  }
  return imports;
}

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
    this.exports._initialize();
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

root.GasEngine = {
  clampStepCount,
  // The compiled module, made once; a WebAssembly.Module can be posted to a worker.
  compile,
  // A new engine, each with its own module instance and state; from the given compiled
  // module, or from the one compile() makes.
  async create(module) {
    const compiledModule = module || (await compile());
    return new Engine(await WebAssembly.instantiate(compiledModule, importsOf(compiledModule)));
  },
};
