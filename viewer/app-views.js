// The two particle views (top x–y, side x–z), to scale and sharing the x
// axis: colours by speed, zoom with the wheel, pan by dragging, the two
// fits, hovering and selecting a particle.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app, fmt = A.fmt;
  const Draw = root.GasDraw, Analysis = root.GasAnalysis;
  const R = A.RADIUS, BOX = A.BOX, F = A.FIELDS;
  const PAD = 10;
  const MIN_DISC_PX = 2.5;   // a disc drawn to scale may be far smaller; it would not be seen
  const MOST = 0.9;          // "fit the particles" fits this share of them on each axis

  const VIEWS = [
    { name: 'top', canvas: el.topView, axis: 1, height: BOX.y, label: 'top view: x–y' },
    { name: 'side', canvas: el.sideView, axis: 2, height: BOX.z, label: 'side view: x–z' }
  ];

  // Pixels per unit and the world point at each view's centre. 'box' follows
  // the canvas size; after a fit, a zoom or a pan it stays where it was put,
  // also while playing, until the next fit.
  const camera = { mode: 'box', scale: 1, cx: BOX.x / 2, cy: { top: BOX.y / 2, side: BOX.z / 2 } };
  const drawn = { top: null, side: null };
  let size = { w: 0, h: 0 };
  let legendInfo = null;

  function fitBox() {
    camera.mode = 'box';
    camera.scale = Math.min((size.w - 2 * PAD) / (BOX.x + 2 * R + 2), (size.h - 2 * PAD) / (BOX.y + 2 * R + 2));
    camera.cx = BOX.x / 2;
    camera.cy = { top: BOX.y / 2, side: BOX.z / 2 };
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
    const st = A.currentState();
    if (!st) { fitBox(); return; }
    const col = (f) => { const out = []; for (let p = 0; p < A.PARTICLES; p++) out.push(st[p * F + f]); return out; };
    const x = mostOf(col(0), BOX.x), y = mostOf(col(1), BOX.y), z = mostOf(col(2), BOX.z);
    camera.mode = 'fit';
    camera.scale = Math.min((size.w - 2 * PAD) / (x.hi - x.lo), (size.h - 2 * PAD) / (y.hi - y.lo), (size.h - 2 * PAD) / (z.hi - z.lo));
    camera.cx = (x.lo + x.hi) / 2;
    camera.cy = { top: (y.lo + y.hi) / 2, side: (z.lo + z.hi) / 2 };
  }

  function speedOf(st, p) {
    const k = p * F;
    return Math.sqrt((st[k + 3] * st[k + 3] + st[k + 4] * st[k + 4]) + st[k + 5] * st[k + 5]);
  }

  // The speed that takes the top colour, and how it was chosen.
  function colourScale(st) {
    const mode = el.colourScale.value;
    let max = 0, text;
    if (mode === 'run' && app.snap) {
      max = app.snap.maxSpeed;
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
    return { max: max, text: text || '', log: mode === 'log' };
  }

  // A position that is not a number is neither in the box nor outside it.
  function isOutside(x, y, z) { return x === x && y === y && z === z && !Analysis.inBox(x, y, z); }

  function renderViews() {
    const st = A.currentState();
    const w = Math.max(200, A.widthFor(el.topView));
    // On a wide screen the views share the column's height with the panels below.
    const h = root.innerWidth >= 1400 ? Math.max(140, Math.min(230, Math.floor((root.innerHeight - 620) / 2)))
      : Math.max(120, Math.min(200, Math.round(w * 0.16)));
    const resized = w !== size.w || h !== size.h;
    size = { w: w, h: h };
    if (camera.mode === 'box' && (resized || camera.scale === 1)) fitBox();
    const scale = colourScale(st);
    const r = Math.max(MIN_DISC_PX, R * camera.scale);
    const th = A.theme();
    VIEWS.forEach((v) => {
      const ctx = A.sizeCanvas(v.canvas, w, h);
      const t = Draw.viewTransform(camera.cx, camera.cy[v.name], camera.scale, w, h);
      const points = [];
      for (let p = 0; p < A.PARTICLES; p++) {
        if (!st) { points.push(null); continue; }
        const x = st[p * F], y = st[p * F + v.axis];
        if (!A.isFiniteNumber(x) || !A.isFiniteNumber(y)) { points.push(null); continue; }
        points.push({
          px: t.px(x), py: t.py(y), r: r,
          colour: Draw.colourAt(Draw.speedUnit(speedOf(st, p), scale.max, scale.log)),
          outside: isOutside(x, st[p * F + 1], st[p * F + 2])
        });
      }
      const marks = Draw.drawBoxView(ctx, w, h, t, {
        boxLength: BOX.x, boxHeight: v.height, label: v.label,
        points: points, selected: app.selected != null ? app.selected : app.hover
      }, th);
      if (!st) {
        ctx.fillStyle = th.text;
        ctx.font = '13px sans-serif';
        ctx.textAlign = 'center';
        ctx.textBaseline = 'middle';
        ctx.fillText(app.run ? 'result.txt has no state ' + app.s : 'pick or drop result.txt', w / 2, h / 2);
      }
      drawn[v.name] = {
        width: w, height: h, scale: camera.scale,
        box: { left: t.px(0), right: t.px(BOX.x), top: t.py(v.height), bottom: t.py(0) },
        points: points, marks: marks, t: t
      };
    });
    const lw = Math.max(200, Math.min(460, A.widthFor(el.legend)));
    legendInfo = Draw.drawLegend(A.sizeCanvas(el.legend, lw, 34), lw, 34, scale.max, th, scale.log);
    legendInfo.log = scale.log;
    legendInfo.text = st ? 'speed |V|, 0 to ' + fmt(scale.max) + ': ' + scale.text : 'speed |V|';
    el.legendCaption.textContent = legendInfo.text;

    let status = '';
    if (st) {
      const o = Analysis.outsideCount(st);
      status = A.plural(o.outside, 'particle') + ' outside the box';
      if (o.notFinite) status += '; ' + o.notFinite + ' with a position that is not finite (not drawn)';
      status += '. Total kinetic energy: ' + fmt(app.derived && app.s < app.derived.E.length ? app.derived.E[app.s] : Analysis.energy(st)) + '.';
      const off = VIEWS.map((v) => drawn[v.name].marks.reduce((n, m) => n + m.count, 0));
      if (off[0] || off[1]) status += ' Beyond the view\'s edges: ' + off[0] + ' (top), ' + off[1] + ' (side).';
    }
    el.boxStatus.textContent = status;
    const shown = app.selected != null ? app.selected : app.hover;
    el.particleInfo.textContent = shown != null && st ? particleText(shown).replace(/\n/g, '   ')
      : 'Hover over a particle to see it; click to keep it selected.';
  }
  A.onRender(renderViews);

  function particleText(p) {
    const st = A.currentState();
    if (!st || p == null) return '';
    const k = p * F;
    return 'particle ' + p + '\nposition (' + fmt(st[k]) + ', ' + fmt(st[k + 1]) + ', ' + fmt(st[k + 2]) +
      ')\nvelocity (' + fmt(st[k + 3]) + ', ' + fmt(st[k + 4]) + ', ' + fmt(st[k + 5]) +
      ')\nspeed ' + fmt(speedOf(st, p)) + (isOutside(st[k], st[k + 1], st[k + 2]) ? '\noutside the box' : '');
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

  VIEWS.forEach((v) => {
    const c = v.canvas;
    let drag = null;
    const local = (ev) => { const rc = c.getBoundingClientRect(); return { x: ev.clientX - rc.left, y: ev.clientY - rc.top }; };
    c.addEventListener('pointerdown', (ev) => {
      if (ev.button !== 0) return;
      drag = { x: ev.clientX, y: ev.clientY, cx: camera.cx, cy: camera.cy[v.name], moved: false };
      c.setPointerCapture && c.setPointerCapture(ev.pointerId);
    });
    c.addEventListener('pointermove', (ev) => {
      if (drag) {
        const dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
        if (!drag.moved && dx * dx + dy * dy < 16) return;
        drag.moved = true;
        camera.mode = 'manual';
        camera.cx = drag.cx - dx / camera.scale;
        camera.cy[v.name] = drag.cy + dy / camera.scale;
        el.tooltip.hidden = true;
        A.render();
        return;
      }
      const m = local(ev);
      const hit = hitTest(v.name, m.x, m.y);
      if (hit !== app.hover) { app.hover = hit; A.render(); }
      showTooltip(hit != null ? particleText(hit) : '', ev);
    });
    c.addEventListener('pointerup', (ev) => {
      const was = drag;
      drag = null;
      if (!was || was.moved) return;
      const m = local(ev);
      app.selected = hitTest(v.name, m.x, m.y);
      A.render();
    });
    c.addEventListener('pointerleave', () => {
      el.tooltip.hidden = true;
      if (app.hover != null) { app.hover = null; A.render(); }
    });
    c.addEventListener('wheel', (ev) => {
      ev.preventDefault();
      const m = local(ev);
      const t = drawn[v.name] && drawn[v.name].t;
      if (!t) return;
      const wx = t.wx(m.x), wy = t.wy(m.y);
      const k = Math.exp(-Math.max(-300, Math.min(300, A.wheelPixels(ev))) * 0.002);
      const scale = Math.max(1e-9, Math.min(1e4, camera.scale * k));
      camera.mode = 'manual';
      // The world point under the cursor stays under it.
      camera.cx = wx - (m.x - size.w / 2) / scale;
      camera.cy[v.name] = wy + (m.y - size.h / 2) / scale;
      camera.scale = scale;
      A.render();
    }, { passive: false });
  });

  el.fitBox.addEventListener('click', () => { fitBox(); A.render(); });
  el.fitAll.addEventListener('click', () => { fitParticles(); A.render(); });
  el.colourScale.addEventListener('change', () => A.render());

  function copyView(v) {
    if (!v) return null;
    return {
      width: v.width, height: v.height, scale: v.scale, box: Object.assign({}, v.box),
      points: v.points.map((q) => (q ? Object.assign({}, q) : null)),
      marks: v.marks.map((m) => Object.assign({}, m))
    };
  }

  root.GasViews = {
    snapshot: () => ({
      top: copyView(drawn.top), side: copyView(drawn.side),
      camera: { mode: camera.mode, scale: camera.scale, cx: camera.cx, cy: Object.assign({}, camera.cy) },
      legend: legendInfo ? Object.assign({}, legendInfo) : null
    }),
    tooltip: () => (el.tooltip.hidden ? null : el.tooltip.textContent),
    showTooltip: showTooltip,
    canvases: () => VIEWS.map((v) => v.canvas)
  };
})(window);
