// Reading a picked or dropped file in chunks and feeding the parser, without
// ever holding the page for long: the bytes go to the parser as they come from
// File.stream(), in slices, and the loop hands the page back between slices
// so that it keeps drawing frames and answering input while a 100 MB file loads.
(function (root) {
  'use strict';

  const Parse = root.GasParse;
  // Bytes handed to the parser at once: about 1 ms of parsing.
  const SLICE = 256 * 1024;
  // Work done before the page gets a turn: a frame is missed at most by this.
  const BUDGET_MS = 25;
  // How often onProgress is called at the least.
  const PROGRESS_MS = 100;

  // Gives the page a turn and resumes right after it. While the page is
  // shown, the turn lasts until the next frame has been drawn (a message
  // posted from requestAnimationFrame runs right after that frame), so a long
  // load never starves drawing; a hidden page draws no frames, so there a
  // message to oneself, which no timer clamping holds back, is enough.
  function postToSelf(resolve) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(0);
  }
  function yieldToPage() {
    return new Promise((resolve) => {
      const doc = root.document;
      if (doc && doc.visibilityState === 'visible' && typeof requestAnimationFrame === 'function') {
        requestAnimationFrame(() => postToSelf(resolve));
      } else {
        postToSelf(resolve);
      }
    });
  }

  function cancelledError() {
    const err = new Error('loading was cancelled');
    err.name = 'AbortError';
    err.cancelled = true;
    return err;
  }

  // Reads and parses on the page's own thread.
  function loadHere(file, kind, options) {
    const onProgress = options && options.onProgress;
    const parser = kind === 'report' ? Parse.createReportParser() : Parse.createSnapshotParser({ resume: true });
    let cancelled = false;
    let reader = null;
    const size = file.size || 0;

    async function run() {
      const started = performance.now();
      let bytes = 0;
      let lastYield = started;
      let lastProgress = started;
      const progress = (done) => {
        lastProgress = performance.now();
        if (onProgress) onProgress({ fraction: size > 0 ? Math.min(1, done / size) : 1, parser });
      };
      reader = file.stream().getReader();
      for (;;) {
        const chunk = await reader.read();
        if (cancelled) throw cancelledError();
        if (chunk.done) break;
        const value = chunk.value;
        for (let o = 0; o < value.length; o += SLICE) {
          parser.push(o === 0 && value.length <= SLICE ? value : value.subarray(o, Math.min(value.length, o + SLICE)));
          const now = performance.now();
          if (now - lastYield > BUDGET_MS) {
            if (now - lastProgress >= PROGRESS_MS) progress(bytes + Math.min(value.length, o + SLICE));
            await yieldToPage();
            if (cancelled) throw cancelledError();
            lastYield = performance.now();
          }
        }
        bytes += value.length;
        if (parser.failed) {
          reader.cancel().catch(() => {});
          break;
        }
      }
      progress(size);
      const result = parser.finish();
      result.seconds = (performance.now() - started) / 1000;
      return result;
    }

    const promise = run();
    return {
      promise,
      parser,
      cancel() {
        if (cancelled) return;
        cancelled = true;
        if (reader) reader.cancel().catch(() => {});
      },
    };
  }

  // The worker's side: reads the file itself, parses it with the same parser
  // and hands each storage chunk of whole states over (transferred, not
  // copied) as soon as it is full, then the rest and the parser's findings.
  function workerMain(self) {
    const PROGRESS_EVERY_MS = 80;
    self.onmessage = async (event) => {
      const file = event.data.file;
      const Parse = self.GasParse;
      const parser = Parse.createSnapshotParser({
        resume: true,
        onChunk(array, first, energies) {
          self.postMessage({ type: 'chunk', array, first, energies, maxSpeed: parser.maxSpeed, linesRead: parser.linesRead },
            [array.buffer, energies.buffer]);
        },
      });
      try {
        const reader = file.stream().getReader();
        let bytes = 0;
        let last = performance.now();
        for (;;) {
          const chunk = await reader.read();
          if (chunk.done) break;
          parser.push(chunk.value);
          bytes += chunk.value.length;
          const now = performance.now();
          if (now - last >= PROGRESS_EVERY_MS) {
            last = now;
            self.postMessage({ type: 'progress', bytes });
          }
          if (parser.failed) {
            reader.cancel().catch(() => {});
            break;
          }
        }
        const count = parser.stateCount;
        const result = parser.finish();
        const first = count - count % Parse.STATES_PER_CHUNK;
        if (count > first) {
          const array = new Float64Array(result.state(first).buffer);
          const energies = result.energy.slice(first, count);
          self.postMessage({ type: 'chunk', array, first, energies, maxSpeed: result.maxSpeed, linesRead: result.linesRead },
            [array.buffer, energies.buffer]);
        }
        self.postMessage({
          type: 'done', stateCount: count, linesRead: result.linesRead, maxSpeed: result.maxSpeed,
          messages: result.messages, damaged: result.damaged, damagedCount: result.damagedCount, failed: result.failed,
        });
      } catch (err) {
        self.postMessage({ type: 'error', name: (err && err.name) || 'Error', message: String((err && err.message) || err) });
      }
    };
  }

  let workerURL = null;
  function workerSource() {
    if (!workerURL) {
      const text = Parse.source + '(' + workerMain.toString() + ')(self);\n';
      workerURL = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    }
    return workerURL;
  }

  // Reads and parses a snapshot file in a worker, so that the page's thread
  // only stores the chunks of states it is handed. `fallback` runs the load on
  // the page's thread instead if the worker cannot start.
  function loadInWorker(file, options, fallback) {
    const onProgress = options && options.onProgress;
    const PER = Parse.STATES_PER_CHUNK;
    const STATE_SIZE = Parse.PARTICLES * Parse.FIELDS;
    const size = file.size || 0;
    const started = performance.now();
    const chunks = [];
    let energy = new Float64Array(1024);
    let count = 0;
    let maxSpeed = 0;
    let linesRead = 0;
    let damagedCount = 0;
    let failed = false;
    let heard = false;
    let settled = false;
    let inner = null;       // the page-thread load that took over, if any
    let worker = null;

    function state(s) {
      if (!(s >= 0 && s < count)) throw new RangeError('no state ' + s);
      const c = s / PER | 0;
      const o = (s - c * PER) * STATE_SIZE;
      return chunks[c].subarray(o, o + STATE_SIZE);
    }
    function energyOf(s) {
      if (!(s >= 0 && s < count)) throw new RangeError('no state ' + s);
      return energy[s];
    }
    // The live view of what has arrived, with the parser's reading names.
    const parser = {
      state,
      energyOf,
      get stateCount() { return count; },
      get failed() { return failed; },
      get linesRead() { return linesRead; },
      get maxSpeed() { return maxSpeed; },
      get damagedCount() { return damagedCount; },
    };

    let resolve;
    let reject;
    const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
    function stop() {
      settled = true;
      if (worker) worker.terminate();
    }
    function takeOver() {
      stop();
      inner = fallback();
      inner.promise.then(resolve, reject);
    }

    try {
      worker = new Worker(workerSource());
    } catch (err) {
      inner = fallback();
      return { promise: inner.promise, parser: inner.parser, cancel: () => inner.cancel() };
    }
    worker.onerror = (event) => {
      if (event && event.preventDefault) event.preventDefault();
      if (settled) return;
      if (!heard) { takeOver(); return; }
      stop();
      reject(new Error('the loader stopped: ' + ((event && event.message) || 'worker error')));
    };
    worker.onmessage = (event) => {
      const m = event.data;
      heard = true;
      if (settled) return;
      if (m.type === 'chunk') {
        chunks[m.first / PER] = m.array;
        const end = m.first + m.energies.length;
        if (end > energy.length) {
          const grown = new Float64Array(Math.max(end, energy.length * 2));
          grown.set(energy);
          energy = grown;
        }
        energy.set(m.energies, m.first);
        count = end;
        maxSpeed = m.maxSpeed;
        linesRead = m.linesRead;
      } else if (m.type === 'progress') {
        if (onProgress) onProgress({ fraction: size > 0 ? Math.min(1, m.bytes / size) : 1, parser });
      } else if (m.type === 'done') {
        stop();
        linesRead = m.linesRead;
        maxSpeed = m.maxSpeed;
        damagedCount = m.damagedCount;
        failed = m.failed;
        if (onProgress) onProgress({ fraction: 1, parser });
        resolve({
          stateCount: count,
          linesRead,
          energy: energy.subarray(0, count),
          maxSpeed,
          messages: m.messages,
          damaged: m.damaged,
          damagedCount,
          failed,
          state,
          energyOf,
          seconds: (performance.now() - started) / 1000,
        });
      } else if (m.type === 'error') {
        stop();
        const err = new Error(m.message);
        err.name = m.name;
        reject(err);
      }
    };
    worker.postMessage({ file });
    return {
      promise,
      get parser() { return inner ? inner.parser : parser; },
      cancel() {
        if (inner) { inner.cancel(); return; }
        if (settled) return;
        stop();
        reject(cancelledError());
      },
    };
  }

  // Reads `file` (a File or Blob) as kind 'snapshot' or 'report'. Returns
  // {promise, cancel, parser}: the promise gives the parser's finished result
  // with `seconds` added, or fails with the read error (or an AbortError after
  // cancel()); parser is the live view of the states read so far. Each call
  // reads the file anew, so the same File can be loaded again, for example a
  // result.txt that a running program still extends. A snapshot file is
  // parsed in a worker where the platform has them (options.worker = false
  // keeps it on the page's thread); a report is small and parsed here.
  function load(file, kind, options) {
    const here = () => loadHere(file, kind, options);
    const useWorker = kind !== 'report' && !(options && options.worker === false) &&
      typeof Worker === 'function' && typeof Blob === 'function' && typeof URL === 'function' &&
      typeof URL.createObjectURL === 'function' && typeof Parse.source === 'string';
    return useWorker ? loadInWorker(file, options, here) : here();
  }

  // Tells a console report from a snapshot file by its first line: the
  // report opens with the prompt (or, cut, with a line of two numbers).
  function kindOf(firstLine) {
    const first = String(firstLine).trim();
    if (first.indexOf('Enter number of steps') === 0) return 'report';
    return first.split(/\s+/).length === 2 ? 'report' : 'snapshot';
  }

  root.GasLoad = { load, kindOf, SLICE, BUDGET_MS };
})(typeof window !== 'undefined' ? window : globalThis);
