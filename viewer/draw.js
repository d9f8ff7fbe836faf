// Drawing helpers: number text, colour scale, the box projections and the
// time plots. Pure functions of their inputs plus a canvas context.
(function (root) {
  'use strict';

  // The program's number text: six significant digits in %g style, an
  // exponent of at least three digits, nan, inf, -inf, -0. Exact ties round
  // to the even digit, as the program's correctly rounded output does;
  // toExponential rounds them away from zero, so they are caught here.
  function formatNumber(v) {
    if (v !== v) return 'nan';
    if (v === Infinity) return 'inf';
    if (v === -Infinity) return '-inf';
    if (v === 0) return 1 / v < 0 ? '-0' : '0';
    const e = Math.abs(v).toExponential(5);          // d.ddddde±X
    const at = e.indexOf('e');
    let digits = e.charAt(0) + e.substring(2, at);   // six digits
    let exp = Number(e.substring(at + 1));
    const last = digits.charCodeAt(5) - 48;
    if (last % 2 === 1 && isTieBelow(Math.abs(v), Number(digits), exp - 5)) {
      digits = digits.substring(0, 5) + String(last - 1);
    }
    const sign = v < 0 ? '-' : '';
    if (exp < -4 || exp >= 6) {
      const mant = trimZeros(digits.charAt(0) + '.' + digits.substring(1));
      let ex = String(Math.abs(exp));
      while (ex.length < 3) ex = '0' + ex;
      return sign + mant + 'e' + (exp < 0 ? '-' : '+') + ex;
    }
    if (exp >= 0) return sign + trimZeros(digits.substring(0, exp + 1) + '.' + digits.substring(exp + 1));
    return sign + trimZeros('0.' + '0'.repeat(-exp - 1) + digits);
  }

  function trimZeros(text) {
    return text.indexOf('.') < 0 ? text : text.replace(/0+$/, '').replace(/\.$/, '');
  }

  // Whether a (positive, finite) equals (n - 1/2) × 10^scale exactly, that
  // is, whether n was reached by rounding a tie upwards. Exact in integers:
  // a = m × 2^q, so the test is m × 2^(q+1) = (2n - 1) × 10^scale.
  const view = new DataView(new ArrayBuffer(8));
  function isTieBelow(a, n, scale) {
    view.setFloat64(0, a);
    const hi = view.getUint32(0), lo = view.getUint32(4);
    const biased = (hi >>> 20) & 0x7ff;
    let m = (BigInt(hi & 0xfffff) << 32n) | BigInt(lo);
    let q;
    if (biased === 0) q = -1074; else { m |= 1n << 52n; q = biased - 1075; }
    let left = m, right = BigInt(2 * n - 1);
    const twos = q + 1 - scale, fives = -scale;   // left × 2^twos × 5^fives = right
    if (twos >= 0) left <<= BigInt(twos); else right <<= BigInt(-twos);
    if (fives >= 0) left *= 5n ** BigInt(fives); else right *= 5n ** BigInt(-fives);
    return left === right;
  }

  // Colour scale (viridis-like), t in [0, 1].
  var STOPS = [
    [68, 1, 84], [72, 40, 120], [62, 73, 137], [49, 104, 142], [38, 130, 142],
    [31, 158, 137], [53, 183, 121], [110, 206, 88], [181, 222, 43], [253, 231, 37]
  ];
  var NAN_COLOUR = '#9a9a9a';
  function colourAt(t) {
    if (!(t === t)) return NAN_COLOUR;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    var f = t * (STOPS.length - 1);
    var i = Math.min(STOPS.length - 2, Math.floor(f));
    var u = f - i;
    var a = STOPS[i], b = STOPS[i + 1];
    return 'rgb(' + Math.round(a[0] + (b[0] - a[0]) * u) + ',' +
      Math.round(a[1] + (b[1] - a[1]) * u) + ',' + Math.round(a[2] + (b[2] - a[2]) * u) + ')';
  }

  // Tick values covering [lo, hi] at a 1-2-5 step, about `count` of them.
  function niceTicks(lo, hi, count) {
    if (!(hi > lo)) return [lo];
    var raw = (hi - lo) / Math.max(1, count);
    var mag = Math.pow(10, Math.floor(Math.log10(raw)));
    var r = raw / mag;
    var step = mag * (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10);
    var out = [];
    for (var v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
      out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
      if (out.length > 50) break;
    }
    return out;
  }

  function tickLabel(v) {
    return formatNumber(v);
  }

  // A uniform world-to-pixel map that fits `extent` ({x0, x1, y0, y1}) into a
  // w × h canvas with `pad` pixels on each side, y pointing up.
  function fitTransform(extent, w, h, pad) {
    var sx = (w - 2 * pad) / (extent.x1 - extent.x0);
    var sy = (h - 2 * pad) / (extent.y1 - extent.y0);
    var s = Math.min(sx, sy);
    var cx = (extent.x0 + extent.x1) / 2;
    var cy = (extent.y0 + extent.y1) / 2;
    return {
      scale: s,
      px: function (x) { return w / 2 + (x - cx) * s; },
      py: function (y) { return h / 2 - (y - cy) * s; },
      wx: function (px) { return cx + (px - w / 2) / s; },
      wy: function (py) { return cy - (py - h / 2) / s; }
    };
  }

  // Draws one projection of the box. `points` holds, per particle, the
  // canvas position {px, py, r, colour} or null when it is not finite.
  // Grid and box go under the discs, the axis labels over them.
  function drawBoxView(ctx, w, h, t, opts) {
    ctx.clearRect(0, 0, w, h);
    ctx.fillStyle = '#fbfbf8';
    ctx.fillRect(0, 0, w, h);
    var bx0 = t.px(0), bx1 = t.px(opts.boxLength), by0 = t.py(opts.boxHeight), by1 = t.py(0);
    ctx.fillStyle = '#eef3f8';
    ctx.fillRect(bx0, by0, bx1 - bx0, by1 - by0);
    var xt = niceTicks(t.wx(0), t.wx(w), Math.max(2, Math.round(w / 90)));
    var yt = niceTicks(t.wy(h), t.wy(0), Math.max(2, Math.round(h / 40)));
    ctx.strokeStyle = '#dde3ea';
    ctx.lineWidth = 1;
    for (var i = 0; i < xt.length; i++) {
      var x = Math.round(t.px(xt[i])) + 0.5;
      ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, h); ctx.stroke();
    }
    for (var j = 0; j < yt.length; j++) {
      var y = Math.round(t.py(yt[j])) + 0.5;
      ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(w, y); ctx.stroke();
    }
    ctx.strokeStyle = '#2b3a4a';
    ctx.lineWidth = 2;
    ctx.strokeRect(bx0, by0, bx1 - bx0, by1 - by0);

    var pts = opts.points;
    ctx.lineWidth = 1;
    for (var p = 0; p < pts.length; p++) {
      var q = pts[p];
      if (!q) continue;
      ctx.beginPath();
      ctx.arc(q.px, q.py, q.r, 0, Math.PI * 2);
      ctx.fillStyle = q.colour;
      ctx.globalAlpha = 0.85;
      ctx.fill();
      ctx.globalAlpha = 1;
      ctx.strokeStyle = 'rgba(0,0,0,0.45)';
      ctx.stroke();
    }
    if (opts.selected != null && pts[opts.selected]) {
      var sq = pts[opts.selected];
      ctx.beginPath();
      ctx.arc(sq.px, sq.py, sq.r + 3, 0, Math.PI * 2);
      ctx.strokeStyle = '#e4002b';
      ctx.lineWidth = 2.5;
      ctx.stroke();
    }

    ctx.font = '10px sans-serif';
    ctx.textBaseline = 'bottom';
    ctx.textAlign = 'center';
    for (var k = 0; k < xt.length; k++) label(ctx, tickLabel(xt[k]), Math.round(t.px(xt[k])), h - 1);
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    for (var m = 0; m < yt.length; m++) {
      var ly = Math.round(t.py(yt[m]));
      if (ly > 8 && ly < h - 16) label(ctx, tickLabel(yt[m]), 3, ly);
    }
    ctx.font = 'bold 11px sans-serif';
    ctx.textAlign = 'right';
    ctx.textBaseline = 'top';
    label(ctx, opts.label, w - 4, 3);
  }

  // Text on a pale backing so it stays legible over the discs.
  function label(ctx, text, x, y) {
    var width = ctx.measureText(text).width;
    var left = ctx.textAlign === 'center' ? x - width / 2 : ctx.textAlign === 'right' ? x - width : x;
    var top = ctx.textBaseline === 'bottom' ? y - 11 : ctx.textBaseline === 'middle' ? y - 6 : y - 1;
    ctx.fillStyle = 'rgba(251,251,248,0.8)';
    ctx.fillRect(left - 2, top, width + 4, 13);
    ctx.fillStyle = '#334';
    ctx.fillText(text, x, y);
  }

  function drawLegend(ctx, w, h, maxSpeed, label) {
    ctx.clearRect(0, 0, w, h);
    var x0 = 10, x1 = w - 70, y0 = 4, bh = 12;
    for (var x = x0; x < x1; x++) {
      ctx.fillStyle = colourAt((x - x0) / (x1 - x0 - 1));
      ctx.fillRect(x, y0, 1, bh);
    }
    ctx.strokeStyle = '#556';
    ctx.strokeRect(x0 + 0.5, y0 + 0.5, x1 - x0, bh);
    ctx.fillStyle = '#334';
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'top';
    var ticks = niceTicks(0, maxSpeed, Math.max(2, Math.round((x1 - x0) / 80)));
    ctx.textAlign = 'center';
    for (var i = 0; i < ticks.length; i++) {
      var tx = x0 + (x1 - x0) * ticks[i] / maxSpeed;
      ctx.fillRect(tx, y0 + bh, 1, 3);
      ctx.fillText(tickLabel(ticks[i]), tx, y0 + bh + 4);
    }
    ctx.textAlign = 'left';
    ctx.fillStyle = NAN_COLOUR;
    ctx.fillRect(x1 + 12, y0, 14, bh);
    ctx.fillStyle = '#334';
    ctx.fillText('nan', x1 + 30, y0);
    ctx.fillText(label, x0, y0 + bh + 18);
  }

  // Per pixel column, the min and max of the finite values whose x falls in
  // that column, plus the first and last of them (to join the columns).
  // values[i] sits at x = i + xOffset; columns cover [xLo, xHi).
  function decimate(values, xOffset, xLo, xHi, columns) {
    var min = new Float64Array(columns).fill(NaN);
    var max = new Float64Array(columns).fill(NaN);
    var first = new Float64Array(columns).fill(NaN);
    var last = new Float64Array(columns).fill(NaN);
    var span = xHi - xLo;
    for (var i = 0; i < values.length; i++) {
      var v = values[i];
      if (!(v > -Infinity && v < Infinity)) continue;
      var c = Math.floor((i + xOffset - xLo) / span * columns);
      if (c < 0 || c >= columns) {
        if (c === columns && i + xOffset === xHi) c = columns - 1; else continue;
      }
      if (min[c] !== min[c]) { min[c] = max[c] = first[c] = v; }
      else { if (v < min[c]) min[c] = v; if (v > max[c]) max[c] = v; }
      last[c] = v;
    }
    return { min: min, max: max, first: first, last: last };
  }

  function finiteRange(seriesList) {
    var lo = Infinity, hi = -Infinity;
    for (var s = 0; s < seriesList.length; s++) {
      var a = seriesList[s].values;
      for (var i = 0; i < a.length; i++) {
        var v = a[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    if (lo === Infinity) return null;
    if (lo === hi) {
      var d = lo === 0 ? 1 : Math.abs(lo) * 0.1;
      return { lo: lo - d, hi: hi + d };
    }
    var pad = (hi - lo) * 0.06;
    return { lo: lo - pad, hi: hi + pad };
  }

  // One time plot: several series over x = step (or state) number.
  // Axes, lines and legend are drawn once into a cached layer; the marker
  // and the hover line are drawn over it on every frame.
  function TimePlot(canvas, title, xLabel) {
    this.canvas = canvas;
    this.title = title;
    this.xLabel = xLabel;
    this.series = [];      // {label, colour, values, xOffset}
    this.xMax = 1;
    this.emptyText = '';
    this.layer = document.createElement('canvas');
    this.w = 0; this.h = 0;
    this.dirty = true;
    this.margin = { left: 74, right: 14, top: 24, bottom: 26 };
  }
  TimePlot.prototype.setData = function (series, xMax, emptyText) {
    this.series = series;
    this.xMax = Math.max(1, xMax);
    this.emptyText = emptyText || '';
    this.dirty = true;
  };
  TimePlot.prototype.resize = function (w, h) {
    if (w !== this.w || h !== this.h) { this.w = w; this.h = h; this.dirty = true; }
  };
  TimePlot.prototype.plotBox = function () {
    var m = this.margin;
    return { left: m.left, right: this.w - m.right, top: m.top, bottom: this.h - m.bottom };
  };
  TimePlot.prototype.xToPx = function (x) {
    var b = this.plotBox();
    return b.left + (b.right - b.left) * x / this.xMax;
  };
  TimePlot.prototype.pxToX = function (px) {
    var b = this.plotBox();
    return (px - b.left) / (b.right - b.left) * this.xMax;
  };
  TimePlot.prototype.yToPx = function (y) {
    var b = this.plotBox();
    return b.bottom - (b.bottom - b.top) * (y - this.range.lo) / (this.range.hi - this.range.lo);
  };
  TimePlot.prototype.renderLayer = function (dpr) {
    var L = this.layer;
    L.width = Math.round(this.w * dpr);
    L.height = Math.round(this.h * dpr);
    var ctx = L.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    var w = this.w, h = this.h, b = this.plotBox();
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = '#223';
    ctx.font = 'bold 12px sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(this.title, b.left, 5);
    var titleWidth = ctx.measureText(this.title).width;
    this.range = finiteRange(this.series);
    var hasData = this.series.some(function (s) { return s.values.length > 0; });
    ctx.strokeStyle = '#889';
    ctx.lineWidth = 1;
    ctx.strokeRect(b.left + 0.5, b.top + 0.5, b.right - b.left, b.bottom - b.top);
    ctx.font = '10px sans-serif';
    ctx.fillStyle = '#556';
    // x axis
    var xt = niceTicks(0, this.xMax, Math.max(2, Math.round((b.right - b.left) / 90)));
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (var i = 0; i < xt.length; i++) {
      var x = Math.round(this.xToPx(xt[i])) + 0.5;
      ctx.fillRect(x - 0.5, b.bottom, 1, 4);
      ctx.fillText(tickLabel(xt[i]), x, b.bottom + 5);
    }
    ctx.textAlign = 'right';
    ctx.fillText(this.xLabel, b.right, b.bottom + 15);
    if (!hasData || !this.range) {
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.font = '12px sans-serif';
      ctx.fillText(hasData ? 'no finite value' : this.emptyText, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
      this.dirty = false;
      return;
    }
    // y axis
    var yt = niceTicks(this.range.lo, this.range.hi, Math.max(2, Math.round((b.bottom - b.top) / 35)));
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'right';
    ctx.strokeStyle = '#eceff3';
    for (var j = 0; j < yt.length; j++) {
      var y = Math.round(this.yToPx(yt[j])) + 0.5;
      ctx.beginPath(); ctx.moveTo(b.left + 1, y); ctx.lineTo(b.right, y); ctx.stroke();
      ctx.fillText(tickLabel(yt[j]), b.left - 4, y);
    }
    // series
    ctx.save();
    ctx.beginPath();
    ctx.rect(b.left, b.top, b.right - b.left, b.bottom - b.top);
    ctx.clip();
    var columns = Math.max(1, Math.round(b.right - b.left));
    for (var s = 0; s < this.series.length; s++) {
      this.drawSeries(ctx, this.series[s], columns, b);
    }
    ctx.restore();
    // legend
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    var lx = b.left + titleWidth + 24;
    for (var k = 0; k < this.series.length; k++) {
      var se = this.series[k];
      ctx.fillStyle = se.colour;
      ctx.fillRect(lx, 11, 16, 3);
      ctx.fillStyle = '#223';
      ctx.fillText(se.label, lx + 20, 12);
      lx += 20 + ctx.measureText(se.label).width + 18;
    }
    this.dirty = false;
  };
  TimePlot.prototype.drawSeries = function (ctx, se, columns, b) {
    var vals = se.values;
    ctx.strokeStyle = se.colour;
    ctx.fillStyle = se.colour;
    ctx.lineWidth = 1.25;
    var self = this;
    if (vals.length <= columns) {
      // Few points: the exact polyline, broken where a value is not finite.
      ctx.beginPath();
      var pen = false;
      for (var i = 0; i < vals.length; i++) {
        var v = vals[i];
        if (!(v > -Infinity && v < Infinity)) { pen = false; continue; }
        var x = self.xToPx(i + se.xOffset), y = self.yToPx(v);
        if (pen) ctx.lineTo(x, y); else { ctx.moveTo(x, y); pen = true; }
        if (vals.length < 60) ctx.fillRect(x - 1.5, y - 1.5, 3, 3);
      }
      ctx.stroke();
      return;
    }
    // Many points: per pixel column the span from min to max, joined.
    var d = decimate(vals, se.xOffset, 0, this.xMax, columns);
    ctx.beginPath();
    var prev = false;
    for (var c = 0; c < columns; c++) {
      if (d.min[c] !== d.min[c]) { prev = false; continue; }
      var px = b.left + c + 0.5;
      if (prev) ctx.lineTo(px, this.yToPx(d.first[c])); else ctx.moveTo(px, this.yToPx(d.first[c]));
      ctx.moveTo(px, this.yToPx(d.min[c]) + 0.5);
      ctx.lineTo(px, this.yToPx(d.max[c]) - 0.5);
      ctx.moveTo(px, this.yToPx(d.last[c]));
      prev = true;
    }
    ctx.stroke();
  };
  // Draws the cached layer plus the marker at x = markerX and an optional
  // hover line; returns the marker's pixel x.
  TimePlot.prototype.render = function (dpr, markerX, hoverX) {
    if (this.dirty) this.renderLayer(dpr);
    var c = this.canvas;
    var ctx = c.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, c.width, c.height);
    ctx.drawImage(this.layer, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    var b = this.plotBox();
    var mx = this.xToPx(markerX);
    ctx.fillStyle = '#e4002b';
    ctx.fillRect(mx - 1, b.top, 2, b.bottom - b.top);
    ctx.beginPath();
    ctx.moveTo(mx - 5, b.top - 6); ctx.lineTo(mx + 5, b.top - 6); ctx.lineTo(mx, b.top);
    ctx.fill();
    if (hoverX != null) {
      var hx = Math.round(this.xToPx(hoverX)) + 0.5;
      ctx.strokeStyle = 'rgba(40,40,60,0.5)';
      ctx.setLineDash([3, 3]);
      ctx.beginPath(); ctx.moveTo(hx, b.top); ctx.lineTo(hx, b.bottom); ctx.stroke();
      ctx.setLineDash([]);
    }
    return mx;
  };

  root.GasDraw = {
    formatNumber: formatNumber,
    colourAt: colourAt,
    NAN_COLOUR: NAN_COLOUR,
    niceTicks: niceTicks,
    fitTransform: fitTransform,
    drawBoxView: drawBoxView,
    drawLegend: drawLegend,
    decimate: decimate,
    TimePlot: TimePlot
  };
})(typeof window !== 'undefined' ? window : globalThis);
