//# allFunctionsCalledOnLoad
// Drawing helpers: colour scales, the box projections, the time plots and
// the speed histogram. All but TimePlot are functions of their inputs and a
// canvas context; a TimePlot keeps what one plot needs between draws (its
// series, window, columns and picture) and nothing of the rest of the page.
(function (root) {
  'use strict';

  const formatNumber = root.GasParse.formatNumber;

  // Colour scale (viridis-like), t in [0, 1]. `lift` (0 to 1) mixes the
  // slow end with white, fading out towards the fast end: on a dark
  // background the dark purple of the slowest particles would vanish.
  const STOPS = [
    [68, 1, 84], [72, 40, 120], [62, 73, 137], [49, 104, 142], [38, 130, 142],
    [31, 158, 137], [53, 183, 121], [110, 206, 88], [181, 222, 43], [253, 231, 37]
  ];
  const NAN_COLOUR = '#9a9a9a';
  // The scale's red, green and blue at t (a number), written into out[at..at+2].
  function colourInto(out, at, t, lift) {
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const f = t * (STOPS.length - 1);
    const i = Math.min(STOPS.length - 2, Math.floor(f));
    const u = f - i;
    const a = STOPS[i], b = STOPS[i + 1];
    const mix = lift ? lift * (1 - t) : 0;
    for (let k = 0; k < 3; k++) out[at + k] = Math.round((a[k] + (b[k] - a[k]) * u) * (1 - mix) + 255 * mix);
  }
  const rgb = [0, 0, 0];
  function colourAt(t, lift) {
    if (!(t === t)) return NAN_COLOUR;
    colourInto(rgb, 0, t, lift);
    return 'rgb(' + rgb[0] + ',' + rgb[1] + ',' + rgb[2] + ')';
  }

  // Colours told apart by hue for particle indices (the golden angle keeps
  // neighbours apart), and one per wall band with grey for none.
  function indexColour(p, dark) {
    return 'hsl(' + ((p * 137.508) % 360).toFixed(1) + ',70%,' + (dark ? 62 : 45) + '%)';
  }
  const BAND_COLOURS = ['#e8590c', '#2f9e44', '#1971c2', '#c2255c', '#0c8599', '#7048e8'];
  const NO_BAND_COLOUR = '#9aa3ad';
  function bandColour(band) { return band >= 0 ? BAND_COLOURS[band] : NO_BAND_COLOUR; }

  // The canvas colours, taken from the page's style sheet so that the
  // canvases follow a dark colour scheme with the rest of the page.
  const FALLBACK = {
    bg: '#fbfbf8', box: '#eef3f8', grid: '#dde3ea', boxLine: '#2b3a4a', text: '#334',
    labelBg: 'rgba(251,251,248,0.85)', plotBg: '#ffffff', axis: '#889', plotGrid: '#eceff3',
    marker: '#e4002b', markerText: '#ffffff', hover: 'rgba(40,40,60,0.55)', band: 'rgba(59,130,246,0.2)', discEdge: 'rgba(0,0,0,0.55)',
    bar: '#8aa4c8', curve: '#d9480f',
    seriesF: '#d9480f', seriesP: '#1971c2', seriesD: '#2f9e44', seriesE: '#7048e8', seriesV: '#c2255c',
    lift: '0'
  };
  const CSS_NAMES = {
    bg: '--canvas-bg', box: '--canvas-box', grid: '--canvas-grid', boxLine: '--canvas-box-line',
    text: '--canvas-text', labelBg: '--canvas-label-bg', plotBg: '--plot-bg', axis: '--plot-axis',
    plotGrid: '--plot-grid', marker: '--marker', markerText: '--marker-text', hover: '--plot-hover', band: '--plot-band',
    discEdge: '--disc-edge', bar: '--hist-bar', curve: '--hist-curve',
    seriesF: '--series-f', seriesP: '--series-p', seriesD: '--series-d', seriesE: '--series-e', seriesV: '--series-v',
    lift: '--ramp-lift'
  };
  function theme() {
    const out = Object.assign({}, FALLBACK);
    if (typeof document !== 'undefined') {
      const cs = getComputedStyle(document.documentElement);
      Object.keys(CSS_NAMES).forEach((k) => {
        const v = cs.getPropertyValue(CSS_NAMES[k]).trim();
        if (v) out[k] = v;
      });
    }
    out.lift = Number(out.lift) || 0;
    return out;
  }

  // Tick values covering [lo, hi] at a 1-2-5 step, about `count` of them.
  function niceTicks(lo, hi, count) {
    if (!(hi > lo)) return [lo];
    const raw = (hi - lo) / Math.max(1, count);
    const mag = Math.pow(10, Math.floor(Math.log10(raw)));
    const r = raw / mag;
    const step = mag * (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10);
    const out = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
      out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
      if (out.length > 50) break;
    }
    return out;
  }

  // A uniform world-to-pixel map with `scale` pixels per unit and the world
  // point (cx, cy) at the centre of a w × h canvas, y pointing up.
  function viewTransform(cx, cy, scale, w, h) {
    return {
      scale: scale,
      px: (x) => w / 2 + (x - cx) * scale,
      py: (y) => h / 2 - (y - cy) * scale,
      wx: (px) => cx + (px - w / 2) / scale,
      wy: (py) => cy - (py - h / 2) / scale
    };
  }

  // Text on a backing so it stays legible over the discs, unless its
  // backing would overlap one of the rectangles `avoid` ({left, top, right,
  // bottom}). Returns its box when it was drawn, else null.
  function label(ctx, th, text, x, y, avoid) {
    const width = ctx.measureText(text).width;
    const left = ctx.textAlign === 'center' ? x - width / 2 : ctx.textAlign === 'right' ? x - width : x;
    const top = ctx.textBaseline === 'bottom' ? y - 11 : ctx.textBaseline === 'middle' ? y - 6 : y - 1;
    const box = { left: left - 2, top: top, right: left + width + 2, bottom: top + 13 };
    if (avoid && avoid.some((r) => r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom)) return null;
    ctx.fillStyle = th.labelBg;
    ctx.fillRect(box.left, box.top, box.right - box.left, 13);
    ctx.fillStyle = th.text;
    ctx.fillText(text, x, y);
    box.text = text;
    return box;
  }

  const ARROWS = { '-1,-1': '↖', '0,-1': '↑', '1,-1': '↗', '-1,0': '←', '1,0': '→', '-1,1': '↙', '0,1': '↓', '1,1': '↘' };

  // Draws one projection of the box. `points` holds, per particle,
  // {px, py, r, colour, outside} in canvas pixels, or null when it cannot be
  // drawn. Inside the box a disc is filled translucently, so that overlaps
  // show; outside it is a ring. `trail` ([[px, py] or null, ...], oldest
  // first) is drawn under the discs. Particles whose disc lies wholly off
  // the canvas are counted per direction and marked at that edge; no tick
  // label is drawn under such a mark. Returns the marks ([{dir, arrow,
  // count, x, y, left, top, right, bottom}]) and the labels drawn ([{text,
  // left, top, right, bottom}]).
  function drawBoxView(ctx, w, h, t, opts, th) {
    th = th || FALLBACK;
    const ticks = drawFrame(ctx, w, h, t, opts, th);
    if (opts.trail) drawTrail(ctx, opts.trail, th);
    const groups = drawDiscs(ctx, w, h, opts.points, th);
    if (opts.selected != null && opts.points[opts.selected]) {
      const sq = opts.points[opts.selected];
      ctx.beginPath();
      ctx.arc(sq.px, sq.py, sq.r + 3, 0, Math.PI * 2);
      ctx.strokeStyle = th.marker;
      ctx.lineWidth = 2.5;
      ctx.stroke();
    }
    const marks = placeMarks(ctx, w, h, groups);
    const labels = drawTickLabels(ctx, w, h, t, ticks, opts.label, marks, th);
    marks.forEach((m) => {
      ctx.font = 'bold 12px sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = th.marker;
      ctx.fillRect(m.left, m.top, m.right - m.left, m.bottom - m.top);
      // The mark's text in the colour that reads on it (dark on the dark scheme's light red).
      ctx.fillStyle = th.markerText;
      ctx.fillText(m.arrow + ' ' + m.count, m.x, m.y);
    });
    return { marks: marks, labels: labels };
  }

  // The background, the box, the grid and its outline; returns the ticks.
  function drawFrame(ctx, w, h, t, opts, th) {
    ctx.clearRect(0, 0, w, h);
    ctx.fillStyle = th.bg;
    ctx.fillRect(0, 0, w, h);
    const bx0 = t.px(0), bx1 = t.px(opts.boxLength), by0 = t.py(opts.boxHeight), by1 = t.py(0);
    ctx.fillStyle = th.box;
    ctx.fillRect(bx0, by0, bx1 - bx0, by1 - by0);
    const xt = niceTicks(t.wx(0), t.wx(w), Math.max(2, Math.round(w / 110)));
    const yt = niceTicks(t.wy(h), t.wy(0), Math.max(2, Math.round(h / 45)));
    ctx.strokeStyle = th.grid;
    ctx.lineWidth = 1;
    xt.forEach((v) => {
      const x = Math.round(t.px(v)) + 0.5;
      ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, h); ctx.stroke();
    });
    yt.forEach((v) => {
      const y = Math.round(t.py(v)) + 0.5;
      ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(w, y); ctx.stroke();
    });
    ctx.strokeStyle = th.boxLine;
    ctx.lineWidth = 2;
    ctx.strokeRect(bx0, by0, bx1 - bx0, by1 - by0);
    return { x: xt, y: yt };
  }

  function drawTrail(ctx, trail, th) {
    ctx.strokeStyle = th.marker;
    ctx.lineWidth = 1.5;
    for (let i = 1; i < trail.length; i++) {
      const a = trail[i - 1], b = trail[i];
      if (!a || !b) continue;
      ctx.globalAlpha = 0.15 + 0.75 * i / trail.length;
      ctx.beginPath(); ctx.moveTo(a[0], a[1]); ctx.lineTo(b[0], b[1]); ctx.stroke();
    }
    ctx.globalAlpha = 1;
  }

  // The discs on the canvas; those wholly off it are grouped by direction.
  function drawDiscs(ctx, w, h, pts, th) {
    const groups = {};
    for (let p = 0; p < pts.length; p++) {
      const q = pts[p];
      if (!q) continue;
      const dx = q.px + q.r < 0 ? -1 : q.px - q.r > w ? 1 : 0;
      const dy = q.py + q.r < 0 ? -1 : q.py - q.r > h ? 1 : 0;
      if (dx !== 0 || dy !== 0) {
        const key = dx + ',' + dy;
        const g = groups[key] || (groups[key] = { dir: key, arrow: ARROWS[key], count: 0, sx: 0, sy: 0 });
        g.count++;
        g.sx += Math.max(0, Math.min(w, q.px));
        g.sy += Math.max(0, Math.min(h, q.py));
        continue;
      }
      ctx.beginPath();
      ctx.arc(q.px, q.py, q.r, 0, Math.PI * 2);
      if (q.outside) {
        // A ring in the particle's colour over a thin one in the edge
        // colour, so that dark rings stay visible on a dark background.
        const lw = Math.max(1.5, Math.min(3, q.r / 3));
        ctx.lineWidth = lw + 1.5;
        ctx.strokeStyle = th.discEdge;
        ctx.globalAlpha = 0.5;
        ctx.stroke();
        ctx.globalAlpha = 1;
        ctx.lineWidth = lw;
        ctx.strokeStyle = q.colour;
        ctx.stroke();
      } else {
        ctx.fillStyle = q.colour;
        ctx.globalAlpha = 0.55;
        ctx.fill();
        ctx.globalAlpha = 1;
        ctx.lineWidth = 1;
        ctx.strokeStyle = th.discEdge;
        ctx.stroke();
      }
    }
    return groups;
  }

  // Where each edge mark goes: at its edge, below the view's title at the
  // top and above the tick labels at the bottom, where its particles leave
  // along an edge. No two marks overlap: the corners are placed first, and
  // a mark that would cover one placed before it slides along its edge to
  // the nearest free place, or, where the edge has none (a narrow view),
  // moves inwards row by row.
  const CORNERS_FIRST = ['-1,-1', '1,-1', '-1,1', '1,1', '-1,0', '1,0', '0,-1', '0,1'];
  const MARK_H = 16, MARK_GAP = 2;
  function placeMarks(ctx, w, h, groups) {
    ctx.font = 'bold 12px sans-serif';
    const placed = [];
    const box = (x, y, half) => ({ left: x - half, right: x + half, top: y - MARK_H / 2, bottom: y + MARK_H / 2 });
    const inside = (b) => b.left >= 0 && b.right <= w && b.top >= 0 && b.bottom <= h;
    const covers = (o, b) => !(o.right + MARK_GAP <= b.left || b.right + MARK_GAP <= o.left || o.bottom + MARK_GAP <= b.top || b.bottom + MARK_GAP <= o.top);
    const free = (b) => inside(b) && !placed.some((o) => covers(o, b));
    // The first whole step from `at` in direction `sign` (1 or -1) along x
    // (or y) to a free place between lo and hi, at most `reach` steps, or
    // null: a mark in the way is jumped over at once, not a pixel at a time.
    function slide(alongX, at, sign, lo, hi, reach, boxAt, half) {
      for (let s = sign > 0 ? 0 : 1; s <= reach;) {
        const v = at + sign * s;
        if (v < lo || v > hi) {
          if ((sign > 0 && v > hi) || (sign < 0 && v < lo)) return null;
          s++;
          continue;
        }
        const b = boxAt(v);
        if (!inside(b)) { s++; continue; }
        const o = placed.find((q) => covers(q, b));
        if (!o) return s;
        // Past o's far side along the edge, the gap and half the mark included.
        const beyond = alongX
          ? (sign > 0 ? o.right + MARK_GAP + half - at : at - (o.left - MARK_GAP - half))
          : (sign > 0 ? o.bottom + MARK_GAP + MARK_H / 2 - at : at - (o.top - MARK_GAP - MARK_H / 2));
        s = Math.max(s + 1, Math.ceil(beyond - 1e-9));
      }
      return null;
    }
    CORNERS_FIRST.filter((k) => groups[k]).forEach((k) => {
      const g = groups[k];
      const d = k.split(',').map(Number);
      const tw = ctx.measureText(g.arrow + ' ' + g.count).width;
      const half = tw / 2 + 3;
      const xLo = 4 + tw / 2, xHi = w - 4 - tw / 2, yLo = 27, yHi = h - 24;
      const x0 = d[0] < 0 ? xLo : d[0] > 0 ? xHi : Math.max(xLo, Math.min(xHi, g.sx / g.count));
      const y0 = d[1] < 0 ? yLo : d[1] > 0 ? yHi : Math.max(yLo, Math.min(yHi, g.sy / g.count));
      // Along the edge first (a side mark up and down, a top or bottom mark
      // left and right; a corner stays in its corner), then a row inwards.
      const alongY = d[0] !== 0 && d[1] === 0, alongX = d[0] === 0;
      const inward = d[1] > 0 || (d[1] === 0 && y0 > h / 2) ? -1 : 1;
      let spot = null;
      for (let row = 0; !spot && row * (MARK_H + MARK_GAP) < h; row++) {
        const base = alongY ? { x: x0 - Math.sign(d[0]) * row * (2 * half + MARK_GAP), y: y0 } : { x: x0, y: y0 + inward * row * (MARK_H + MARK_GAP) };
        if (!alongX && !alongY) {
          const b = box(base.x, base.y, half);
          if (free(b)) spot = { x: base.x, y: base.y, b: b };
          continue;
        }
        // The nearest whole step up and down the edge to a free place, the
        // step up first where both are as near.
        const at = alongX ? base.x : base.y, lo = alongX ? xLo : yLo, hi = alongX ? xHi : yHi;
        const reach = alongY ? h : w;
        const boxAt = (v) => alongX ? box(v, base.y, half) : box(base.x, v, half);
        const up = slide(alongX, at, 1, lo, hi, reach, boxAt, half), down = slide(alongX, at, -1, lo, hi, reach, boxAt, half);
        const s = up !== null && (down === null || up <= down) ? up : down === null ? null : -down;
        if (s !== null) {
          const x = alongX ? at + s : base.x, y = alongY ? at + s : base.y;
          spot = { x: x, y: y, b: boxAt(at + s) };
        }
      }
      if (!spot) spot = { x: x0, y: y0, b: box(x0, y0, half) };
      placed.push(Object.assign({ dir: g.dir, arrow: g.arrow, count: g.count, x: spot.x, y: spot.y }, spot.b));
    });
    return placed;
  }

  function drawTickLabels(ctx, w, h, t, ticks, title, marks, th) {
    const drawn = [];
    const keep = (box) => { if (box) drawn.push(box); };
    ctx.font = '10px sans-serif';
    ctx.textBaseline = 'bottom';
    ctx.textAlign = 'center';
    ticks.x.forEach((v) => {
      const text = formatNumber(v);
      const half = ctx.measureText(text).width / 2 + 3;
      const x = Math.round(t.px(v));
      if (x - half >= 0 && x + half <= w) keep(label(ctx, th, text, x, h - 1, marks));
    });
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    ticks.y.forEach((v) => {
      const ly = Math.round(t.py(v));
      if (ly > 20 && ly < h - 18) keep(label(ctx, th, formatNumber(v), 3, ly, marks));
    });
    ctx.font = 'bold 11px sans-serif';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'top';
    keep(label(ctx, th, title, w - 4, 3, marks));
    return drawn;
  }

  // The colour bar from 0 to `max`, its ticks, and the maximum written at
  // the bar's right end (faster particles take the top colour).
  // A speed's place on the colour scale, 0 to 1: linear up to `max`, or
  // logarithmic (log(1 + v) / log(1 + max)), which spreads the slow ones.
  function speedUnit(v, max, log) {
    return log ? Math.log10(1 + v) / Math.log10(1 + max) : v / max;
  }

  // The colour bar's pixels, one colour per CSS pixel column from x0 to x1
  // at the canvas's pixel density, put as one image: a fill style per column
  // would have the browser parse a colour text for each of them. The image
  // is kept for the next legend of the same size and colours.
  let barImage = null, barKey = '';
  function drawBar(ctx, x0, x1, y0, bh, lift) {
    const m = ctx.getTransform(), r = m.a || 1;
    // Whole columns: the last one reaches past x1, under the frame's edge.
    const X0 = Math.round(x0 * r), X1 = Math.round(Math.ceil(x1) * r), Y0 = Math.round(y0 * r), H = Math.round((y0 + bh) * r) - Y0;
    if (!(X1 > X0 && H > 0)) return;
    const key = [x0, x1, Y0, H, r, lift].join(' ');
    if (key !== barKey) {
      barImage = ctx.createImageData(X1 - X0, H);
      const px = barImage.data, W = X1 - X0;
      for (let x = x0; x < x1; x++) {
        const from = Math.round(x * r) - X0, to = Math.round((x + 1) * r) - X0;
        if (to <= from) continue;
        colourInto(px, 4 * from, (x - x0) / (x1 - x0 - 1), lift);
        px[4 * from + 3] = 255;
        for (let i = from + 1; i < to; i++) px.copyWithin(4 * i, 4 * from, 4 * from + 4);
      }
      for (let y = 1; y < H; y++) px.copyWithin(4 * W * y, 0, 4 * W);
      barKey = key;
    }
    ctx.putImageData(barImage, X0 + Math.round(m.e), Y0 + Math.round(m.f));
  }

  // The fonts the canvases write in, with the characters they write: the
  // browser looks a font up (and the font that has the arrows) the first time
  // a canvas measures or writes in it, some milliseconds each, which is
  // better spent while the page is idle than in the first frame of a run.
  const CANVAS_FONTS = ['10px sans-serif', '11px sans-serif', '12px sans-serif', '13px sans-serif',
    'bold 11px sans-serif', 'bold 12px sans-serif'];
  function lookUpFonts(ctx) {
    const text = Object.values(ARROWS).join('') + ' 0123456789.e+-−–×|V|kTEFpD';
    CANVAS_FONTS.forEach((f) => { ctx.font = f; ctx.measureText(text); });
  }

  function drawLegend(ctx, w, h, max, th, log) {
    th = th || FALLBACK;
    ctx.clearRect(0, 0, w, h);
    ctx.font = '11px sans-serif';
    const maxText = formatNumber(max);
    const x0 = 6, x1 = w - Math.max(40, ctx.measureText(maxText).width + 14), y0 = 3, bh = 12;
    drawBar(ctx, x0, x1, y0, bh, th.lift);
    ctx.strokeStyle = th.axis;
    ctx.strokeRect(x0 + 0.5, y0 + 0.5, x1 - x0 - 1, bh);
    ctx.fillStyle = th.text;
    ctx.textBaseline = 'top';
    ctx.textAlign = 'center';
    const ticks = log ? logTicks(0, max) : niceTicks(0, max, Math.max(2, Math.round((x1 - x0) / 70)));
    let lastTx = -Infinity;
    ticks.forEach((v) => {
      const tx = x0 + (x1 - x0) * speedUnit(v, max, log);
      if (tx > x1 - 30 || tx - lastTx < 26) return;
      lastTx = tx;
      ctx.fillRect(tx, y0 + bh, 1, 3);
      ctx.fillText(formatNumber(v), Math.max(x0 + 4, tx), y0 + bh + 4);
    });
    ctx.textAlign = 'left';
    ctx.font = 'bold 11px sans-serif';
    ctx.fillText(maxText, x1 + 6, y0);
    return { left: x0, right: x1, max: max };
  }

  // A key of colours: `strip` draws them side by side as one bar with the
  // first and last text at its ends (the particle indices); otherwise each
  // gets a swatch and its text (the wall bands).
  function drawKey(ctx, w, h, items, th, strip) {
    th = th || FALLBACK;
    ctx.clearRect(0, 0, w, h);
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'top';
    ctx.fillStyle = th.text;
    if (strip) {
      const x0 = 6, x1 = w - 6, step = (x1 - x0) / items.length;
      items.forEach((it, i) => { ctx.fillStyle = it.colour; ctx.fillRect(x0 + i * step, 3, Math.ceil(step), 12); });
      ctx.fillStyle = th.text;
      ctx.textAlign = 'left';
      ctx.fillText(items[0].text, x0, 18);
      ctx.textAlign = 'right';
      ctx.fillText(items[items.length - 1].text, x1, 18);
      return;
    }
    let x = 6, y = 3;
    ctx.textAlign = 'left';
    items.forEach((it) => {
      const tw = ctx.measureText(it.text).width + 24;
      if (x + tw > w) { x = 6; y += 15; }
      ctx.fillStyle = it.colour;
      ctx.fillRect(x, y + 1, 11, 11);
      ctx.fillStyle = th.text;
      ctx.fillText(it.text, x + 14, y);
      x += tw;
    });
  }

  // The words of `text` in lines no wider than `width` in the context's
  // font (a word wider than that stands on a line of its own).
  function wrapText(ctx, text, width) {
    const lines = [];
    text.split(' ').forEach((word) => {
      const last = lines.length ? lines[lines.length - 1] + ' ' + word : null;
      if (last !== null && ctx.measureText(last).width <= width) lines[lines.length - 1] = last;
      else lines.push(word);
    });
    return lines;
  }

  // Per pixel column, the min and max of the finite values whose x falls in
  // that column, the first and last of them (to join the columns), which
  // columns hold +inf, -inf or nan, and whether a value that is not finite
  // lies between the column's first value and the finite value before it
  // (the line breaks there). values[i] sits at x = i + xOffset; columns
  // cover [xLo, xHi]; `unit` maps x into [0, 1] (default linear).
  function decimate(values, xOffset, xLo, xHi, columns, unit) {
    const min = new Float64Array(columns).fill(NaN);
    const max = new Float64Array(columns).fill(NaN);
    const first = new Float64Array(columns).fill(NaN);
    const last = new Float64Array(columns).fill(NaN);
    const odd = new Uint8Array(columns);   // bit 1: +inf, 2: -inf, 4: nan
    const breakBefore = new Uint8Array(columns);
    const span = xHi - xLo;
    const i0 = Math.max(0, Math.floor(xLo - xOffset)), i1 = Math.min(values.length - 1, Math.ceil(xHi - xOffset));
    let broken = false;
    for (let i = i0; i <= i1; i++) {
      const x = i + xOffset;
      if (x < xLo || x > xHi) continue;
      let c = Math.floor((unit ? unit(x) : (x - xLo) / span) * columns);
      if (c >= columns) c = columns - 1;
      if (c < 0) continue;
      const v = values[i];
      if (!(v > -Infinity && v < Infinity)) {
        odd[c] |= v === Infinity ? 1 : v === -Infinity ? 2 : 4;
        broken = true;
        continue;
      }
      if (min[c] !== min[c]) { min[c] = max[c] = first[c] = v; breakBefore[c] = broken ? 1 : 0; }
      else { if (v < min[c]) min[c] = v; if (v > max[c]) max[c] = v; }
      last[c] = v;
      broken = false;
    }
    return { min: min, max: max, first: first, last: last, odd: odd, breakBefore: breakBefore };
  }

  // The range of the finite values of all series for x in [xLo, xHi]; ±inf
  // and nan are left out (they are marked at the plot's edges instead).
  function finiteRange(seriesList, xLo, xHi) {
    let lo = Infinity, hi = -Infinity;
    seriesList.forEach((se) => {
      const a = se.values;
      const i0 = Math.max(0, Math.ceil(xLo - se.xOffset)), i1 = Math.min(a.length - 1, Math.floor(xHi - se.xOffset));
      for (let i = i0; i <= i1; i++) {
        const v = a[i];
        if (!(v > -Infinity && v < Infinity)) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    });
    if (lo === Infinity) return null;
    if (lo === hi) {
      const d = lo === 0 ? 1 : Math.abs(lo) * 0.1;
      return { lo: lo - d, hi: hi + d };
    }
    const pad = (hi - lo) * 0.06;
    return { lo: lo - pad, hi: hi + pad };
  }

  // Ticks of a logarithmic step axis, which places x at log10(1 + x) so
  // that step 0 has a place: 0, 1, 2, 5, 10, 20, 50, ... within [lo, hi].
  function logTicks(lo, hi) {
    const out = [];
    if (lo <= 0) out.push(0);
    for (let mag = 1; mag <= hi; mag *= 10) {
      [1, 2, 5].forEach((f) => { const v = f * mag; if (v >= lo && v <= hi) out.push(v); });
    }
    return out;
  }

  // One time plot: several series over x = step (or state) number, shown
  // for the window [x0, x1] on a linear or logarithmic axis. Axes and lines
  // are drawn once into a cached layer; the marker, the hover line and the
  // drag band go over it on every frame.
  function TimePlot(canvas, xLabel) {
    this.canvas = canvas;
    this.xLabel = xLabel;
    this.series = [];      // {label, colour, values, xOffset, dash}
    this.x0 = 0; this.x1 = 1; this.log = false;
    this.emptyText = '';
    this.emptyLines = [];
    this.layer = document.createElement('canvas');
    this.w = 0; this.h = 0;
    this.dirty = true;
    this.columnCache = new WeakMap();
    this.range = null;
    this.odd = { inf: 0, negInf: 0, nan: 0 };
    this.margin = { left: 66, right: 12, top: 10, bottom: 28 };
  }
  // A series' values are taken as they are when given: an array given again
  // is taken to hold the same values, so that the same data given again
  // does not draw the plot anew.
  TimePlot.prototype.setData = function (series, emptyText) {
    emptyText = emptyText || '';
    if (emptyText === this.emptyText && sameSeries(series, this.series)) return;
    this.series = series;
    this.emptyText = emptyText;
    this.dirty = true;
  };
  // Draws the plot anew at its next render (the colours have changed).
  TimePlot.prototype.invalidate = function () { this.dirty = true; };
  function sameSeries(a, b) {
    return a.length === b.length && a.every((se, i) => {
      const o = b[i];
      return se.values === o.values && se.xOffset === o.xOffset && se.label === o.label && se.colour === o.colour &&
        se.width === o.width && String(se.dash || '') === String(o.dash || '');
    });
  }
  TimePlot.prototype.setWindow = function (x0, x1, log) {
    if (x0 !== this.x0 || x1 !== this.x1 || log !== this.log) {
      this.x0 = x0; this.x1 = x1; this.log = log; this.dirty = true;
    }
  };
  TimePlot.prototype.resize = function (w, h) {
    if (w !== this.w || h !== this.h) { this.w = w; this.h = h; this.dirty = true; }
  };
  TimePlot.prototype.plotBox = function () {
    const m = this.margin;
    return { left: m.left, right: this.w - m.right, top: m.top, bottom: this.h - m.bottom };
  };
  // x's place in the window, 0 at its left end and 1 at its right.
  TimePlot.prototype.unit = function (x) {
    if (!this.log) return (x - this.x0) / (this.x1 - this.x0);
    const l0 = Math.log10(this.x0 + 1), l1 = Math.log10(this.x1 + 1);
    return (Math.log10(Math.max(x, 0) + 1) - l0) / (l1 - l0);
  };
  TimePlot.prototype.xToPx = function (x) {
    const b = this.plotBox();
    return b.left + (b.right - b.left) * this.unit(x);
  };
  TimePlot.prototype.pxToX = function (px) {
    const b = this.plotBox();
    const u = (px - b.left) / (b.right - b.left);
    if (!this.log) return this.x0 + u * (this.x1 - this.x0);
    const l0 = Math.log10(this.x0 + 1), l1 = Math.log10(this.x1 + 1);
    return Math.pow(10, l0 + u * (l1 - l0)) - 1;
  };
  TimePlot.prototype.yToPx = function (y) {
    const b = this.plotBox();
    return b.bottom - (b.bottom - b.top) * (y - this.range.lo) / (this.range.hi - this.range.lo);
  };
  TimePlot.prototype.renderLayer = function (dpr, th) {
    const L = this.layer;
    const W = Math.round(this.w * dpr), H = Math.round(this.h * dpr);
    const ctx = L.getContext('2d');
    // The same size again: the bitmap is cleared and kept, not made anew.
    if (L.width !== W || L.height !== H) { L.width = W; L.height = H; } else if (ctx.reset) ctx.reset(); else L.width = W;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const b = this.plotBox();
    ctx.fillStyle = th.plotBg;
    ctx.fillRect(0, 0, this.w, this.h);
    this.range = finiteRange(this.series, this.x0, this.x1);
    this.odd = { inf: 0, negInf: 0, nan: 0 };
    ctx.strokeStyle = th.axis;
    ctx.lineWidth = 1;
    ctx.strokeRect(b.left + 0.5, b.top + 0.5, b.right - b.left, b.bottom - b.top);
    ctx.font = '10px sans-serif';
    ctx.fillStyle = th.text;
    this.drawXAxis(ctx, b);
    this.emptyLines = [];
    const hasData = this.series.some((s) => s.values.length > 0);
    if (!hasData || !this.range) {
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.font = '12px sans-serif';
      const lines = wrapText(ctx, hasData ? 'no finite value in these steps' : this.emptyText, b.right - b.left - 12);
      lines.forEach((line, i) => ctx.fillText(line, (b.left + b.right) / 2, (b.top + b.bottom) / 2 + (i - (lines.length - 1) / 2) * 15));
      this.emptyLines = lines;
    }
    if (this.range) this.drawYAxis(ctx, b, th);
    ctx.save();
    ctx.beginPath();
    ctx.rect(b.left, b.top - 1, b.right - b.left, b.bottom - b.top + 2);
    ctx.clip();
    const columns = Math.max(1, Math.round(b.right - b.left));
    this.series.forEach((se) => this.drawSeries(ctx, se, columns, b));
    ctx.restore();
    this.dirty = false;
  };
  // Ticks and labels of the step axis, at least 30 pixels apart, and its name.
  TimePlot.prototype.drawXAxis = function (ctx, b) {
    const xt = this.log ? logTicks(this.x0, this.x1)
      : niceTicks(this.x0, this.x1, Math.max(2, Math.round((b.right - b.left) / 90))).filter((v) => Number.isInteger(v));
    let lastPx = -Infinity;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    xt.forEach((v) => {
      const x = Math.round(this.xToPx(v)) + 0.5;
      if (x < b.left - 1 || x > b.right + 1 || x - lastPx < 30) return;
      lastPx = x;
      ctx.fillRect(x - 0.5, b.bottom, 1, 4);
      const text = formatNumber(v);
      ctx.fillText(text, Math.min(x, this.w - 2 - ctx.measureText(text).width / 2), b.bottom + 5);
    });
    ctx.textAlign = 'left';
    ctx.fillText(this.xLabel + (this.log ? ' (log scale)' : ''), 4, b.bottom + 16);
  };
  // The value axis's grid lines and labels.
  TimePlot.prototype.drawYAxis = function (ctx, b, th) {
    const yt = niceTicks(this.range.lo, this.range.hi, Math.max(2, Math.round((b.bottom - b.top) / 32)));
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'right';
    ctx.strokeStyle = th.plotGrid;
    yt.forEach((v) => {
      const y = Math.round(this.yToPx(v)) + 0.5;
      ctx.beginPath(); ctx.moveTo(b.left + 1, y); ctx.lineTo(b.right, y); ctx.stroke();
      ctx.fillText(formatNumber(v), b.left - 4, Math.max(6, Math.min(this.h - 6, y)));
    });
  };
  TimePlot.prototype.drawSeries = function (ctx, se, columns, b) {
    const vals = se.values;
    ctx.strokeStyle = se.colour;
    ctx.fillStyle = se.colour;
    ctx.lineWidth = se.width || 1.5;
    ctx.setLineDash(se.dash || []);
    const i0 = Math.max(0, Math.ceil(this.x0 - se.xOffset)), i1 = Math.min(vals.length - 1, Math.floor(this.x1 - se.xOffset));
    const marks = [];
    if (i1 - i0 + 1 <= columns) this.drawExact(ctx, se, i0, i1, marks);
    else this.drawColumns(ctx, se, columns, b, marks);
    this.drawOddMarks(ctx, marks, b);
  };
  // Few points: the exact polyline, broken where a value is not finite; a
  // finite value with no finite neighbour gets a dot, and once zoomed in far
  // enough every step does.
  TimePlot.prototype.drawExact = function (ctx, se, i0, i1, marks) {
    const vals = se.values, range = this.range;
    const b = this.plotBox();
    const ok = (i) => i >= i0 && i <= i1 && vals[i] > -Infinity && vals[i] < Infinity;
    const allDots = (b.right - b.left) / Math.max(1, i1 - i0) >= 6;
    ctx.beginPath();
    let pen = false;
    for (let i = i0; i <= i1; i++) {
      const x = this.xToPx(i + se.xOffset);
      if (!ok(i)) { pen = false; marks.push([x, vals[i]]); continue; }
      if (!range) continue;
      const y = this.yToPx(vals[i]);
      if (pen) ctx.lineTo(x, y); else { ctx.moveTo(x, y); pen = true; }
    }
    ctx.stroke();
    if (!range) return;
    for (let i = i0; i <= i1; i++) {
      if (ok(i) && (allDots || (!ok(i - 1) && !ok(i + 1)))) ctx.fillRect(this.xToPx(i + se.xOffset) - 1.5, this.yToPx(vals[i]) - 1.5, 3, 3);
    }
  };
  // Many points: per pixel column the span from its min to its max, all of
  // them joined into one line. A column without a step of its own (on a log
  // axis the first steps lie many columns apart) is bridged by the join; the
  // line breaks only where a value is not finite.
  TimePlot.prototype.drawColumns = function (ctx, se, columns, b, marks) {
    const d = this.decimated(se, columns);
    const range = this.range;
    const drawnCols = [];
    for (let c = 0; c < columns; c++) {
      const px = b.left + c + 0.5;
      if (d.odd[c] & 1) marks.push([px, Infinity]);
      if (d.odd[c] & 2) marks.push([px, -Infinity]);
      if (d.odd[c] & 4) marks.push([px, NaN]);
      if (d.min[c] === d.min[c]) drawnCols.push(c);
    }
    if (!range) return;
    const y = (v) => this.yToPx(v);
    ctx.beginPath();
    drawnCols.forEach((c, k) => {
      const px = b.left + c + 0.5;
      const joined = k > 0 && !d.breakBefore[c];
      if (joined) ctx.lineTo(px, y(d.first[c])); else ctx.moveTo(px, y(d.first[c]));
      ctx.lineTo(px, y(d.min[c]) + 0.5);
      ctx.lineTo(px, y(d.max[c]) - 0.5);
      ctx.lineTo(px, y(d.last[c]));
      const next = drawnCols[k + 1];
      const alone = !joined && (next === undefined || d.breakBefore[next]);
      if (alone) ctx.fillRect(px - 1.5, y(d.last[c]) - 1.5, 3, 3);
    });
    ctx.stroke();
  };
  // A series' columns, kept per values array for as long as the window, the
  // axis and the width stay (a plot drawn anew at another height or in other
  // colours works them out once).
  TimePlot.prototype.decimated = function (se, columns) {
    const k = this.columnCache.get(se.values);
    if (k && k.xOffset === se.xOffset && k.x0 === this.x0 && k.x1 === this.x1 && k.log === this.log && k.columns === columns) return k.d;
    const d = decimate(se.values, se.xOffset, this.x0, this.x1, columns, this.log ? (x) => this.unit(x) : null);
    this.columnCache.set(se.values, { xOffset: se.xOffset, x0: this.x0, x1: this.x1, log: this.log, columns: columns, d: d });
    return d;
  };
  // +inf as a triangle at the top edge, -inf at the bottom, nan (or a step
  // that could not be computed) as a ring on the bottom edge: the values are
  // there, they just have no height.
  TimePlot.prototype.drawOddMarks = function (ctx, marks, b) {
    ctx.setLineDash([]);
    marks.forEach((m) => {
      const x = m[0], v = m[1];
      ctx.beginPath();
      if (v === Infinity) {
        this.odd.inf++;
        ctx.moveTo(x - 4, b.top + 7); ctx.lineTo(x + 4, b.top + 7); ctx.lineTo(x, b.top + 1); ctx.fill();
      } else if (v === -Infinity) {
        this.odd.negInf++;
        ctx.moveTo(x - 4, b.bottom - 7); ctx.lineTo(x + 4, b.bottom - 7); ctx.lineTo(x, b.bottom - 1); ctx.fill();
      } else {
        this.odd.nan++;
        ctx.lineWidth = 1.2;
        ctx.arc(x, b.bottom - 4, 3, 0, Math.PI * 2); ctx.stroke();
      }
    });
  };
  // Draws the cached layer, then the marker at x = markerX (a thin dashed
  // line with a triangle above the plot area, clear of the tick labels below
  // it, and a ring on each
  // series' value there, so the data under it stays visible), an optional
  // hover line and an optional drag band [bandFrom, bandTo].
  TimePlot.prototype.render = function (dpr, th, markerX, hoverX, band) {
    if (this.dirty) this.renderLayer(dpr, th);
    const c = this.canvas;
    const ctx = c.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, c.width, c.height);
    ctx.drawImage(this.layer, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const b = this.plotBox();
    let mx = null;
    if (markerX != null && markerX >= this.x0 && markerX <= this.x1) {
      mx = this.xToPx(markerX);
      ctx.strokeStyle = th.marker;
      ctx.globalAlpha = 0.6;
      ctx.lineWidth = 1;
      ctx.setLineDash([4, 3]);
      ctx.beginPath(); ctx.moveTo(mx, b.top); ctx.lineTo(mx, b.bottom); ctx.stroke();
      ctx.setLineDash([]);
      ctx.globalAlpha = 1;
      ctx.fillStyle = th.marker;
      ctx.beginPath();
      ctx.moveTo(mx - 5, b.top - 9); ctx.lineTo(mx + 5, b.top - 9); ctx.lineTo(mx, b.top - 2);
      ctx.fill();
      if (this.range) {
        ctx.lineWidth = 1.5;
        this.series.forEach((se) => {
          const v = se.values[markerX - se.xOffset];
          if (!(v > -Infinity && v < Infinity)) return;
          ctx.strokeStyle = se.colour;
          ctx.beginPath(); ctx.arc(mx, this.yToPx(v), 4, 0, Math.PI * 2); ctx.stroke();
        });
      }
    }
    if (hoverX != null && hoverX >= this.x0 && hoverX <= this.x1) {
      const hx = Math.round(this.xToPx(hoverX)) + 0.5;
      ctx.strokeStyle = th.hover;
      ctx.lineWidth = 1;
      ctx.setLineDash([2, 3]);
      ctx.beginPath(); ctx.moveTo(hx, b.top); ctx.lineTo(hx, b.bottom); ctx.stroke();
      ctx.setLineDash([]);
    }
    if (band) {
      const a = Math.max(b.left, Math.min(band[0], band[1])), z = Math.min(b.right, Math.max(band[0], band[1]));
      ctx.fillStyle = th.band;
      ctx.fillRect(a, b.top, z - a, b.bottom - b.top);
    }
    return mx;
  };

  // A histogram of counts over the bins `edges`, with an optional curve
  // [{x, y}] in the same units (expected counts per bin). `fixed` = {yMax}
  // puts the counts on a logarithmic axis (log(1 + count)) up to yMax, which
  // does not change from state to state. Returns the plot area and the
  // scale used.
  function drawHistogram(ctx, w, h, hist, curve, th, fixed) {
    th = th || FALLBACK;
    ctx.clearRect(0, 0, w, h);
    ctx.fillStyle = th.plotBg;
    ctx.fillRect(0, 0, w, h);
    const b = { left: 40, right: w - 10, top: 8, bottom: h - 28 };
    const edges = hist.edges, counts = hist.counts;
    const xLo = edges[0], xHi = edges[edges.length - 1] > xLo ? edges[edges.length - 1] : xLo + 1;
    let yMax = 1;
    if (fixed) yMax = fixed.yMax;
    else {
      counts.forEach((c) => { if (c > yMax) yMax = c; });
      curve.forEach((q) => { if (q.y > yMax && q.y < Infinity) yMax = q.y; });
      yMax *= 1.08;
    }
    const X = (x) => b.left + (b.right - b.left) * (x - xLo) / (xHi - xLo);
    const Y = fixed ? (y) => b.bottom - (b.bottom - b.top) * Math.log10(1 + Math.max(0, y)) / Math.log10(1 + yMax)
      : (y) => b.bottom - (b.bottom - b.top) * y / yMax;
    ctx.font = '10px sans-serif';
    ctx.strokeStyle = th.plotGrid;
    ctx.fillStyle = th.text;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    (fixed ? logTicks(0, yMax) : niceTicks(0, yMax, Math.max(2, Math.round((b.bottom - b.top) / 30)))).forEach((v) => {
      if (!Number.isInteger(v)) return;
      const y = Math.round(Y(v)) + 0.5;
      ctx.beginPath(); ctx.moveTo(b.left, y); ctx.lineTo(b.right, y); ctx.stroke();
      ctx.fillText(formatNumber(v), b.left - 4, y);
    });
    const bars = [];
    ctx.fillStyle = th.bar;
    for (let i = 0; i < counts.length; i++) {
      const x0 = X(edges[i]), x1 = X(edges[i + 1]);
      bars.push({ left: x0, right: x1, top: Y(counts[i]), count: counts[i] });
      if (counts[i] > 0) ctx.fillRect(x0 + 0.5, Y(counts[i]), Math.max(1, x1 - x0 - 1), b.bottom - Y(counts[i]));
    }
    if (curve.length > 1) {
      ctx.strokeStyle = th.curve;
      ctx.lineWidth = 2;
      ctx.beginPath();
      curve.forEach((q, i) => { const y = Math.max(b.top, Y(q.y)); if (i === 0) ctx.moveTo(X(q.x), y); else ctx.lineTo(X(q.x), y); });
      ctx.stroke();
    }
    ctx.strokeStyle = th.axis;
    ctx.lineWidth = 1;
    ctx.strokeRect(b.left + 0.5, b.top + 0.5, b.right - b.left, b.bottom - b.top);
    ctx.fillStyle = th.text;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    let lastPx = -Infinity;
    niceTicks(xLo, xHi, Math.max(2, Math.round((b.right - b.left) / 70))).forEach((v) => {
      const x = X(v);
      if (x - lastPx < 34) return;
      lastPx = x;
      ctx.fillRect(x, b.bottom, 1, 4);
      ctx.fillText(formatNumber(v), Math.max(12, Math.min(w - 14, x)), b.bottom + 5);
    });
    ctx.textAlign = 'left';
    ctx.fillText('speed |V|' + (fixed ? '   (counts on a log scale)' : ''), b.left, b.bottom + 16);
    return { box: b, yMax: yMax, bars: bars };
  }

  root.GasDraw = {
    colourAt: colourAt,
    speedUnit: speedUnit,
    theme: theme,
    viewTransform: viewTransform,
    drawBoxView: drawBoxView,
    drawLegend: drawLegend,
    lookUpFonts: lookUpFonts,
    drawKey: drawKey,
    indexColour: indexColour,
    bandColour: bandColour,
    decimate: decimate,
    TimePlot: TimePlot,
    drawHistogram: drawHistogram
  };
})(typeof window !== 'undefined' ? window : globalThis);
