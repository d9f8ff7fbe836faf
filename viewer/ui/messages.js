//# allFunctionsCalledOnLoad
// The messages about the files and the comparison of the two, as GasShown
// holds them.
(function (root) {
  'use strict';

  const Shown = root.GasShown;
  const el = root.GasApp.elements(['messages', 'comparison']);
  let listed = [];   // the messages as last listed, for the page's hook

  function render() {
    const items = [];
    [['snapshot', Shown.names.snapshot], ['report', Shown.names.report]].forEach(([kind, name]) => {
      Shown.messages[kind].forEach((m) => items.push({ file: name, level: m.level, text: name + ': ' + m.text }));
    });
    el.messages.textContent = '';
    items.forEach((m) => {
      const li = document.createElement('li');
      li.className = m.level;
      li.textContent = m.text;
      el.messages.appendChild(li);
    });
    const c = Shown.comparison;
    if (!c) {
      el.comparison.className = 'comparison none';
      el.comparison.textContent = '';
    } else {
      // Agreeing steps of a damaged file are no all-clear: a warning, never a tick.
      const damaged = ['snapshot', 'report'].filter((kind) => Shown.messages[kind].some((m) => m.level === 'error'));
      const fine = c.sameRun && damaged.length === 0;
      el.comparison.className = 'comparison ' + (fine ? 'same' : 'different');
      el.comparison.textContent = (fine ? '✓ ' : '⚠ ') + c.message +
        (c.sameRun && !fine ? '; but ' + damaged.map((kind) => 'the ' + kind).join(' and ') + ' ' + (damaged.length > 1 ? 'are' : 'is') +
          ' damaged (see the messages above)' : '');
    }
    listed = items;
  }

  // Beyond two messages the list collapses to its first two and a button
  // that shows them all.
  const SHORT = 2;
  let expanded = false;
  const toggle = document.createElement('button');
  toggle.className = 'messages-toggle';
  toggle.hidden = true;
  el.messages.after(toggle);
  function fitMessages() {
    const n = el.messages.children.length;
    toggle.hidden = n <= SHORT;
    el.messages.classList.toggle('collapsed', n > SHORT && !expanded);
    toggle.textContent = expanded ? 'show fewer messages' : 'show all ' + n + ' messages';
  }
  toggle.addEventListener('click', () => { expanded = !expanded; fitMessages(); });
  new MutationObserver(fitMessages).observe(el.messages, { childList: true });

  root.GasMessages = { render, listed: () => listed.map((m) => Object.assign({}, m)) };
})(window);
