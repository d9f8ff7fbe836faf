//# allFunctionsCalledOnLoad
// Reading a picked or dropped file and feeding the parser, without ever
// holding the page for long. A snapshot file is parsed in workers (several at
// once on the parts of a large file), which hand the page whole chunks of
// states as they fill; where there are no workers, and for reports, the bytes
// go to the parser on the page's thread as they come from File.stream(), in
// slices, and the loop gives the page a frame between slices.
(function (root) {
  'use strict';

  const Parse = root.GasParse;
  // Bytes handed to a parser at once, at most a few milliseconds of parsing
  // each: the report's parser, which splits its lines and reads their
  // numbers from text, reads a half to a quarter as many bytes a millisecond
  // as the snapshot's, so its slices are smaller.
  const SLICE = { snapshot: 256 * 1024, report: 32 * 1024 };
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
  function nextFrame() {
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
    const parser = kind === 'report' ? Parse.createReportParser() : Parse.createSnapshotParser();
    let cancelled = false;
    let reader = null;
    const size = file.size || 0;

    async function read() {
      const started = performance.now();
      let bytes = 0;
      let lastYield = started;
      let lastProgress = started;
      const progress = (done) => {
        lastProgress = performance.now();
        if (onProgress) onProgress({ fraction: size > 0 ? Math.min(1, done / size) : 1, parser });
      };
      const slice = SLICE[kind === 'report' ? 'report' : 'snapshot'];
      reader = file.stream().getReader();
      for (;;) {
        const chunk = await reader.read();
        if (cancelled) throw cancelledError();
        if (chunk.done) break;
        const value = chunk.value;
        for (let o = 0; o < value.length; o += slice) {
          parser.push(o === 0 && value.length <= slice ? value : value.subarray(o, Math.min(value.length, o + slice)));
          const now = performance.now();
          if (now - lastYield > BUDGET_MS) {
            if (now - lastProgress >= PROGRESS_MS) progress(bytes + Math.min(value.length, o + slice));
            await nextFrame();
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
      result.workers = 0;
      result.recounted = false;
      return result;
    }

    const promise = read();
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

  // The worker's side: reads its part of the file itself, parses it with the
  // same parser and hands each storage chunk of whole states over
  // (transferred, not copied) as soon as it is full, with each state's
  // figures (GasAnalysis.stateFigures), then the rest and the parser's
  // findings. A dry run keeps no states: it only finds the messages.
  function workerMain(self) {
    const PROGRESS_EVERY_MS = 80;
    const Parse = self.GasParse;
    const Analysis = self.GasAnalysis;
    const STATE_SIZE = Parse.PARTICLES * Parse.FIELDS;
    function post(segment, array, first, count, holes, maxSpeed) {
      const figures = new Float64Array(count * Analysis.FIGURES);
      for (let i = 0; i < count; i++) {
        if (holes.indexOf(first + i) >= 0) figures.fill(NaN, i * Analysis.FIGURES, (i + 1) * Analysis.FIGURES);
        else Analysis.stateFigures(array.subarray(i * STATE_SIZE, (i + 1) * STATE_SIZE), figures, i * Analysis.FIGURES);
      }
      self.postMessage({ type: 'chunk', segment, array, figures, first, count, holes, maxSpeed }, [array.buffer, figures.buffer]);
    }
    self.onmessage = async (event) => {
      const { file, segment, dry } = event.data;
      const parser = Parse.createSnapshotParser({
        onChunk(array, first, holes) {
          if (!dry) post(segment, array, first, Parse.STATES_PER_CHUNK, holes, parser.maxSpeed);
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
            self.postMessage({ type: 'progress', segment, bytes });
          }
          if (parser.failed) {
            reader.cancel().catch(() => {});
            break;
          }
        }
        const count = parser.stateCount;
        const result = parser.finish();
        const first = count - count % Parse.STATES_PER_CHUNK;
        if (count > first && !dry) {
          const array = new Float64Array(result.state(first).buffer);
          post(segment, array, first, count - first, result.holes.filter((h) => h >= first), result.maxSpeed);
        }
        self.postMessage({
          type: 'done', segment, stateCount: count, linesRead: result.linesRead, maxSpeed: result.maxSpeed,
          messages: result.messages, damaged: result.damaged, damagedCount: result.damagedCount, failed: result.failed,
          trailingEmptyLines: result.trailingEmptyLines,
        });
      } catch (err) {
        self.postMessage({ type: 'error', segment, name: (err && err.name) || 'Error', message: String((err && err.message) || err) });
      }
    };
  }

  let workerURL = null;
  function workerSource() {
    if (!workerURL) {
      const text = Parse.source + root.GasAnalysis.source + '(' + workerMain.toString() + ')(self);\n';
      workerURL = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
    }
    return workerURL;
  }

  // Parts of the file below this size are not worth a worker of their own.
  const SEGMENT_BYTES = 8 * 1024 * 1024;

  // Where a part of the file may begin: just after an empty line that follows
  // a non-empty one ("x\n\n"), found in `head`, the bytes from the planned
  // place on. Returns the offset in head, or -1. (A line of a lone "\r" is no
  // empty line: the parser stands inside a damaged block after it.)
  function boundaryIn(head) {
    for (let j = 1; j + 1 < head.length; j++) {
      if (head[j] !== 10 || head[j - 1] === 10) continue;
      if (head[j + 1] === 10) return j + 2;
    }
    return -1;
  }

  // Cuts the file into up to `wanted` parts of at least segmentBytes, each
  // starting at a block boundary. Returns the parts' byte offsets, the file's
  // size last.
  async function planParts(file, wanted, segmentBytes) {
    const size = file.size || 0;
    const bounds = [0];
    const n = Math.max(1, Math.min(wanted, Math.floor(size / segmentBytes)));
    for (let i = 1; i < n; i++) {
      const at = Math.floor(size * i / n);
      const head = new Uint8Array(await file.slice(at, Math.min(size, at + 65536)).arrayBuffer());
      const k = boundaryIn(head);
      if (k >= 0 && at + k > bounds[bounds.length - 1] && at + k < size) bounds.push(at + k);
    }
    bounds.push(size);
    return bounds;
  }

  // The states the parts read so far hold, end to end. Only
  // the parts up to the first unfinished one count, so the states are
  // numbered right; `limit()` is the whole file's state count once known.
  function partsStates(parts, limit) {
    const PER = Parse.STATES_PER_CHUNK;
    const STATE_SIZE = Parse.PARTICLES * Parse.FIELDS;
    const FIGURES = root.GasAnalysis.FIGURES;
    function count() {
      let n = 0;
      for (const part of parts) {
        n += part.count;
        if (!part.done) break;
      }
      return Math.min(n, limit());
    }
    // The part that holds state s, and s counted in it.
    function locate(s) {
      if (!(s >= 0 && s < count())) throw new RangeError('no state ' + s);
      for (const part of parts) {
        if (s < part.count) return [part, s];
        s -= part.count;
      }
      throw new RangeError('no state');
    }
    function state(s) {
      const [part, local] = locate(s);
      const c = local / PER | 0;
      const o = (local - c * PER) * STATE_SIZE;
      return part.chunks[c].subarray(o, o + STATE_SIZE);
    }
    function figures(s) {
      const [part, local] = locate(s);
      const c = local / PER | 0;
      const o = (local - c * PER) * FIGURES;
      return part.figures[c].subarray(o, o + FIGURES);
    }
    function isHole(s) {
      const [part, local] = locate(s);
      return part.holes.indexOf(local) >= 0;
    }
    function holes() {
      const out = [];
      const n = count();
      let at = 0;
      for (const part of parts) {
        for (const h of part.holes) if (at + h < n) out.push(at + h);
        at += part.count;
        if (at >= n) break;
      }
      return out;
    }
    return {
      state,
      figures,
      isHole,
      get holes() { return holes(); },
      get stateCount() { return count(); },
      get maxSpeed() { return parts.reduce((m, p) => Math.max(m, p.maxSpeed), 0); },
    };
  }

  function newPart(start, end) {
    return {
      start, end, chunks: [], figures: [], holes: [], count: 0, bytes: 0, maxSpeed: 0, linesRead: 0, done: false,
      messages: [], damaged: [], damagedCount: 0, failed: false, trailingEmptyLines: 0,
    };
  }

  // What a part's worker says goes into the part.
  function takeMessage(part, m) {
    if (m.type === 'chunk') {
      part.chunks[m.first / Parse.STATES_PER_CHUNK] = m.array;
      part.figures[m.first / Parse.STATES_PER_CHUNK] = m.figures;
      part.count = m.first + m.count;
      for (const h of m.holes) part.holes.push(h);
      part.maxSpeed = m.maxSpeed;
    } else if (m.type === 'progress') {
      part.bytes = m.bytes;
    } else if (m.type === 'done') {
      Object.assign(part, {
        done: true, bytes: part.end - part.start, linesRead: m.linesRead, maxSpeed: m.maxSpeed, messages: m.messages,
        damaged: m.damaged, damagedCount: m.damagedCount, failed: m.failed, trailingEmptyLines: m.trailingEmptyLines,
      });
    }
  }

  // The file's findings from its parts' when no part found anything to say
  // (or there is only one part); null when the whole file must be read again
  // for its messages, whose lines and states each part counts from its start.
  function partsFindings(parts) {
    const last = parts[parts.length - 1];
    if (parts.length === 1) return Object.assign({ stateCount: last.count }, last);
    const quiet = parts.every((p, i) => p.messages.length === 0 && !p.failed &&
      (i === parts.length - 1 || p.trailingEmptyLines === 0));
    if (!quiet) return null;
    return {
      linesRead: parts.reduce((n, p) => n + p.linesRead, 0), maxSpeed: Math.max(...parts.map((p) => p.maxSpeed)),
      messages: [], damaged: [], damagedCount: 0, failed: last.failed,
      stateCount: parts.reduce((n, p) => n + p.count, 0),
    };
  }

  // Reads and parses a snapshot file in workers, several at once on parts of
  // a large file, each part starting at a block boundary, so that the page's
  // thread only stores the chunks of states it is handed. A part that starts
  // just after an empty line starts as the whole-file parser stands there
  // (between blocks, or done skipping a damaged one), so the parts' states,
  // put end to end, are the whole file's. When any part has something to
  // say, one more worker reads the whole file for the messages alone.
  // `fallback` runs the load on the page's thread instead if no worker can
  // start.
  function loadInWorkers(file, options, fallback) {
    const onProgress = options && options.onProgress;
    const size = file.size || 0;
    const started = performance.now();
    const cores = (root.navigator && root.navigator.hardwareConcurrency) || 2;
    const wanted = (options && options.workers) || Math.max(1, Math.min(4, cores - 1));
    const parts = [];
    const workers = [];
    let heard = false;
    let settled = false;
    let inner = null;        // the page-thread load that took over, if any
    let final = null;        // the whole file's findings, once known
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
    const states = partsStates(parts, () => (final ? final.stateCount : Infinity));
    const parser = Object.create(states, {
      failed: { get: () => (final ? final.failed : parts.some((p) => p.failed)) },
      linesRead: { get: () => (final ? final.linesRead : parts.reduce((n, p) => n + p.linesRead, 0)) },
      damagedCount: { get: () => (final ? final.damagedCount : 0) },
    });

    function stop() {
      settled = true;
      for (const w of workers) w.terminate();
    }
    function progress() {
      if (!onProgress) return;
      const bytes = parts.reduce((n, p) => n + p.bytes, 0);
      onProgress({ fraction: size > 0 ? Math.min(1, bytes / size) : 1, parser });
    }
    function fail(err) {
      if (settled) return;
      stop();
      reject(err);
    }
    function finish(whole) {
      stop();
      final = whole;
      if (onProgress) onProgress({ fraction: 1, parser });
      resolve({
        stateCount: states.stateCount,
        linesRead: whole.linesRead,
        maxSpeed: whole.maxSpeed,
        messages: whole.messages,
        damaged: whole.damaged,
        damagedCount: whole.damagedCount,
        failed: whole.failed,
        state: states.state,
        figures: states.figures,
        isHole: states.isHole,
        holes: states.holes,
        seconds: (performance.now() - started) / 1000,
        // How it was read: the workers that read parts, and whether one more
        // read the whole file for its messages.
        workers: parts.length,
        recounted: !!whole.recounted,
      });
    }
    function onMessage(m) {
      heard = true;
      if (settled) return;
      if (m.type === 'error') {
        const err = new Error(m.message);
        err.name = m.name;
        fail(err);
      } else if (m.segment < 0) {
        if (m.type === 'done') finish(Object.assign(m, { recounted: true }));
        else progress();
      } else {
        takeMessage(parts[m.segment], m);
        // A chunk's states are told of as it comes, not only at the next
        // progress, which a part read in less than its interval never sends.
        progress();
        if (m.type === 'done' && parts.every((p) => p.done)) {
          const found = partsFindings(parts);
          if (found) finish(found); else spawn(file, -1, true);
        }
      }
    }
    function takeOver() {
      stop();
      inner = fallback();
      inner.promise.then(resolve, reject);
    }
    function spawn(blob, segment, dry) {
      let worker;
      try {
        worker = new Worker(workerSource());
      } catch (err) {
        if (!heard && !settled) takeOver(); else fail(err);
        return;
      }
      workers.push(worker);
      worker.onmessage = (event) => onMessage(event.data);
      worker.onerror = (event) => {
        if (event && event.preventDefault) event.preventDefault();
        if (settled) return;
        if (!heard) takeOver();
        else fail(new Error('the loader stopped: ' + ((event && event.message) || 'worker error')));
      };
      worker.postMessage({ file: blob, segment, dry });
    }

    planParts(file, wanted, (options && options.segmentBytes) || SEGMENT_BYTES).then((bounds) => {
      if (settled) return;
      for (let i = 0; i + 1 < bounds.length; i++) parts.push(newPart(bounds[i], bounds[i + 1]));
      for (let i = 0; i < parts.length && !settled; i++) {
        spawn(parts.length === 1 ? file : file.slice(parts[i].start, parts[i].end), i, false);
      }
    }).catch(fail);
    return {
      promise,
      get parser() { return inner ? inner.parser : parser; },
      cancel() {
        if (inner) { inner.cancel(); return; }
        if (settled) return;
        fail(cancelledError());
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
      typeof URL.createObjectURL === 'function' && typeof Parse.source === 'string' &&
      !!root.GasAnalysis && typeof root.GasAnalysis.source === 'string';
    return useWorker ? loadInWorkers(file, options, here) : here();
  }

  // A run whose files arrive in pieces: a file being followed while the
  // program writes it, or any other producer of the program's output text
  // (an engine running in the page). appendSnapshot(chunk) and
  // appendReport(chunk) take what was appended to result.txt and to the
  // console report since the last call, as text or bytes, split anywhere;
  // they are parsed on the page's thread in slices of about BUDGET_MS, with
  // a frame between slices, and onChange() is called after each slice and
  // when all that was appended is read. The states and steps read so far are
  // the same objects a finished load gives: `snapshot` is the live snapshot
  // parser (stateCount, state(s), isHole(s), holes, maxSpeed), report() the
  // report's steps so far. end() finishes both and gives their results, as
  // load() does.
  function createLiveRun(options) {
    const onChange = (options && options.onChange) || (() => {});
    const parsers = { snapshot: Parse.createSnapshotParser(), report: Parse.createReportParser() };
    const received = { snapshot: 0, report: 0 };   // bytes or characters appended
    const queue = [];
    let pumping = null;
    let ended = null;

    async function pump() {
      let lastYield = performance.now();
      while (queue.length > 0) {
        const [kind, chunk] = queue.shift();
        const slice = SLICE[kind];
        for (let o = 0; o < chunk.length; o += slice) {
          parsers[kind].push(o === 0 && chunk.length <= slice ? chunk
            : typeof chunk === 'string' ? chunk.substring(o, o + slice) : chunk.subarray(o, o + slice));
          if (performance.now() - lastYield > BUDGET_MS) {
            onChange();
            await nextFrame();
            lastYield = performance.now();
          }
        }
      }
      pumping = null;
      onChange();
    }
    function append(kind, chunk) {
      if (ended) throw new Error('append after end');
      if (!chunk || chunk.length === 0) return drained();
      received[kind] += chunk.length;
      queue.push([kind, chunk]);
      // Started after this call returns, so that `pumping` is set before the
      // pump, which may finish at once, clears it.
      if (!pumping) pumping = Promise.resolve().then(pump);
      return pumping;
    }
    // Resolves once everything appended so far is read.
    function drained() {
      return pumping || Promise.resolve();
    }
    async function end() {
      if (!ended) {
        ended = drained().then(() => ({
          snapshot: received.snapshot > 0 ? parsers.snapshot.finish() : null,
          report: received.report > 0 ? parsers.report.finish() : null,
        }));
      }
      return ended;
    }
    return {
      appendSnapshot: (chunk) => append('snapshot', chunk),
      appendReport: (chunk) => append('report', chunk),
      drained,
      end,
      snapshot: parsers.snapshot,
      report: () => parsers.report.current(),
      has: (kind) => received[kind] > 0,
      // The report's closing line was read: the run has ended.
      get closed() { return parsers.report.closed; },
      get ended() { return !!ended; },
    };
  }

  // A live run whose states and steps come as numbers already read: Run
  // here's workers read the engine's text beside it, so the page parses
  // nothing. appendStates(chunk) takes the next chunk of states as the
  // loader's workers hand them over, { states, figures, count, maxSpeed }
  // with STATES_PER_CHUNK states (fewer only in the last); appendSteps(F, p,
  // D, closed) the report's next steps, and whether its closing line came.
  // It offers what createLiveRun offers (snapshot, report(), has, closed,
  // end), so that GasFiles.showLiveRun shows it the same way; end() gives
  // results shaped as a finished load's.
  function createNumberRun() {
    const PER = Parse.STATES_PER_CHUNK;
    const part = newPart(0, 0);
    const states = partsStates([part], () => Infinity);
    const snapshot = Object.create(states, { messages: { value: [] } });
    const steps = { F: new Float64Array(1024), p: new Float64Array(1024), D: new Float64Array(1024), count: 0 };
    const received = { snapshot: false, report: false };
    let closed = false;
    let ended = null;

    function appendStates(chunk) {
      if (ended) throw new Error('append after end');
      if (part.count % PER !== 0) throw new Error('a chunk of states after a short one');
      if (chunk.count > PER || chunk.states.length < chunk.count * Parse.PARTICLES * Parse.FIELDS) throw new RangeError('not a chunk of states');
      part.chunks.push(chunk.states);
      part.figures.push(chunk.figures);
      part.count += chunk.count;
      part.maxSpeed = Math.max(part.maxSpeed, chunk.maxSpeed);
      received.snapshot = true;
    }
    function appendSteps(F, p, D, isClosed) {
      if (ended) throw new Error('append after end');
      const n = steps.count + F.length;
      if (n > steps.F.length) {
        for (const name of ['F', 'p', 'D']) {
          const grown = new Float64Array(Math.max(n, 2 * steps[name].length));
          grown.set(steps[name].subarray(0, steps.count));
          steps[name] = grown;
        }
      }
      steps.F.set(F, steps.count);
      steps.p.set(p, steps.count);
      steps.D.set(D, steps.count);
      steps.count = n;
      received.report = true;
      if (isClosed) closed = true;
    }
    function report() {
      const n = steps.count;
      return { stepCount: n, measured: steps.F.subarray(0, n), kinetic: steps.p.subarray(0, n), difference: steps.D.subarray(0, n), messages: [], failed: false };
    }
    function end() {
      if (!ended) {
        const n = part.count;
        ended = Promise.resolve({
          snapshot: received.snapshot ? {
            stateCount: n, linesRead: n * (Parse.PARTICLES + 1), maxSpeed: part.maxSpeed, messages: [], damaged: [], damagedCount: 0,
            failed: false, trailingEmptyLines: 0, holes: [], state: states.state, figures: states.figures, isHole: states.isHole,
          } : null,
          report: received.report ? Object.assign(report(), { closed }) : null,
        });
      }
      return ended;
    }
    return {
      appendStates,
      appendSteps,
      end,
      snapshot,
      report,
      has: (kind) => received[kind],
      get closed() { return closed; },
      get ended() { return !!ended; },
    };
  }

  // How often a followed file is looked at, and how long without growth
  // ends the following.
  const FOLLOW_EVERY_MS = 1000;
  const FOLLOW_IDLE_MS = 15000;
  // A refused read is tried again this soon: the program may pause at any
  // moment, and the first read after that works.
  const FOLLOW_RETRY_MS = 30;
  // The most read from a file at once, so that a long run that is behind is
  // caught up in pieces whose bytes are parsed before the next is read.
  const FOLLOW_READ_MAX = 8 * 1024 * 1024;

  // Reads the bytes from `start` of the file behind a handle as it is now,
  // at most `max` (FOLLOW_READ_MAX when not given).
  // Chromium refuses the read of a file that changed after getFile()
  // (NotReadableError); while a program writes it as fast as it can,
  // almost every read is refused, so this one is tried again, each time
  // with the file as it is then, until it works or `tries` were refused.
  // Resolves to { bytes, size } (bytes null when every try was refused),
  // and rejects when the handle gives no file at all (getFile() failed).
  async function readGrowing(handle, start, tries, max) {
    let size = 0;
    for (let i = 0; i < tries; i++) {
      const file = await handle.getFile();
      size = file.size;
      if (size <= start) return { bytes: new Uint8Array(0), size };
      try {
        const end = Math.min(size, start + (max || FOLLOW_READ_MAX));
        return { bytes: new Uint8Array(await file.slice(start, end).arrayBuffer()), size };
      } catch (err) {
        // Refused: tried again with the file as it is then.
      }
    }
    return { bytes: null, size };
  }

  // Follows the files behind handles (FileSystemFileHandle: getFile() gives
  // what is on disk now) while a program writes them: about once a second it
  // reads what was appended to each and hands it to a live run (see
  // createLiveRun), until the report's closing line has been read (then the
  // snapshot once more, for what was written before it), the files have not
  // grown for FOLLOW_IDLE_MS, or stop() is called. A file the browser refuses
  // to read is being changed: it is tried again every FOLLOW_RETRY_MS, and
  // what is behind is read, FOLLOW_READ_MAX at a time, as soon as a read
  // works; `behind` says how many bytes each file holds that are not read
  // yet, `refused` whether its last read was refused. A file that became
  // shorter was replaced by a new run: options.onReplaced(kind) is told and
  // the following ends. A handle that
  // gives no file ends it too; nothing is thrown.
  // options: onChange() as createLiveRun's, also called when `behind` or
  // `refused` changed; onEnd(reason, results) once, with reason 'closed',
  // 'idle', 'stopped', 'replaced' or 'error' and end()'s results;
  // onError(kind, err); everyMs, idleMs.
  function follow(handles, options) {
    const opts = options || {};
    const everyMs = opts.everyMs || FOLLOW_EVERY_MS;
    const idleMs = opts.idleMs || FOLLOW_IDLE_MS;
    const onChange = opts.onChange || (() => {});
    const live = createLiveRun({ onChange });
    const kinds = ['snapshot', 'report'].filter((k) => handles[k]);
    const offsets = { snapshot: 0, report: 0 };
    const behind = { snapshot: 0, report: 0 };
    const refused = { snapshot: false, report: false };
    let lastGrowth = performance.now();
    let timer = 0;
    let finished = false;

    async function finish(reason) {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      const results = await live.end();
      if (opts.onEnd) opts.onEnd(reason, results);
    }
    // Reads what was appended to one file, up to FOLLOW_READ_MAX; false when
    // following must end.
    async function readMore(kind) {
      let got;
      try {
        got = await readGrowing(handles[kind], offsets[kind], 3);
      } catch (err) {
        if (opts.onError) opts.onError(kind, err);
        finish('error');
        return false;
      }
      if (finished) return false;
      if (got.size < offsets[kind]) {
        if (opts.onReplaced) opts.onReplaced(kind);
        finish('replaced');
        return false;
      }
      const wasRefused = refused[kind];
      refused[kind] = got.bytes === null;
      // A refused read means the file changed: it is being written.
      if (got.size > offsets[kind] || refused[kind]) lastGrowth = performance.now();
      if (got.bytes && got.bytes.length > 0) {
        offsets[kind] += got.bytes.length;
        live[kind === 'report' ? 'appendReport' : 'appendSnapshot'](got.bytes);
      }
      const was = behind[kind];
      behind[kind] = Math.max(0, got.size - offsets[kind]);
      if (was !== behind[kind] || wasRefused !== refused[kind]) onChange();
      return true;
    }
    async function tick() {
      timer = 0;
      for (const kind of kinds) {
        if (finished || !(await readMore(kind))) return;
      }
      // What was read is parsed before more is read: what is held stays
      // what the browser would hold of a finished file.
      await live.drained();
      if (finished) return;
      const more = kinds.some((k) => behind[k] > 0 && !refused[k]);
      const retry = kinds.some((k) => refused[k]);
      if (live.closed && !more && !retry) {
        if (handles.snapshot && !(await readMore('snapshot'))) return;
        await live.drained();
        if (handles.snapshot && (behind.snapshot > 0 || refused.snapshot)) { timer = setTimeout(tick, 0); return; }
        finish('closed');
      } else if (performance.now() - lastGrowth > idleMs) {
        finish('idle');
      } else {
        timer = setTimeout(tick, more ? 0 : retry ? FOLLOW_RETRY_MS : everyMs);
      }
    }
    tick();
    return {
      live,
      stop: () => finish('stopped'),
      get following() { return !finished; },
      behind: () => Object.assign({}, behind),
      refused: () => Object.assign({}, refused),
    };
  }

  // Tells a console report from a snapshot file by its first line: the
  // report opens with the prompt (or, cut, with a line of two numbers).
  function kindOfLine(firstLine) {
    const first = String(firstLine).trim();
    if (first.indexOf('Enter number of steps') === 0) return 'report';
    return first.split(/\s+/).length === 2 ? 'report' : 'snapshot';
  }

  // What a file's first line shows it to be beyond doubt: 'report' (the
  // prompt, or a step's two numbers), 'snapshot' (a particle's six numbers),
  // or '' where it shows neither (empty, damaged, cut, another file) and the
  // button the file was given to decides.
  const NUMBER_TEXT = /^[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?|nan|inf)$/i;
  function kindShownBy(firstLine) {
    const first = String(firstLine).trim();
    if (first.indexOf('Enter number of steps') === 0) return 'report';
    const fields = first.split(/\s+/);
    if (!fields.every((f) => NUMBER_TEXT.test(f))) return '';
    return fields.length === 2 ? 'report' : fields.length === 6 ? 'snapshot' : '';
  }

  root.GasLoad = { load, kindOfLine, kindShownBy, createLiveRun, createNumberRun, follow, readGrowing, nextFrame };
})(typeof window !== 'undefined' ? window : globalThis);
