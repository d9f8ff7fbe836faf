//# allFunctionsCalledOnLoad
// The three particle views (top x–y, side x–z, end y–z), to scale and
// sharing their axes: colours by speed, index or wall band, zoom with the
// wheel or a pinch, pan by dragging, the two fits, hovering, and following
// a selected particle with a trail of its last states.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'fit-box', 'fit-all', 'colour-scale', 'views-hint', 'top-view', 'side-view', 'end-view',
    'legend', 'legend-caption', 'box-status', 'particle-info', 'tooltip'
  ]);
  const fmt = A.fmt;
  const Draw = root.GasDraw, Analysis = root.GasAnalysis;
  const R = A.RADIUS, BOX = A.BOX, F = A.FIELDS;
  const PAD = 10;
  const MIN_DISC_PX = 2.5;   // a disc drawn to scale may be far smaller; it would not be seen
  const MOST = 0.9;          // "fit the particles" fits this share of them on each axis
  const TRAIL = 30;          // states in a followed particle's trail
  const GAP = 4;             // pixels between the views
  const NARROW = '(max-width: 600px)';   // where the views stand one under the other (style.css too)

  // Pixels per unit are shared; the world point at each view's centre comes
  // from three numbers: x (top and side), y (top and end), z (side and end).
  // 'box' follows the canvas size; after a fit, a zoom or a pan the camera
  // stays where it was put, also while playing, until the next fit.
  const camera = { mode: 'box', scale: 1, x: BOX.x / 2, y: BOX.y / 2, z: BOX.z / 2 };
  const VIEWS = [
    { name: 'top', canvas: el.topView, h: 'x', v: 'y', label: 'top view: x–y' },
    { name: 'side', canvas: el.sideView, h: 'x', v: 'z', label: 'side view: x–z' },
    { name: 'end', canvas: el.endView, h: 'y', v: 'z', label: 'end view: y–z' }
  ];
  const FIELD = { x: 0, y: 1, z: 2 };
  const drawn = { top: null, side: null, end: null };
  let size = { w: 0, h: 0, endW: 0, endH: 0 };
  let legendInfo = null;

  function fitBox() {
    camera.mode = 'box';
    camera.scale = Math.min((size.w - 2 * PAD) / (BOX.x + 2 * R + 2), (size.h - 2 * PAD) / (BOX.y + 2 * R + 2));
    camera.x = BOX.x / 2; camera.y = BOX.y / 2; camera.z = BOX.z / 2;
  }

  // The range [lo, hi] that holds the central MOST of the finite values and
  // the box's own extent [0, length].
  function mostOf(values, length) {
    const v = values.filter(A.isFiniteNumber).sort((a, b) => a - b);
    let lo = 0, hi = length;
    if (v.length) {
      const cut = (1 - MOST) / 2 * (v.length - 1);
      lo = Math.min(lo, v[Math.floor(cut)]);
      hi = Math.max(hi, v[Math.ceil(v.length - 1 - cut)]);
    }
    return { lo: lo - R - 1, hi: hi + R + 1 };
  }

  function fitParticles() {
    const st = Shown.currentState();
    if (!st) { fitBox(); return; }
    const col = (f) => { const out = []; for (let p = 0; p < A.PARTICLES; p++) out.push(st[p * F + f]); return out; };
    const x = mostOf(col(0), BOX.x), y = mostOf(col(1), BOX.y), z = mostOf(col(2), BOX.z);
    camera.mode = 'fit';
    camera.scale = Math.min((size.w - 2 * PAD) / (x.hi - x.lo), (size.h - 2 * PAD) / (y.hi - y.lo), (size.h - 2 * PAD) / (z.hi - z.lo));
    camera.x = (x.lo + x.hi) / 2; camera.y = (y.lo + y.hi) / 2; camera.z = (z.lo + z.hi) / 2;
  }

  // How the particles are coloured: by speed (the speed that takes the top
  // colour, and how it was chosen), by index or by wall band.
  function colouring(st) {
    const mode = el.colourScale.value;
    const th = A.theme();
    const dark = th.lift > 0;
    if (mode === 'index') {
      return { mode: mode, text: 'particle index, 0 to 99', colour: (p) => Draw.indexColour(p, dark) };
    }
    if (mode === 'band') {
      return {
        mode: mode, text: 'the wall band a particle is in (the first that holds), grey: none',
        colour: (p) => Draw.bandColour(Analysis.bandOf(st[p * F], st[p * F + 1], st[p * F + 2]))
      };
    }
    let max = 0, text;
    if (mode === 'run' && Shown.snap) {
      max = Shown.snap.maxSpeed;
      text = 'the fastest finite speed of the whole run';
    } else if (st && mode === 'state') {
      Analysis.speeds(st).forEach((v) => { if (A.isFiniteNumber(v) && v > max) max = v; });
      text = 'the fastest finite speed of this state';
    } else if (st) {
      max = Analysis.robustMax(Analysis.speeds(st));
      text = '95th percentile of this state\'s speeds' + (mode === 'log' ? ', on a logarithmic scale' : '') +
        '; faster ones take the top colour';
    }
    if (!(max > 0) || !A.isFiniteNumber(max)) max = 1;
    const log = mode === 'log';
    return {
      mode: 'speed', max: max, log: log, text: st ? 'speed |V|, 0 to ' + fmt(max) + ': ' + text : 'speed |V|',
      colour: (p) => Draw.colourAt(Draw.speedUnit(Analysis.speedOf(st, p), max, log), th.lift)
    };
  }

  // A position that is not a number is neither in the box nor outside it.
  function isOutside(x, y, z) { return x === x && y === y && z === z && !Analysis.inBox(x, y, z); }

  function layout() {
    const all = Math.max(260, A.widthFor(el.topView));
    // On a wide screen the views share the column's height with the panels below.
    const h = root.innerWidth >= 1400 ? Math.max(120, Math.min(210, Math.floor((root.innerHeight - 680) / 2)))
      : Math.max(110, Math.min(190, Math.round(all * 0.15)));
    // Beside the other two, as high as both; on a narrow screen below them,
    // as wide as they are.
    if (root.matchMedia(NARROW).matches) return { w: all, h: h, endW: all, endH: h };
    const endH = 2 * h + GAP;
    const endW = Math.max(60, Math.min(endH, Math.round(all * 0.2)));
    return { w: all - endW - GAP, h: h, endW: endW, endH: endH };
  }

  function transformOf(v) {
    const w = v.name === 'end' ? size.endW : size.w, h = v.name === 'end' ? size.endH : size.h;
    return { w: w, h: h, t: Draw.viewTransform(camera[v.h], camera[v.v], camera.scale, w, h) };
  }

  // The followed particle's positions in the last TRAIL states, in a view's pixels.
  function trailOf(p, v, t) {
    if (p == null) return null;
    const out = [];
    for (let s = Math.max(0, Shown.s - TRAIL); s <= Shown.s && s < Shown.stateCount(); s++) {
      const st = Shown.states.state(s);
      const a = st[p * F + FIELD[v.h]], b = st[p * F + FIELD[v.v]];
      out.push(A.isFiniteNumber(a) && A.isFiniteNumber(b) ? [t.px(a), t.py(b)] : null);
    }
    return out;
  }

  function renderView(v, st, colours, r) {
    const th = A.theme();
    const { w, h, t } = transformOf(v);
    const ctx = A.sizeCanvas(v.canvas, w, h);
    const points = [];
    for (let p = 0; p < A.PARTICLES; p++) {
      if (!st) { points.push(null); continue; }
      const a = st[p * F + FIELD[v.h]], b = st[p * F + FIELD[v.v]];
      if (!A.isFiniteNumber(a) || !A.isFiniteNumber(b)) { points.push(null); continue; }
      points.push({ px: t.px(a), py: t.py(b), r: r, colour: colours.of[p], outside: isOutside(st[p * F], st[p * F + 1], st[p * F + 2]) });
    }
    const out = Draw.drawBoxView(ctx, w, h, t, {
      boxLength: BOX[v.h], boxHeight: BOX[v.v], label: v.label, points: points,
      selected: Shown.selected != null ? Shown.selected : Shown.hover,
      trail: st ? trailOf(Shown.selected, v, t) : null
    }, th);
    if (!st) {
      ctx.fillStyle = th.text;
      ctx.font = '13px sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      const text = !Shown.states ? 'pick or drop result.txt' : Shown.isHole(Shown.s) ? 'state ' + Shown.s + ' was in a damaged block (skipped)'
        : 'result.txt has no state ' + Shown.s;
      if (v.name !== 'end') ctx.fillText(text, w / 2, h / 2);
    }
    A.describe(v.canvas, viewText(v, st, t, w, h, points, out.marks));
    drawn[v.name] = {
      width: w, height: h, scale: camera.scale,
      box: { left: t.px(0), right: t.px(BOX[v.h]), top: t.py(BOX[v.v]), bottom: t.py(0) },
      points: points, marks: out.marks, labels: out.labels, t: t
    };
  }

  const EDGE_WORDS = {
    '-1,-1': 'above and left', '0,-1': 'above', '1,-1': 'above and right', '-1,0': 'left', '1,0': 'right',
    '-1,1': 'below and left', '0,1': 'below', '1,1': 'below and right'
  };
  // A view in words: the state, the part of the box in sight, the particles
  // outside the box and those beyond the edges, the particle followed.
  function viewText(v, st, t, w, h, points, marks) {
    const name = v.label.replace(':', ' of the box,');
    if (!st) return name + ': ' + (!Shown.states ? 'no run loaded' : 'no state ' + Shown.s + ' to show');
    const round = (x) => fmt(Number(x.toPrecision(3)));
    const placed = points.filter((q) => q).length;
    const beyond = marks.reduce((n, m) => n + m.count, 0);
    const outside = points.filter((q) => q && q.outside).length;
    let text = name + ', state ' + Shown.s + ': ' + v.h + ' from ' + round(t.wx(0)) + ' to ' + round(t.wx(w)) + ', ' +
      v.v + ' from ' + round(t.wy(h)) + ' to ' + round(t.wy(0)) + '; ' + (placed - beyond) + ' of ' + placed +
      ' particles with a finite position in sight, ' + outside + ' outside the box';
    if (marks.length) text += '; beyond the view: ' + marks.map((m) => m.count + ' ' + EDGE_WORDS[m.dir]).join(', ');
    const p = Shown.selected;
    if (p != null) {
      const k = p * F;
      text += '; particle ' + p + ' followed, at ' + v.h + ' = ' + fmt(st[k + FIELD[v.h]]) + ', ' + v.v + ' = ' + fmt(st[k + FIELD[v.v]]);
    }
    return text;
  }

  function renderLegend(colours) {
    const th = A.theme();
    const lw = Math.max(200, Math.min(460, A.widthFor(el.legend)));
    const ctx = A.sizeCanvas(el.legend, lw, 34);
    // With nothing to colour, no key: neither a sample scale nor the edge mark's example.
    const none = !Shown.currentState();
    el.legend.parentNode.classList.toggle('empty', none);
    if (none) {
      ctx.clearRect(0, 0, lw, 34);
      legendInfo = { mode: 'none' };
    } else if (colours.mode === 'speed') {
      legendInfo = Draw.drawLegend(ctx, lw, 34, colours.max, th, colours.log);
      legendInfo.log = colours.log;
    } else {
      const items = colours.mode === 'index'
        ? colours.of.map((colour, p) => ({ colour: colour, text: String(p) }))
        : Analysis.BANDS.map((label, b) => ({ colour: Draw.bandColour(b), text: label })).concat([{ colour: Draw.bandColour(-1), text: 'none' }]);
      Draw.drawKey(ctx, lw, 34, items, th, colours.mode === 'index');
      legendInfo = { mode: colours.mode };
    }
    legendInfo.text = colours.text;
    el.legendCaption.textContent = colours.text;
    A.describe(el.legend, 'colour key: ' + (none ? 'nothing shown' : colours.text));
  }

  function statusText(st) {
    if (!st) return '';
    const o = Analysis.outsideCount(st);
    let status = A.plural(o.outside, 'particle') + ' outside the box';
    if (o.notFinite) status += '; ' + o.notFinite + ' with a position that is not finite (not drawn)';
    status += '. Total kinetic energy: ' + fmt(Shown.derived && Shown.s < Shown.derived.E.length ? Shown.derived.E[Shown.s] : Analysis.energy(st)) + '.';
    const off = VIEWS.map((v) => drawn[v.name].marks.reduce((n, m) => n + m.count, 0));
    if (off.some((n) => n > 0)) status += ' Beyond the view\'s edges: ' + off[0] + ' (top), ' + off[1] + ' (side), ' + off[2] + ' (end).';
    return status;
  }

  function renderViews() {
    const st = Shown.currentState();
    const next = layout();
    const resized = next.w !== size.w || next.h !== size.h;
    size = next;
    if (camera.mode === 'box' && (resized || camera.scale === 1)) fitBox();
    const colours = colouring(st);
    // Each particle's colour once, for all three views.
    colours.of = st ? Array.from({ length: A.PARTICLES }, (x, p) => colours.colour(p)) : [];
    const r = Math.max(MIN_DISC_PX, R * camera.scale);
    VIEWS.forEach((v) => renderView(v, st, colours, r));
    renderLegend(colours);
    el.boxStatus.textContent = statusText(st);
    const shown = Shown.selected != null ? Shown.selected : Shown.hover;
    el.particleInfo.textContent = shown != null && st ? particleText(shown).replace(/\n/g, '   ')
      : (A.touchInput() ? 'Tap a particle to see and follow it.' : 'Hover over a particle to see it; click to follow it.');
    el.viewsHint.textContent = A.touchInput() ? 'pinch: zoom · drag: pan · tap: follow a particle (empty space: let go)'
      : 'wheel: zoom · drag: pan · click: follow a particle (empty space: let go)';
  }

  function particleText(p) {
    const st = Shown.currentState();
    if (!st || p == null) return '';
    const k = p * F;
    return 'particle ' + p + '\nposition (' + fmt(st[k]) + ', ' + fmt(st[k + 1]) + ', ' + fmt(st[k + 2]) +
      ')\nvelocity (' + fmt(st[k + 3]) + ', ' + fmt(st[k + 4]) + ', ' + fmt(st[k + 5]) +
      ')\nspeed ' + fmt(Analysis.speedOf(st, p)) + (isOutside(st[k], st[k + 1], st[k + 2]) ? '\noutside the box' : '');
  }

  function hitTest(view, x, y) {
    const d = drawn[view];
    if (!d) return null;
    for (let p = d.points.length - 1; p >= 0; p--) {
      const q = d.points[p];
      if (!q) continue;
      const dx = q.px - x, dy = q.py - y;
      if (dx * dx + dy * dy <= (q.r + 1) * (q.r + 1)) return p;
    }
    return null;
  }

  function showTooltip(text, ev) {
    const tip = el.tooltip;
    if (!text) { tip.hidden = true; return; }
    tip.hidden = false;
    tip.textContent = text;
    // Beside the cursor, flipped to its other side near the window's edges.
    const tw = tip.offsetWidth, th = tip.offsetHeight;
    let x = ev.clientX + 14, y = ev.clientY + 12;
    if (x + tw > root.innerWidth - 4) x = Math.max(4, ev.clientX - 14 - tw);
    if (y + th > root.innerHeight - 4) y = Math.max(4, ev.clientY - 12 - th);
    tip.style.left = x + 'px';
    tip.style.top = y + 'px';
  }

  // Zooms by k about the view's pixel (mx, my): the world point there stays there.
  function zoomAbout(v, mx, my, k) {
    const t = drawn[v.name] && drawn[v.name].t;
    if (!t) return;
    const { w, h } = transformOf(v);
    const wx = t.wx(mx), wy = t.wy(my);
    const scale = Math.max(1e-9, Math.min(1e4, camera.scale * k));
    camera.mode = 'manual';
    camera[v.h] = wx - (mx - w / 2) / scale;
    camera[v.v] = wy + (my - h / 2) / scale;
    camera.scale = scale;
  }

  // One finger or the mouse pans (a press that does not move selects); two
  // fingers pinch: the distance between them zooms about their midpoint,
  // and moving them together pans.
  function attach(v) {
    const c = v.canvas;
    const touches = new Map();
    let drag = null, pinch = null;
    const local = (ev) => { const rc = c.getBoundingClientRect(); return { x: ev.clientX - rc.left, y: ev.clientY - rc.top }; };
    const pair = () => {
      const [a, b] = Array.from(touches.values());
      return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, d: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)) };
    };
    c.addEventListener('pointerdown', (ev) => {
      if (ev.button !== 0) return;
      touches.set(ev.pointerId, local(ev));
      c.setPointerCapture && c.setPointerCapture(ev.pointerId);
      if (touches.size === 2) { drag = null; pinch = pair(); return; }
      if (touches.size === 1) drag = { x: ev.clientX, y: ev.clientY, h: camera[v.h], v: camera[v.v], moved: false };
    });
    c.addEventListener('pointermove', (ev) => {
      if (touches.has(ev.pointerId)) touches.set(ev.pointerId, local(ev));
      if (pinch && touches.size >= 2) {
        const now = pair();
        zoomAbout(v, pinch.x, pinch.y, now.d / pinch.d);
        camera[v.h] -= (now.x - pinch.x) / camera.scale;
        camera[v.v] += (now.y - pinch.y) / camera.scale;
        pinch = now;
        el.tooltip.hidden = true;
        A.render();
        return;
      }
      if (drag) {
        const dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
        if (!drag.moved && dx * dx + dy * dy < 16) return;
        drag.moved = true;
        camera.mode = 'manual';
        camera[v.h] = drag.h - dx / camera.scale;
        camera[v.v] = drag.v + dy / camera.scale;
        el.tooltip.hidden = true;
        A.render();
        return;
      }
      if (ev.pointerType === 'touch') return;
      const m = local(ev);
      const hit = hitTest(v.name, m.x, m.y);
      if (hit !== Shown.hover) { Shown.pointAt(hit); A.render(); }
      showTooltip(hit != null ? particleText(hit) : '', ev);
    });
    const end = (ev, cancelled) => {
      touches.delete(ev.pointerId);
      if (pinch) { if (touches.size < 2) pinch = null; drag = null; return; }
      const was = drag;
      drag = null;
      if (!was || was.moved || cancelled) return;
      const m = local(ev);
      Shown.select(hitTest(v.name, m.x, m.y));
      A.render();
    };
    c.addEventListener('pointerup', (ev) => end(ev, false));
    c.addEventListener('pointercancel', (ev) => end(ev, true));
    c.addEventListener('pointerleave', (ev) => {
      if (ev.pointerType === 'touch') return;
      el.tooltip.hidden = true;
      if (Shown.hover != null) { Shown.pointAt(null); A.render(); }
    });
    c.addEventListener('wheel', (ev) => {
      ev.preventDefault();
      const m = local(ev);
      zoomAbout(v, m.x, m.y, Math.exp(-Math.max(-300, Math.min(300, A.wheelPixels(ev))) * 0.002));
      A.render();
    }, { passive: false });
  }
  VIEWS.forEach(attach);

  // The keyboard on a focused view: + and − zoom about its middle, the
  // arrows pan, 0 fits the box; , and . choose the particle before or after
  // the one chosen, Escape lets it go. The keys a view uses are on the
  // canvas (data-keys), so that the time bar's keys leave them alone.
  const PAN_PX = 40;
  function keyOnView(v, ev) {
    const { w, h } = transformOf(v);
    const pan = PAN_PX / camera.scale;
    const pick = (d) => {
      const n = A.PARTICLES;
      const p = Shown.selected == null ? (d > 0 ? 0 : n - 1) : (Shown.selected + d + n) % n;
      Shown.select(p);
      Shown.pointAt(p);
    };
    const act = {
      '+': () => zoomAbout(v, w / 2, h / 2, 1.25), '=': () => zoomAbout(v, w / 2, h / 2, 1.25),
      '-': () => zoomAbout(v, w / 2, h / 2, 0.8),
      ArrowLeft: () => { camera.mode = 'manual'; camera[v.h] -= pan; },
      ArrowRight: () => { camera.mode = 'manual'; camera[v.h] += pan; },
      ArrowUp: () => { camera.mode = 'manual'; camera[v.v] += pan; },
      ArrowDown: () => { camera.mode = 'manual'; camera[v.v] -= pan; },
      '0': () => fitBox(),
      ',': () => pick(-1), '.': () => pick(1),
      Escape: () => { Shown.select(null); Shown.pointAt(null); },
    }[ev.key];
    if (!act || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    ev.preventDefault();
    act();
    A.render();
  }
  VIEWS.forEach((v) => {
    v.canvas.tabIndex = 0;
    v.canvas.dataset.keys = 'ArrowLeft ArrowRight ArrowUp ArrowDown';
    v.canvas.addEventListener('keydown', (ev) => keyOnView(v, ev));
  });

  el.fitBox.addEventListener('click', () => { fitBox(); A.render(); });
  el.fitAll.addEventListener('click', () => { fitParticles(); A.render(); });
  el.colourScale.addEventListener('change', () => A.render());

  function copyView(v) {
    if (!v) return null;
    return {
      width: v.width, height: v.height, scale: v.scale, box: Object.assign({}, v.box),
      points: v.points.map((q) => (q ? Object.assign({}, q) : null)),
      marks: v.marks.map((m) => Object.assign({}, m)),
      labels: v.labels.map((l) => Object.assign({}, l))
    };
  }

  root.GasViews = {
    render: renderViews,
    snapshot: () => ({
      top: copyView(drawn.top), side: copyView(drawn.side), end: copyView(drawn.end),
      camera: Object.assign({}, camera),
      legend: legendInfo ? Object.assign({}, legendInfo) : null
    }),
    tooltip: () => (el.tooltip.hidden ? null : el.tooltip.textContent),
    showTooltip: showTooltip,
    canvases: () => VIEWS.map((v) => v.canvas)
  };
})(window);
