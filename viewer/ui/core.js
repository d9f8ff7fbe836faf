//# allFunctionsCalledOnLoad
// What the parts of the page share besides what is shown (GasShown): one
// render pass that every part is registered in (ui/start.js), the drawing
// helpers and the page's input habits.
(function (root) {
  'use strict';

  const Draw = root.GasDraw;
  const Parse = root.GasParse;

  // A part's own elements by id, under camelCase names: 'plot-readout' is
  // plotReadout; a prefix that all the ids share is left out of the names
  // ('run-', and 'run-save-result' is saveResult).
  function elements(ids, prefix = '') {
    const out = {};
    for (const id of ids) {
      const name = id.startsWith(prefix) ? id.slice(prefix.length) : id;
      out[name.replace(/-([a-z0-9])/g, (m, c) => c.toUpperCase())] = document.getElementById(id);
    }
    return out;
  }

  const renderers = [];
  let pending = 0;             // the animation frame asked for
  let wanted = null;           // a whole render asked for: 'next' (the frame after this one) or 'now'
  let leftovers = [];          // what a frame's render left for a later frame
  let passStart = null;        // when the render of the frame under way began
  let cachedTheme = null;

  // Everything, now; what earlier frames left undone is part of it. In an
  // animation frame, the parts after FRAME_BUDGET_MS has been spent are left
  // for the next frame.
  const FRAME_BUDGET_MS = 10;
  function render() {
    wanted = null;
    leftovers = [];
    for (let i = 0; i < renderers.length; i++) {
      if (i > 0 && frameSpent() > FRAME_BUDGET_MS) { renderers.slice(i).forEach(later); return; }
      renderers[i]();
    }
  }
  // Coalesces renders asked for by loading progress into one, drawn in the
  // frame after the one in which it was asked: the work of the task that
  // asked (a slice of states taken in, the last pass over them) and the
  // drawing then fall in different frames, and neither frame runs long.
  function renderSoon() {
    if (!wanted) wanted = 'next';
    askFrame();
  }
  // `fn` runs in a coming frame: a part of the page whose render would make
  // its frame long (the plots drawn anew) does the rest there. A whole
  // render, or flush(), does it at once.
  function later(fn) {
    if (!leftovers.includes(fn)) leftovers.push(fn);
    askFrame();
  }
  function askFrame() {
    if (!pending) pending = requestAnimationFrame(onFrame);
  }
  function onFrame() {
    pending = 0;
    if (wanted === 'next') { wanted = 'now'; askFrame(); return; }
    passStart = performance.now();
    try {
      if (wanted) render();
      else runLeftovers();
    } finally {
      passStart = null;
    }
  }
  // In an animation frame, the budget holds here too: what is left after
  // it has been spent waits for the next frame, in its order.
  function runLeftovers() {
    const fns = leftovers;
    leftovers = [];
    for (let i = 0; i < fns.length; i++) {
      const spent = frameSpent();
      if (i > 0 && spent !== null && spent > FRAME_BUDGET_MS) {
        const rest = fns.slice(i);
        leftovers = rest.concat(leftovers.filter((fn) => !rest.includes(fn)));
        askFrame();
        return;
      }
      fns[i]();
    }
  }
  // Does now what is asked for or left for a coming frame.
  function flush() {
    if (wanted) render();
    else if (leftovers.length) runLeftovers();
  }
  // The milliseconds spent so far on the render of the frame under way, or
  // null outside one (a render asked for by the user, or flush()).
  function frameSpent() { return passStart === null ? null : performance.now() - passStart; }

  function dpr() { return root.devicePixelRatio || 1; }

  // The whole CSS pixels a canvas can take in its parent's content box,
  // its own border left out.
  function widthFor(canvas) {
    const parent = canvas.parentNode;
    const cs = getComputedStyle(parent);
    const content = parent.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    return Math.floor(content - (canvas.offsetWidth - canvas.clientWidth));
  }

  // Sizes a canvas to w × h CSS pixels at the screen's pixel density and
  // returns its context scaled to CSS pixels. The CSS size is set too, so
  // that nothing stretches the drawing.
  function sizeCanvas(canvas, w, h) {
    const r = dpr();
    const W = Math.round(w * r), H = Math.round(h * r);
    if (canvas.width !== W || canvas.height !== H) { canvas.width = W; canvas.height = H; }
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    const ctx = canvas.getContext('2d');
    ctx.setTransform(r, 0, 0, r, 0, 0);
    return ctx;
  }

  // A canvas's text alternative: what it shows now, in words, kept in step
  // with the picture (set only when it changed).
  function describe(canvas, text) {
    if (canvas.getAttribute('aria-label') !== text) canvas.setAttribute('aria-label', text);
  }

  function theme() { return cachedTheme || (cachedTheme = Draw.theme()); }
  const dark = root.matchMedia ? root.matchMedia('(prefers-color-scheme: dark)') : null;
  if (dark && dark.addEventListener) {
    dark.addEventListener('change', () => { cachedTheme = null; renderers.forEach((fn) => fn.themeChanged && fn.themeChanged()); render(); });
  }

  // Whether the last pointer was a finger (at first: whether the screen's
  // main pointer is coarse), so that hints name the gestures in use.
  let touchInput = !!(root.matchMedia && root.matchMedia('(pointer: coarse)').matches);
  document.addEventListener('pointerdown', (ev) => {
    const touch = ev.pointerType === 'touch';
    if (touch !== touchInput) { touchInput = touch; renderSoon(); }
  }, true);

  // A wheel turn in pixels: some browsers count it in lines or pages.
  function wheelPixels(ev) {
    return ev.deltaY * (ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? 400 : 1);
  }

  root.GasApp = {
    elements: elements,
    fmt: Parse.formatNumber,
    PARTICLES: Parse.PARTICLES,
    FIELDS: Parse.FIELDS,
    BOX: root.GasAnalysis.BOX,
    RADIUS: root.GasAnalysis.RADIUS,
    isFiniteNumber: (v) => v > -Infinity && v < Infinity,
    onRender: (fn) => { renderers.push(fn); },
    render: render,
    renderSoon: renderSoon,
    later: later,
    frameSpent: frameSpent,
    FRAME_BUDGET_MS: FRAME_BUDGET_MS,
    flush: flush,
    // Whether a drawing is asked for or left for a coming frame.
    drawing: () => wanted !== null || leftovers.length > 0,
    dpr: dpr,
    sizeCanvas: sizeCanvas,
    describe: describe,
    widthFor: widthFor,
    theme: theme,
    plural: Parse.plural,
    touchInput: () => touchInput,
    wheelPixels: wheelPixels
  };
})(window);
