// Playback: the time controls, play/pause at the chosen speed, and the
// keys ← → space Home End, which work whatever has the focus except a text
// field.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const el = A.el, app = A.app;
  let lastFrame = 0, carry = 0;

  function setPlaying(on) {
    if (on && app.s >= A.lastState()) app.s = 0;
    app.playing = on && A.lastState() > 0;
    carry = 0;
    lastFrame = performance.now();
    if (app.playing) requestAnimationFrame(frame);
    A.render();
  }

  function frame(now) {
    if (!app.playing) return;
    const dt = Math.min(250, now - lastFrame);
    lastFrame = now;
    carry += dt * Number(el.speed.value) / 1000;
    const steps = Math.floor(carry);
    if (steps > 0) {
      carry -= steps;
      const next = app.s + steps;
      if (next >= A.lastState()) {
        app.s = A.lastState();
        app.playing = false;
      } else {
        app.s = next;
      }
      A.render();
    }
    if (app.playing) requestAnimationFrame(frame);
  }

  function stateLabel() {
    if (!A.hasData()) return 'no file loaded';
    const s = app.s;
    return 'state ' + s + ' of ' + A.lastState() + (s === 0 ? ' (initial state)' : ' (after step ' + s + ')');
  }

  A.onRender(() => {
    const last = A.lastState(), none = !A.hasData();
    el.slider.max = String(last);
    el.slider.value = String(app.s);
    el.stateLabel.textContent = stateLabel();
    el.play.textContent = app.playing ? '❚❚ pause' : '▶︎ play';
    el.back.disabled = el.first.disabled = none || app.s <= 0;
    el.forward.disabled = el.last.disabled = none || app.s >= last;
    el.play.disabled = none || last === 0;
    el.slider.disabled = none;
  });

  el.slider.addEventListener('input', () => A.goTo(Number(el.slider.value)));
  el.first.addEventListener('click', () => A.goTo(0));
  el.back.addEventListener('click', () => A.goTo(app.s - 1));
  el.forward.addEventListener('click', () => A.goTo(app.s + 1));
  el.last.addEventListener('click', () => A.goTo(A.lastState()));
  el.play.addEventListener('click', () => setPlaying(!app.playing));

  // Fields where these keys edit text; everywhere else they move in time.
  function typing(target) {
    if (!target) return false;
    if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
    if (target.tagName !== 'INPUT') return false;
    return !['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'color'].includes(target.type);
  }

  const KEYS = {
    ArrowRight: () => A.goTo(app.s + 1),
    ArrowLeft: () => A.goTo(app.s - 1),
    ' ': () => setPlaying(!app.playing),
    Home: () => A.goTo(0),
    End: () => A.goTo(A.lastState())
  };
  // Taken in the capture phase, before a focused button, slider or list
  // does its own thing with the key (a button would click on space, a list
  // would change its choice on an arrow).
  document.addEventListener('keydown', (ev) => {
    if (ev.ctrlKey || ev.metaKey || ev.altKey || typing(ev.target)) return;
    // Space on a file button opens the file dialog, the only way there by keyboard.
    if (ev.key === ' ' && ev.target && ev.target.type === 'file') return;
    const act = KEYS[ev.key];
    if (!act || !A.hasData()) return;
    ev.preventDefault();
    ev.stopPropagation();
    act();
  }, true);
  // A focused button also clicks when space comes up; that would undo the play/pause.
  document.addEventListener('keyup', (ev) => {
    if (ev.key === ' ' && !typing(ev.target) && ev.target.type !== 'file' && A.hasData()) ev.preventDefault();
  }, true);
})(window);
