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

  // Reads `file` (a File or Blob) as kind 'snapshot' or 'report'. Returns
  // {promise, cancel}: the promise gives the parser's finished result with
  // `seconds` added, or fails with the read error (or an AbortError after
  // cancel()). Each call reads the file anew, so the same File can be loaded
  // again, for example a result.txt that a running program still extends.
  function load(file, kind, options) {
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

  // Tells a console report from a snapshot file by its first line: the
  // report opens with the prompt (or, cut, with a line of two numbers).
  function kindOf(firstLine) {
    const first = String(firstLine).trim();
    if (first.indexOf('Enter number of steps') === 0) return 'report';
    return first.split(/\s+/).length === 2 ? 'report' : 'snapshot';
  }

  root.GasLoad = { load, kindOf, SLICE, BUDGET_MS };
})(typeof window !== 'undefined' ? window : globalThis);
