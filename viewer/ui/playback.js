//# allFunctionsCalledOnLoad
// Playback: the time controls, play/pause at the chosen speed, and the
// keys ← → space Home End, which work wherever the control with the focus
// does not use the key itself.
(function (root) {
  'use strict';

  const A = root.GasApp;
  const Shown = root.GasShown;
  const el = A.elements([
    'first', 'back', 'play', 'forward', 'last', 'slider', 'state-label', 'speed'
  ]);
  let lastFrame = 0, carry = 0;
  let playing = false;

  function setPlaying(on) {
    if (on && Shown.s >= Shown.lastState()) Shown.moveTo(0);
    playing = on && Shown.lastState() > 0;
    carry = 0;
    lastFrame = performance.now();
    if (playing) requestAnimationFrame(frame);
    A.render();
  }

  function frame(now) {
    if (!playing) return;
    const dt = Math.min(250, now - lastFrame);
    lastFrame = now;
    carry += dt * Number(el.speed.value) / 1000;
    const steps = Math.floor(carry);
    if (steps > 0) {
      carry -= steps;
      const next = Shown.s + steps;
      if (next >= Shown.lastState()) {
        Shown.moveTo(Shown.lastState());
        playing = false;
      } else {
        Shown.moveTo(next);
      }
      A.render();
    }
    if (playing) requestAnimationFrame(frame);
  }

  function stateLabel() {
    if (!Shown.hasData()) return 'no file loaded';
    const s = Shown.s;
    const last = Shown.lastState();
    // While a run grows, where the state stands instead of which step it
    // follows: the label stays about as wide, and the time bar on its lines.
    if (Shown.live) return 'state ' + s + ' of ' + last + (s >= last ? ', the newest: kept as the run grows' : '; End: back to the newest');
    return 'state ' + s + ' of ' + last + (s === 0 ? ' (initial state)' : ' (after step ' + s + ')');
  }

  function render() {
    const last = Shown.lastState(), none = !Shown.hasData();
    el.slider.max = String(last);
    el.slider.value = String(Shown.s);
    el.stateLabel.textContent = stateLabel();
    el.play.textContent = playing ? '❚❚ pause' : '▶︎ play';
    el.back.disabled = el.first.disabled = none || Shown.s <= 0;
    el.forward.disabled = el.last.disabled = none || Shown.s >= last;
    el.play.disabled = none || last === 0;
    el.slider.disabled = none;
  }

  el.slider.addEventListener('input', () => Shown.goTo(Number(el.slider.value)));
  el.first.addEventListener('click', () => Shown.goTo(0));
  el.back.addEventListener('click', () => Shown.goTo(Shown.s - 1));
  el.forward.addEventListener('click', () => Shown.goTo(Shown.s + 1));
  el.last.addEventListener('click', () => Shown.goTo(Shown.lastState()));
  el.play.addEventListener('click', () => setPlaying(!playing));

  // Fields where these keys edit text; everywhere else they move in time.
  function typing(target) {
    if (!target) return false;
    if (target.isContentEditable || target.tagName === 'TEXTAREA') return true;
    if (target.tagName !== 'INPUT') return false;
    return !['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'color'].includes(target.type);
  }

  const KEYS = {
    ArrowRight: () => Shown.goTo(Shown.s + 1),
    ArrowLeft: () => Shown.goTo(Shown.s - 1),
    ' ': () => setPlaying(!playing),
    Home: () => Shown.goTo(0),
    End: () => Shown.goTo(Shown.lastState())
  };
  const ARROWS = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];
  // The keys a focused control uses itself, as the platform has it: a
  // button or box presses or ticks on space, a list moves its choice on
  // arrows, Home and End, the slider moves the state shown itself.
  function ownKeys(t) {
    if (!t || !t.tagName) return [];
    if (t.dataset && t.dataset.keys) return t.dataset.keys.split(' ');
    if (t.tagName === 'SELECT') return ARROWS.concat(['Home', 'End', ' ']);
    if (t.tagName === 'BUTTON' || t.tagName === 'SUMMARY' || t.tagName === 'A') return [' '];
    if (t.tagName === 'INPUT' && t.type === 'range') return ARROWS.concat(['Home', 'End']);
    if (t.tagName === 'INPUT') return [' '];
    return [];
  }
  // Everywhere else these keys move in time; a text field keeps them all.
  document.addEventListener('keydown', (ev) => {
    if (ev.ctrlKey || ev.metaKey || ev.altKey || typing(ev.target) || ev.defaultPrevented) return;
    const act = KEYS[ev.key];
    if (!act || !Shown.hasData() || ownKeys(ev.target).includes(ev.key)) return;
    ev.preventDefault();
    act();
  });

  root.GasPlayback = { render, playing: () => playing };
})(window);
