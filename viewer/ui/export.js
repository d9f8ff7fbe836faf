// Export: the per-step series and the particles of the state shown as CSV,
// the views or the plots (with their titles and colour keys) as one PNG
// image each, and the run or a range of its states as a trajectory file
// (gas-export's own conversion in the engine's module, in a worker), saved as
// downloads.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'state-label', 'png-views', 'csv-particles', 'legend', 'legend-caption', 'box-status',
    'window-label', 'csv', 'png-plots'
  ]);
  const fmt = A.fmt;

  let last = null;

  // Every digit of a computed value; the report's values keep the text the
  // program printed.
  function full(v) { return A.isFiniteNumber(v) ? String(v) : fmt(v); }

  const HEADER = ['step', 'F (report)', 'p (report)', 'D (report)', 'E (result.txt)',
    'F (from result.txt)', 'p (from result.txt)', 'D (from result.txt)', 'particles outside the box'];

  function csvText() {
    const r = Shown.report, d = Shown.derived;
    const lines = [HEADER.join(',')];
    for (let x = 0; x <= Shown.lastState(); x++) {
      const inReport = r && x >= 1 && x <= r.stepCount;
      const inDerived = d && x >= 1 && x <= d.stepCount;
      const hasState = d && x < d.E.length;
      lines.push([
        x,
        inReport ? fmt(r.measured[x - 1]) : '', inReport ? fmt(r.kinetic[x - 1]) : '', inReport ? fmt(r.difference[x - 1]) : '',
        hasState ? full(d.E[x]) : '',
        inDerived ? full(d.F[x - 1]) : '', inDerived ? full(d.p[x - 1]) : '', inDerived ? full(d.D[x - 1]) : '',
        hasState ? String(d.outside[x]) : ''
      ].join(','));
    }
    return lines.join('\n') + '\n';
  }

  const PARTICLE_HEADER = ['index', 'x', 'y', 'z', 'Vi', 'Vj', 'Vk', 'speed', 'box', 'wall band'];

  // The particles of the state shown, every digit, with where each is: in
  // or outside the box (or neither, for a position that is not a number)
  // and the first wall band it is in (empty for none).
  function particlesCsv() {
    const st = Shown.currentState();
    if (!st) return null;
    const Analysis = root.GasAnalysis;
    const lines = [PARTICLE_HEADER.join(',')];
    for (let p = 0; p < A.PARTICLES; p++) {
      const k = p * A.FIELDS;
      const x = st[k], y = st[k + 1], z = st[k + 2];
      const where = x !== x || y !== y || z !== z ? 'not a number' : Analysis.inBox(x, y, z) ? 'inside' : 'outside';
      const band = Analysis.bandOf(x, y, z);
      const row = [String(p)];
      for (let f = 0; f < A.FIELDS; f++) row.push(full(st[k + f]));
      row.push(full(Analysis.speedOf(st, p)), where, band >= 0 ? Analysis.BANDS[band] : '');
      lines.push(row.map(csvField).join(','));
    }
    return lines.join('\n') + '\n';
  }
  // A band's label holds no comma or quote today; quoting keeps a field one field if it ever does.
  function csvField(t) { return /[",\n]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t; }

  // Offers blob as a download called name.
  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function save(blob, name) {
    download(blob, name);
    last = { name: name, size: blob.size, type: blob.type };
  }

  function baseName() {
    const n = Shown.names.snapshot || Shown.names.report || 'gas';
    return n.replace(/\.[^.]*$/, '');
  }

  // Stacks the given parts ({title}, {canvas} or {key: [{colour, label}]})
  // into one image at the canvases' own pixel density.
  function compose(parts) {
    const r = A.dpr();
    const width = Math.max(...parts.filter((p) => p.canvas).map((p) => p.canvas.width));
    const LINE = Math.round(18 * r);
    const height = parts.reduce((h, p) => h + (p.canvas ? p.canvas.height : LINE) + Math.round(4 * r), 0);
    const font = (bold) => (bold ? 'bold ' : '') + Math.round(12 * r) + 'px sans-serif';
    const out = document.createElement('canvas');
    out.width = width;
    out.height = height;
    const ctx = out.getContext('2d');
    const th = A.theme();
    ctx.fillStyle = th.plotBg;
    ctx.fillRect(0, 0, width, height);
    let y = 0;
    parts.forEach((p) => {
      if (p.canvas) {
        ctx.drawImage(p.canvas, 0, y);
        y += p.canvas.height;
      } else if (p.key) {
        // One swatch (a short thick line, as in the plot) and label per series.
        let x = Math.round(6 * r);
        ctx.font = font(false);
        ctx.textBaseline = 'middle';
        p.key.forEach((k) => {
          ctx.fillStyle = k.colour;
          ctx.fillRect(x, y + LINE / 2 - Math.round(1.5 * r), Math.round(16 * r), Math.round(3 * r));
          x += Math.round(20 * r);
          ctx.fillStyle = th.text;
          ctx.fillText(k.label, x, y + LINE / 2);
          x += Math.round(ctx.measureText(k.label).width + 16 * r);
        });
        y += LINE;
      } else {
        ctx.fillStyle = th.text;
        ctx.font = font(p.bold);
        ctx.textBaseline = 'middle';
        ctx.fillText(p.title, Math.round(6 * r), y + LINE / 2);
        y += LINE;
      }
      y += Math.round(4 * r);
    });
    return out;
  }

  function savePng(parts, name) {
    compose(parts).toBlob((blob) => { if (blob) save(blob, name); }, 'image/png');
  }

  el.csv.addEventListener('click', () => {
    if (!Shown.hasData()) return;
    save(new Blob([csvText()], { type: 'text/csv' }), baseName() + '-series.csv');
  });
  el.csvParticles.addEventListener('click', () => {
    const text = particlesCsv();
    if (text) save(new Blob([text], { type: 'text/csv' }), baseName() + '-state-' + Shown.s + '-particles.csv');
  });
  el.pngViews.addEventListener('click', () => {
    const views = root.GasViews.canvases();
    savePng([
      { title: (Shown.names.snapshot || 'no file') + ', ' + el.stateLabel.textContent, bold: true },
      { canvas: views[0] }, { canvas: views[1] }, { canvas: views[2] },
      { title: el.legendCaption.textContent }, { canvas: el.legend },
      { title: el.boxStatus.textContent }
    ], baseName() + '-state-' + Shown.s + '.png');
  });
  el.pngPlots.addEventListener('click', () => {
    const parts = [{ title: [Shown.names.snapshot, Shown.names.report].filter(Boolean).join(' and ') + ', ' + el.windowLabel.textContent, bold: true }];
    root.GasPlots.plots().forEach((p) => {
      parts.push({ title: p.title, bold: true });
      parts.push({ key: p.series.map((s) => ({ colour: s.colour, label: s.label })) });
      parts.push({ canvas: p.canvas });
    });
    savePng(parts, baseName() + '-plots.png');
  });

  // The states from..to (empty: the first, the last) in the format chosen, written by
  // gas-export's conversion (engine/engine_files.cpp) from the result.txt shown (the loaded
  // file, or a run made here made again), which a worker reads as the module asks for it; what gas-export would say of the file is said
  // after the count, word for word.
  const FORMATS = {
    xyz: { label: 'extended XYZ', extension: '.xyz' },
    lammps: { label: 'LAMMPS dump', extension: '.lammpstrj' }
  };
  const TRAJECTORY_WORKER = `
self.onmessage = async (ev) => {
  const m = ev.data;
  try {
    const engine = await GasEngine.create(m.module);
    const parts = [];
    const r = engine.exportTrajectory(m.format, m.from, m.to, m.name, GasEngine.fileReader(m.file),
      (bytes) => parts.push(bytes.slice()));
    self.postMessage({ result: r, blob: new Blob(parts, { type: 'text/plain' }) });
  } catch (err) {
    self.postMessage({ error: String(err && err.message || err) });
  }
};
`;
  async function trajectory(file, format, from, to, name) {
    const module = await root.GasEngine.compile();
    const url = URL.createObjectURL(new Blob([root.GasEngine.source + TRAJECTORY_WORKER], { type: 'text/javascript' }));
    const w = new Worker(url);
    URL.revokeObjectURL(url);
    try {
      return await new Promise((resolve, reject) => {
        w.onerror = (ev) => { ev.preventDefault(); reject(new Error(ev.message)); };
        w.onmessage = (ev) => (ev.data.error ? reject(new Error(ev.data.error)) : resolve(ev.data));
        w.postMessage({ module, file, format, from, to, name });
      });
    } finally {
      w.terminate();
    }
  }

  const traj = A.elements(['traj-format', 'traj-from', 'traj-to', 'traj-save', 'traj-status'], 'traj-');
  let exporting = false;
  function trajStatus(text) { traj.status.textContent = text; }
  traj.save.addEventListener('click', async () => {
    if (exporting) return;
    const count = Shown.stateCount();
    if (count === 0) { trajStatus('no state to save: load a result.txt first'); return; }
    const from = traj.from.value === '' ? 0 : Number(traj.from.value);
    const to = traj.to.value === '' ? count - 1 : Number(traj.to.value);
    if (!(Number.isInteger(from) && Number.isInteger(to) && from >= 0 && from <= to && to < count)) {
      trajStatus('states ' + (traj.from.value || 0) + ' to ' + (traj.to.value || 'last') +
        ': choose states from 0 to ' + (count - 1) + ', the first not after the last');
      return;
    }
    exporting = true;
    traj.save.disabled = true;
    try {
      const file = await Shown.snapshotFile();
      if (!file) { trajStatus('no result.txt to write from yet: load one, or let the run here end'); return; }
      const format = traj.format.value;
      trajStatus('writing states ' + from + ' to ' + to + '…');
      const done = await trajectory(file, format, from, to, Shown.names.snapshot || file.name);
      const r = done.result;
      const said = r.message.replace(/\n$/, '');
      if (r.states === 0) { trajStatus('nothing saved: ' + said); return; }
      const whole = from === 0 && to === count - 1 && r.status === 0;
      const last = from + r.states - 1;
      save(done.blob, baseName() + (whole ? '' : '-states-' + from + '-' + last) + FORMATS[format].extension);
      trajStatus('saved ' + A.plural(r.states, 'state') + ' (' + from + ' to ' + last + ') as ' +
        FORMATS[format].label + (said ? '; ' + said : ''));
    } catch (err) {
      trajStatus('not saved: ' + String(err && err.message || err));
    } finally {
      exporting = false;
      traj.save.disabled = false;
    }
  });

  // Nothing to save while nothing is loaded: no empty picture, no empty table.
  function render() {
    const none = !Shown.hasData();
    el.pngViews.disabled = el.csvParticles.disabled = none || !Shown.currentState();
    el.csv.disabled = el.pngPlots.disabled = none;
  }

  root.GasExport = { render: render, download: download, csvText: csvText, particlesCsv: particlesCsv, last: () => (last ? Object.assign({}, last) : null) };
})(window);
