// The page: file loading, playback, the two box views, the plots, and the
// read-only hook window.gasViewer used by the browser tests.
(function () {
  'use strict';

  var Parse = window.GasParse;
  var Draw = window.GasDraw;
  var BOX = { x: 100, y: 10, z: 10 };
  var RADIUS = 3;
  var SLICE = 1 << 20;          // characters handed to the parser at a time
  var YIELD_AFTER_MS = 30;      // longest stretch of parsing between yields
  var VIEW_PAD = 10;

  function $(id) { return document.getElementById(id); }
  var el = {
    snapshotInput: $('snapshot-input'), reportInput: $('report-input'),
    progressRow: $('progress-row'), progress: $('progress'), progressLabel: $('progress-label'),
    messages: $('messages'),
    back: $('back'), play: $('play'), forward: $('forward'), slider: $('slider'),
    stateLabel: $('state-label'), speed: $('speed'), fit: $('fit'), colourScale: $('colour-scale'),
    top: $('top-view'), side: $('side-view'), legend: $('legend'), boxStatus: $('box-status'),
    info: $('particle-info'), tooltip: $('tooltip'),
    pressurePlot: $('pressure-plot'), differencePlot: $('difference-plot'), energyPlot: $('energy-plot'),
    readout: $('plot-readout')
  };

  var app = {
    snap: null, snapName: '',
    report: null, reportName: '',
    s: 0,
    playing: false, lastFrame: 0, carry: 0,
    hover: null, selected: null,      // particle indices
    plotHoverX: null,
    messages: { snapshot: [], report: [] },
    loadToken: { snapshot: 0, report: 0 },
    loading: { snapshot: null, report: null },
    loads: { snapshot: 0, report: 0 },   // loads finished, whatever their outcome
    drawn: { top: null, side: null },
    markers: {}
  };

  var plots = {
    pressure: new Draw.TimePlot(el.pressurePlot, 'Pressure per step', 'step'),
    difference: new Draw.TimePlot(el.differencePlot, 'Difference per step', 'step'),
    energy: new Draw.TimePlot(el.energyPlot, 'Total kinetic energy per state', 'state')
  };

  function dpr() { return window.devicePixelRatio || 1; }
  function stateCount() { return app.snap ? app.snap.stateCount : 0; }
  function stepCount() { return app.report ? app.report.stepCount : 0; }
  function lastState() { return Math.max(stateCount() - 1, stepCount(), 0); }
  function isFiniteNumber(v) { return v > -Infinity && v < Infinity; }
  var fmt = Draw.formatNumber;

  // ---- loading ----------------------------------------------------------

  function ignore() {}

  function yieldToPage() {
    return new Promise(function (resolve) { setTimeout(resolve, 0); });
  }

  function setProgress() {
    var parts = [];
    var fraction = 1;
    ['snapshot', 'report'].forEach(function (kind) {
      var l = app.loading[kind];
      if (!l) return;
      parts.push('reading ' + l.name + ' … ' + Math.floor(l.fraction * 100) + ' %');
      fraction = Math.min(fraction, l.fraction);
    });
    el.progressRow.hidden = parts.length === 0;
    el.progressLabel.textContent = parts.join(', ');
    el.progress.value = fraction;
  }

  async function loadFile(file, kind) {
    var token = ++app.loadToken[kind];
    var parser = kind === 'snapshot' ? Parse.createSnapshotParser() : Parse.createReportParser();
    var decoder = new TextDecoder('utf-8');
    var started = performance.now();
    var lastYield = started;
    var bytes = 0;
    app.loading[kind] = { name: file.name, fraction: 0, bytes: 0, size: file.size };
    setProgress();
    var readError = null;
    try {
      var reader = file.stream().getReader();
      for (;;) {
        var chunk = await reader.read();
        if (token !== app.loadToken[kind]) { reader.cancel().catch(ignore); return; }
        if (chunk.done) break;
        var text = decoder.decode(chunk.value, { stream: true });
        for (var i = 0; i < text.length && !parser.failed; i += SLICE) {
          parser.push(text.length <= SLICE ? text : text.substring(i, i + SLICE));
          if (performance.now() - lastYield > YIELD_AFTER_MS) {
            var partDone = Math.min(1, (i + SLICE) / text.length);   // of this chunk
            app.loading[kind].fraction = (bytes + chunk.value.byteLength * partDone) / (file.size || 1);
            setProgress();
            await yieldToPage();
            lastYield = performance.now();
            if (token !== app.loadToken[kind]) { reader.cancel().catch(ignore); return; }
          }
        }
        bytes += chunk.value.byteLength;
        app.loading[kind].bytes = bytes;
        app.loading[kind].fraction = bytes / (file.size || 1);
        if (parser.failed) { reader.cancel().catch(ignore); break; }
      }
      if (!parser.failed) parser.push(decoder.decode());
    } catch (err) {
      readError = err;
    }
    if (token !== app.loadToken[kind]) return;
    app.loading[kind] = null;
    setProgress();
    app.loads[kind]++;
    if (readError) {
      app.messages[kind] = [{ level: 'error', text: 'could not read the file: ' + (readError.message || readError) }];
      if (kind === 'snapshot') app.snapName = file.name; else app.reportName = file.name;
      update();
      return;
    }
    var result = parser.finish();
    var seconds = ((performance.now() - started) / 1000).toFixed(1);
    var msgs = result.messages.slice();
    if (kind === 'snapshot') {
      app.snap = result.stateCount > 0 ? result : null;
      app.snapName = file.name;
      if (result.stateCount > 0 && !result.failed) {
        msgs.push({ level: 'info', text: 'read ' + result.stateCount + ' state' + (result.stateCount === 1 ? '' : 's') +
          ' (' + result.linesRead + ' lines) in ' + seconds + ' s' });
      }
    } else {
      app.report = result.stepCount > 0 ? result : null;
      app.reportName = file.name;
      if (result.stepCount > 0 && !result.failed) {
        msgs.push({ level: 'info', text: 'read ' + result.stepCount + ' step' + (result.stepCount === 1 ? '' : 's') + ' in ' + seconds + ' s' });
      }
    }
    app.messages[kind] = msgs.map(function (m) { return { level: m.level, text: m.text }; });
    app.selected = null;
    app.hover = null;
    setPlotData();
    goTo(Math.min(app.s, lastState()));
  }

  // Tells a report from a snapshot file by its first line.
  async function kindOf(file) {
    var head = await file.slice(0, 256).text();
    var first = head.split('\n')[0].trim();
    if (first.indexOf('Enter number of steps') === 0) return 'report';
    return first.split(/\s+/).length === 2 ? 'report' : 'snapshot';
  }

  async function loadDropped(files) {
    var jobs = [];
    for (var i = 0; i < files.length; i++) {
      var kind = await kindOf(files[i]);
      jobs.push(loadFile(files[i], kind));
    }
    await Promise.all(jobs);
  }

  // ---- state and playback -----------------------------------------------

  function goTo(s) {
    var last = lastState();
    s = Math.max(0, Math.min(last, Math.round(s) || 0));
    app.s = s;
    update();
  }

  function setPlaying(on) {
    if (on && app.s >= lastState()) app.s = 0;
    app.playing = on && lastState() > 0;
    app.carry = 0;
    app.lastFrame = performance.now();
    if (app.playing) requestAnimationFrame(frame);
    update();
  }

  function frame(now) {
    if (!app.playing) return;
    var dt = Math.min(250, now - app.lastFrame);
    app.lastFrame = now;
    app.carry += dt * Number(el.speed.value) / 1000;
    var steps = Math.floor(app.carry);
    if (steps > 0) {
      app.carry -= steps;
      var next = app.s + steps;
      if (next >= lastState()) {
        app.s = lastState();
        app.playing = false;
      } else {
        app.s = next;
      }
      update();
    }
    if (app.playing) requestAnimationFrame(frame);
  }

  // ---- particle views ---------------------------------------------------

  function viewExtent(state) {
    var e = { x0: -RADIUS - 1, x1: BOX.x + RADIUS + 1, y0: -RADIUS - 1, y1: BOX.y + RADIUS + 1 };
    if (el.fit.value !== 'all' || !state) return e;
    for (var p = 0; p < Parse.PARTICLES; p++) {
      var x = state[p * 6], y = state[p * 6 + 1], z = state[p * 6 + 2];
      if (isFiniteNumber(x)) {
        e.x0 = Math.min(e.x0, x - RADIUS - 1);
        e.x1 = Math.max(e.x1, x + RADIUS + 1);
      }
      if (isFiniteNumber(y)) {
        e.y0 = Math.min(e.y0, y - RADIUS - 1);
        e.y1 = Math.max(e.y1, y + RADIUS + 1);
      }
      if (isFiniteNumber(z)) {
        e.y0 = Math.min(e.y0, z - RADIUS - 1);
        e.y1 = Math.max(e.y1, z + RADIUS + 1);
      }
    }
    return e;
  }

  function speedScale(state) {
    if (el.colourScale.value === 'state' && state) {
      var m = 0;
      for (var p = 0; p < Parse.PARTICLES; p++) {
        var sp = speedOf(state, p);
        if (isFiniteNumber(sp) && sp > m) m = sp;
      }
      return m > 0 ? m : 1;
    }
    return app.snap && app.snap.maxSpeed > 0 ? app.snap.maxSpeed : 1;
  }

  function speedOf(state, p) {
    var k = p * 6;
    return Math.sqrt(state[k + 3] * state[k + 3] + state[k + 4] * state[k + 4] + state[k + 5] * state[k + 5]);
  }

  function sizeCanvas(canvas, w, h) {
    var r = dpr();
    var W = Math.round(w * r), H = Math.round(h * r);
    if (canvas.width !== W || canvas.height !== H) { canvas.width = W; canvas.height = H; }
    canvas.style.height = h + 'px';
    var ctx = canvas.getContext('2d');
    ctx.setTransform(r, 0, 0, r, 0, 0);
    return ctx;
  }

  function drawViews() {
    var state = app.snap && app.s < app.snap.stateCount ? app.snap.state(app.s) : null;
    var w = Math.max(200, el.top.clientWidth || el.top.parentNode.clientWidth);
    var h = Math.max(110, Math.min(240, Math.round((w - 2 * VIEW_PAD) * 18 / 108 + 2 * VIEW_PAD)));
    var t = Draw.fitTransform(viewExtent(state), w, h, VIEW_PAD);
    var maxSpeed = speedScale(state);
    var r = Math.max(1.5, RADIUS * t.scale);
    [['top', el.top, 1, 'top view: x–y'], ['side', el.side, 2, 'side view: x–z']].forEach(function (v) {
      var ctx = sizeCanvas(v[1], w, h);
      var points = [];
      for (var p = 0; p < Parse.PARTICLES; p++) {
        if (!state) { points.push(null); continue; }
        var x = state[p * 6], y = state[p * 6 + v[2]];
        if (!isFiniteNumber(x) || !isFiniteNumber(y)) { points.push(null); continue; }
        points.push({ px: t.px(x), py: t.py(y), r: r, colour: Draw.colourAt(speedOf(state, p) / maxSpeed) });
      }
      Draw.drawBoxView(ctx, w, h, t, {
        boxLength: BOX.x, boxHeight: v[2] === 1 ? BOX.y : BOX.z, label: v[3],
        points: points, selected: app.selected != null ? app.selected : app.hover
      });
      if (!state) {
        ctx.fillStyle = '#667';
        ctx.font = '13px sans-serif';
        ctx.textAlign = 'center';
        ctx.textBaseline = 'middle';
        ctx.fillText(app.snap ? 'result.txt has no state ' + app.s : 'pick or drop result.txt', w / 2, h / 2);
      }
      app.drawn[v[0]] = {
        width: w, height: h, scale: t.scale,
        box: { left: t.px(0), right: t.px(BOX.x), top: t.py(v[2] === 1 ? BOX.y : BOX.z), bottom: t.py(0) },
        points: points
      };
    });
    var lctx = sizeCanvas(el.legend, 420, 50);
    Draw.drawLegend(lctx, 420, 50, maxSpeed, 'speed |V| (' + (el.colourScale.value === 'state' ? 'this state' : 'whole run') + ')');

    var status = '';
    if (state) {
      var outside = 0, bad = 0;
      for (var p = 0; p < Parse.PARTICLES; p++) {
        var x = state[p * 6], y = state[p * 6 + 1], z = state[p * 6 + 2];
        if (!isFiniteNumber(x) || !isFiniteNumber(y) || !isFiniteNumber(z)) bad++;
        else if (x < 0 || x > BOX.x || y < 0 || y > BOX.y || z < 0 || z > BOX.z) outside++;
      }
      status = outside + ' particle' + (outside === 1 ? '' : 's') + ' outside the box';
      if (bad) status += '; ' + bad + ' with a position that is not finite (not drawn)';
      status += '. Total kinetic energy: ' + fmt(app.snap.energy[app.s]);
    }
    el.boxStatus.textContent = status;
  }

  function particleText(p) {
    var state = app.snap && app.s < app.snap.stateCount ? app.snap.state(app.s) : null;
    if (!state || p == null) return '';
    var k = p * 6;
    return 'particle ' + p + '   position (' + fmt(state[k]) + ', ' + fmt(state[k + 1]) + ', ' + fmt(state[k + 2]) +
      ')   velocity (' + fmt(state[k + 3]) + ', ' + fmt(state[k + 4]) + ', ' + fmt(state[k + 5]) +
      ')   speed ' + fmt(speedOf(state, p));
  }

  function hitTest(view, x, y) {
    var d = app.drawn[view];
    if (!d) return null;
    for (var p = d.points.length - 1; p >= 0; p--) {
      var q = d.points[p];
      if (!q) continue;
      var dx = q.px - x, dy = q.py - y;
      if (dx * dx + dy * dy <= (q.r + 1) * (q.r + 1)) return p;
    }
    return null;
  }

  function onViewMove(view, canvas, ev) {
    var rect = canvas.getBoundingClientRect();
    var hit = hitTest(view, ev.clientX - rect.left, ev.clientY - rect.top);
    if (hit !== app.hover) {
      app.hover = hit;
      update();
    }
    if (hit != null) {
      el.tooltip.hidden = false;
      el.tooltip.textContent = particleText(hit).replace(/ {3}/g, '\n');
      el.tooltip.style.left = (ev.clientX + 14) + 'px';
      el.tooltip.style.top = (ev.clientY + 12) + 'px';
    } else {
      el.tooltip.hidden = true;
    }
  }

  [['top', el.top], ['side', el.side]].forEach(function (v) {
    v[1].addEventListener('mousemove', function (ev) { onViewMove(v[0], v[1], ev); });
    v[1].addEventListener('mouseleave', function () {
      el.tooltip.hidden = true;
      if (app.hover != null) { app.hover = null; update(); }
    });
    v[1].addEventListener('click', function (ev) {
      var rect = v[1].getBoundingClientRect();
      app.selected = hitTest(v[0], ev.clientX - rect.left, ev.clientY - rect.top);
      update();
    });
  });

  // ---- plots ------------------------------------------------------------

  function setPlotData() {
    var xMax = Math.max(1, lastState());
    var r = app.report;
    var noReport = 'pick or drop a console report to see the pressures';
    plots.pressure.setData(r ? [
      { label: 'F (measured pressure)', colour: '#d9480f', values: r.measured, xOffset: 1 },
      { label: 'p (kinetic pressure)', colour: '#1971c2', values: r.kinetic, xOffset: 1 }
    ] : [], xMax, noReport);
    plots.difference.setData(r ? [
      { label: 'D = F − p', colour: '#2f9e44', values: r.difference, xOffset: 1 }
    ] : [], xMax, noReport);
    plots.energy.setData(app.snap ? [
      { label: 'E = Σ m |V|² / 2, m = 0.01', colour: '#7048e8', values: app.snap.energy, xOffset: 0 }
    ] : [], xMax, 'pick or drop result.txt to see the kinetic energy');
  }

  function drawPlots() {
    var w = Math.max(300, el.pressurePlot.clientWidth || el.pressurePlot.parentNode.clientWidth);
    Object.keys(plots).forEach(function (name) {
      var plot = plots[name];
      var h = 190;
      sizeCanvas(plot.canvas, w, h);
      plot.resize(w, h);
      var mx = plot.render(dpr(), app.s, app.plotHoverX);
      var b = plot.plotBox();
      app.markers[name] = { x: mx, left: b.left, right: b.right, top: b.top, bottom: b.bottom, xMax: plot.xMax, width: w, height: h };
    });
  }

  function readout(x) {
    var parts = [];
    if (x >= 1 && x <= stepCount()) {
      var r = app.report;
      parts.push('step ' + x + ':  F = ' + fmt(r.measured[x - 1]) + '   p = ' + fmt(r.kinetic[x - 1]) +
        '   D = ' + fmt(r.difference[x - 1]));
    } else if (app.report) {
      parts.push(x === 0 ? 'state 0 is the initial state: no step yet' : 'the report has no step ' + x);
    }
    if (x < stateCount()) parts.push('state ' + x + ':  E = ' + fmt(app.snap.energy[x]));
    else if (app.snap) parts.push('result.txt has no state ' + x);
    return parts.join('\n');
  }

  function plotX(plot, ev) {
    var rect = plot.canvas.getBoundingClientRect();
    return Math.max(0, Math.min(lastState(), Math.round(plot.pxToX(ev.clientX - rect.left))));
  }

  Object.keys(plots).forEach(function (name) {
    var plot = plots[name];
    plot.canvas.addEventListener('mousemove', function (ev) {
      if (!app.snap && !app.report) return;
      app.plotHoverX = plotX(plot, ev);
      el.readout.textContent = readout(app.plotHoverX);
      update();
    });
    plot.canvas.addEventListener('mouseleave', function () {
      app.plotHoverX = null;
      update();
    });
    plot.canvas.addEventListener('click', function (ev) {
      if (!app.snap && !app.report) return;
      goTo(plotX(plot, ev));
    });
  });

  // ---- page -------------------------------------------------------------

  function renderMessages() {
    var items = [];
    [['snapshot', app.snapName], ['report', app.reportName]].forEach(function (k) {
      app.messages[k[0]].forEach(function (m) {
        items.push({ file: k[1], level: m.level, text: k[1] + ': ' + m.text });
      });
    });
    el.messages.textContent = '';
    items.forEach(function (m) {
      var li = document.createElement('li');
      li.className = m.level;
      li.textContent = m.text;
      el.messages.appendChild(li);
    });
    return items;
  }

  function stateLabel() {
    if (!app.snap && !app.report) return 'no file loaded';
    var s = app.s;
    return 'state ' + s + ' of ' + lastState() + (s === 0 ? ' (initial state)' : ' (after step ' + s + ')');
  }

  function update() {
    el.slider.max = String(lastState());
    el.slider.value = String(app.s);
    el.stateLabel.textContent = stateLabel();
    el.play.textContent = app.playing ? '❚❚ pause' : '▶︎ play';
    var none = !app.snap && !app.report;
    el.back.disabled = none || app.s <= 0;
    el.forward.disabled = none || app.s >= lastState();
    el.play.disabled = none || lastState() === 0;
    el.slider.disabled = none;
    drawViews();
    drawPlots();
    var shown = app.selected != null ? app.selected : app.hover;
    el.info.textContent = shown != null ? particleText(shown)
      : 'Hover over a particle to see it; click to keep it selected.';
    app.shownMessages = renderMessages();
  }

  el.snapshotInput.addEventListener('change', function () {
    if (el.snapshotInput.files.length) loadFile(el.snapshotInput.files[0], 'snapshot');
  });
  el.reportInput.addEventListener('change', function () {
    if (el.reportInput.files.length) loadFile(el.reportInput.files[0], 'report');
  });
  el.slider.addEventListener('input', function () { goTo(Number(el.slider.value)); });
  el.back.addEventListener('click', function () { goTo(app.s - 1); });
  el.forward.addEventListener('click', function () { goTo(app.s + 1); });
  el.play.addEventListener('click', function () { setPlaying(!app.playing); });
  [el.fit, el.colourScale].forEach(function (s) { s.addEventListener('change', update); });

  document.addEventListener('keydown', function (ev) {
    var tag = ev.target && ev.target.tagName;
    if (tag === 'INPUT' || tag === 'SELECT' || tag === 'BUTTON') return;
    if (ev.key === 'ArrowRight') { goTo(app.s + 1); ev.preventDefault(); }
    else if (ev.key === 'ArrowLeft') { goTo(app.s - 1); ev.preventDefault(); }
    else if (ev.key === ' ') { setPlaying(!app.playing); ev.preventDefault(); }
  });

  document.addEventListener('dragover', function (ev) {
    ev.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', function (ev) {
    if (ev.target === document.documentElement || ev.target === document.body) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', function (ev) {
    ev.preventDefault();
    document.body.classList.remove('dragging');
    if (ev.dataTransfer && ev.dataTransfer.files.length) loadDropped(ev.dataTransfer.files);
  });
  window.addEventListener('resize', update);

  // Read-only view of what the page shows, for tests and the curious.
  // state() returns a fresh copy: the state number and counts, the particles'
  // data values, per view the box and each disc in canvas CSS pixels (null
  // when not drawn), per plot the marker's x and the plot area in canvas CSS
  // pixels, the messages as shown, the progress bar, and the hover texts.
  function copyPoint(q) { return q ? { px: q.px, py: q.py, r: q.r, colour: q.colour } : null; }
  function copyView(v) {
    return v ? { width: v.width, height: v.height, scale: v.scale, box: Object.assign({}, v.box), points: v.points.map(copyPoint) } : null;
  }
  window.gasViewer = Object.freeze({
    state: function () {
      var st = app.snap && app.s < app.snap.stateCount ? app.snap.state(app.s) : null;
      var particles = [];
      for (var p = 0; st && p < Parse.PARTICLES; p++) {
        particles.push({ index: p, x: st[p * 6], y: st[p * 6 + 1], z: st[p * 6 + 2], vx: st[p * 6 + 3], vy: st[p * 6 + 4], vz: st[p * 6 + 5] });
      }
      var markers = {};
      Object.keys(app.markers).forEach(function (k) { markers[k] = Object.assign({}, app.markers[k]); });
      return {
        state: app.s,
        lastState: lastState(),
        stateCount: stateCount(),
        stepCount: stepCount(),
        playing: app.playing,
        label: el.stateLabel.textContent,
        energy: st ? app.snap.energy[app.s] : null,
        particles: particles,
        views: { top: copyView(app.drawn.top), side: copyView(app.drawn.side) },
        plots: markers,
        messages: (app.shownMessages || []).map(function (m) { return Object.assign({}, m); }),
        loading: {
          snapshot: app.loading.snapshot ? Object.assign({}, app.loading.snapshot) : null,
          report: app.loading.report ? Object.assign({}, app.loading.report) : null
        },
        loads: Object.assign({}, app.loads),
        progress: { shown: !el.progressRow.hidden, value: el.progress.value },
        info: el.info.textContent,
        tooltip: el.tooltip.hidden ? null : el.tooltip.textContent,
        readout: el.readout.textContent
      };
    }
  });

  setPlotData();
  update();
})();
