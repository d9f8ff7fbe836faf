// Export: the per-step series as CSV, and the views or the plots as one
// PNG image each, saved as downloads.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app, fmt = A.fmt;

  let last = null;

  // Every digit of a computed value; the report's values keep the text the
  // program printed.
  function full(v) {
    if (v !== v) return 'nan';
    if (v === Infinity) return 'inf';
    if (v === -Infinity) return '-inf';
    return String(v);
  }

  const HEADER = ['step', 'F (report)', 'p (report)', 'D (report)', 'E (result.txt)',
    'F (from result.txt)', 'p (from result.txt)', 'particles outside the box'];

  function csvText() {
    const r = app.report, d = app.derived;
    const lines = [HEADER.join(',')];
    for (let x = 0; x <= A.lastState(); x++) {
      const inReport = r && x >= 1 && x <= r.stepCount;
      const inDerived = d && x >= 1 && x <= d.stepCount;
      const hasState = d && x < d.E.length;
      lines.push([
        x,
        inReport ? fmt(r.measured[x - 1]) : '', inReport ? fmt(r.kinetic[x - 1]) : '', inReport ? fmt(r.difference[x - 1]) : '',
        hasState ? full(d.E[x]) : '',
        inDerived ? full(d.F[x - 1]) : '', inDerived ? full(d.p[x - 1]) : '',
        hasState ? String(d.outside[x]) : ''
      ].join(','));
    }
    return lines.join('\n') + '\n';
  }

  function save(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    last = { name: name, size: blob.size, type: blob.type };
  }

  function baseName() {
    const n = app.snapName || app.reportName || 'gas';
    return n.replace(/\.[^.]*$/, '');
  }

  // Stacks the given parts ({title} or {canvas}) into one image at the
  // canvases' own pixel density.
  function compose(parts) {
    const r = A.dpr();
    const width = Math.max(...parts.filter((p) => p.canvas).map((p) => p.canvas.width));
    const LINE = Math.round(18 * r);
    const height = parts.reduce((h, p) => h + (p.canvas ? p.canvas.height : LINE) + Math.round(4 * r), 0);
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
      } else {
        ctx.fillStyle = th.text;
        ctx.font = (p.bold ? 'bold ' : '') + Math.round(12 * r) + 'px sans-serif';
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
    if (!A.hasData()) return;
    save(new Blob([csvText()], { type: 'text/csv' }), baseName() + '-series.csv');
  });
  el.pngViews.addEventListener('click', () => {
    const views = root.GasViews.canvases();
    savePng([
      { title: (app.snapName || 'no file') + ', ' + el.stateLabel.textContent, bold: true },
      { canvas: views[0] }, { canvas: views[1] },
      { title: el.legendCaption.textContent }, { canvas: el.legend },
      { title: el.boxStatus.textContent }
    ], baseName() + '-state-' + app.s + '.png');
  });
  el.pngPlots.addEventListener('click', () => {
    const parts = [{ title: [app.snapName, app.reportName].filter(Boolean).join(' and ') + ', ' + el.windowLabel.textContent, bold: true }];
    root.GasPlots.plots().forEach((p) => {
      parts.push({ title: p.title + ':  ' + p.series.map((s) => s.label).join(', ') });
      parts.push({ canvas: p.canvas });
    });
    savePng(parts, baseName() + '-plots.png');
  });

  root.GasExport = { csvText: csvText, last: () => (last ? Object.assign({}, last) : null) };
})(window);
