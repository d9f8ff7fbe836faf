// Shared test helpers: loading the page's scripts into node, reading fixture
// text independently of the viewer's parser, and driving Chromium.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const vm = require('node:vm');
const { pathToFileURL } = require('node:url');

const VIEWER = path.join(__dirname, '..');
const FIXTURES = path.join(__dirname, 'fixtures');

function fixture(name) {
  return fs.readFileSync(path.join(FIXTURES, name), 'utf8');
}

// Runs the page's classic scripts in a fresh context and returns its globals.
function loadScripts(...names) {
  const context = vm.createContext({});
  for (const n of names) vm.runInContext(fs.readFileSync(path.join(VIEWER, n), 'utf8'), context, { filename: n });
  return context;
}

// The fixture's numbers read the plain way: states[s][p] = [x, y, z, Vi, Vj, Vk].
function readStates(text) {
  const num = (t) => ({ nan: NaN, inf: Infinity, '-inf': -Infinity }[t] ?? Number(t));
  const states = [];
  for (const block of text.split('\n\n')) {
    if (!block.trim()) continue;
    states.push(block.split('\n').map((line) => line.trim().split(' ').map(num)));
  }
  return states;
}

function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no Chromium found: install Debian\'s chromium package or set CHROMIUM_PATH');
}

// The first browser started says which it is, once, in a line of its own
// ("browser: Chromium 156.0.8078.159"), which tools/test's summary names.
let browserNamed = false;
async function launch() {
  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic', '--disable-dev-shm-usage'],
  });
  if (!browserNamed) {
    browserNamed = true;
    console.log(`browser: Chromium ${browser.version()}`);
  }
  return browser;
}

// Opens the viewer from disk in a fresh page. Every page error and console
// error is collected; check() fails the test when there was any.
// `more` adds options of the browser context (hasTouch: a touch screen),
// `url` opens the page from there instead of from disk, and `init` is a
// script run before the page's own (holdWorkerMessages, say).
async function openViewer(browser, viewport = { width: 1280, height: 1600 }, deviceScaleFactor = 1, colorScheme = 'light', more = {}) {
  const { url, init, ...contextOptions } = more;
  const context = await browser.newContext({ viewport, deviceScaleFactor, colorScheme, acceptDownloads: true, ...contextOptions });
  if (init) await context.addInitScript(init);
  // A generous net for each wait, however busy the machine.
  context.setDefaultTimeout(120000);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push('page error: ' + err.message));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push('console error: ' + msg.text()); });
  page.on('requestfailed', (req) => problems.push('request failed: ' + req.url()));
  await page.goto(url || pathToFileURL(path.join(VIEWER, 'index.html')).href);
  await page.waitForFunction(() => window.gasViewer !== undefined);
  return {
    page,
    problems,
    async close() {
      await context.close();
      if (problems.length) throw new Error('the page reported problems:\n' + problems.join('\n'));
    },
  };
}

// Serves the viewer's directory on a local port (the origin-private file
// system and the follow tests need an http page).
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
  const server = http.createServer((req, res) => {
    // The browser asks for an icon the page does not have.
    if (req.url === '/favicon.ico') { res.writeHead(204); res.end(); return; }
    const file = path.join(VIEWER, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(VIEWER + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Runs body(page) with a fresh page opened by openViewer(browser, ...open);
// the page must report no problem.
async function withViewer(browser, body, ...open) {
  const v = await openViewer(browser, ...open);
  let failure = null;
  try {
    await body(v.page);
  } catch (err) {
    failure = err;
  }
  try {
    await v.close();
  } catch (err) {
    failure = failure || err;
  }
  if (failure) throw failure;
}

// Moves the time slider to value, as dragging it does.
async function setSlider(page, value) {
  await page.evaluate((v) => {
    const s = document.getElementById('slider');
    s.value = String(v);
    s.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

const state = (page) => page.evaluate(() => window.gasViewer.state());

// A double-click with the left button at page point (x, y), its four
// events stamped as a person's would be: the first press at `at` (the
// page's own milliseconds, performance.now(); by default the moment it is
// sent) and each event 40 ms after the one before, however long the page
// or a busy machine takes to handle them.
async function doubleClick(page, x, y, at = null) {
  const epochMs = await page.evaluate((t) => performance.timeOrigin + (t === null ? performance.now() : t), at);
  const cdp = await page.context().newCDPSession(page);
  try {
    const send = (type, clickCount, k) => cdp.send('Input.dispatchMouseEvent', {
      type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount, timestamp: (epochMs + 40 * k) / 1000,
    });
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y, button: 'none', buttons: 0, timestamp: epochMs / 1000 });
    await send('mousePressed', 1, 0);
    await send('mouseReleased', 1, 1);
    await send('mousePressed', 2, 2);
    await send('mouseReleased', 2, 3);
  } finally {
    await cdp.detach();
  }
}

// Run in the page before its scripts (openViewer's `init`), or before it
// makes the workers in question: what the page's workers say to it passes
// window.gasHeld, which holds back every message for which hold(data) is
// true, in the order they came, until hold is changed with
// gasHeld.set(hold) (null: hold nothing), which hands over at once those
// it no longer holds. So a test, not the machine's speed, decides how far
// a worker's work has come when the page sees it.
function holdWorkerMessages() {
  const gate = { hold: null, held: [] };
  gate.set = (hold) => {
    gate.hold = hold;
    const held = gate.held;
    gate.held = [];
    for (const m of held) {
      if (hold && hold(m.event.data)) gate.held.push(m);
      else m.fn.call(m.worker, m.event);
    }
  };
  window.gasHeld = gate;
  const Real = window.Worker;
  window.Worker = class extends Real {
    get onmessage() { return super.onmessage; }
    set onmessage(fn) {
      super.onmessage = typeof fn !== 'function' ? fn : (event) => {
        if (gate.hold && gate.hold(event.data)) gate.held.push({ fn, worker: this, event });
        else fn.call(this, event);
      };
    }
  };
}

// Sets a file on one of the two inputs and waits until that load finished.
async function loadInto(page, which, file) {
  const kind = which === 'report' ? 'report' : 'snapshot';
  const before = await page.evaluate((k) => window.gasViewer.state().loads[k], kind);
  await page.setInputFiles(kind === 'report' ? '#report-input' : '#snapshot-input', file);
  await page.waitForFunction(([k, n]) => window.gasViewer.state().loads[k] > n, [kind, before], { timeout: 180000 });
}

// A real drop of files from disk (their paths) through Chromium's input,
// at the middle of the element `selector`, as a drag from a file manager
// gives it: the page gets their handles too.
async function dropFiles(page, selector, files) {
  const at = await page.$eval(selector, (e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
  const cdp = await page.context().newCDPSession(page);
  try {
    const data = { items: [], files, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: at.x, y: at.y, data });
  } finally {
    await cdp.detach();
  }
}

function bytesFile(name, text) {
  return { name, mimeType: 'text/plain', buffer: Buffer.from(text) };
}

// The committed real runs of the program that the page's tests open
// (test/fixtures/README.md): the 500-step run's two files, another run's
// report and a 20,000-step report.
const RUN = path.join(FIXTURES, 'run500', 'result.txt');
const REPORT = path.join(FIXTURES, 'run500', 'report.txt');
const OTHER_REPORT = path.join(FIXTURES, 'other500', 'report.txt');
const LONG_REPORT = path.join(FIXTURES, 'run20000', 'report.txt');
// What the 500-step run holds: its result.txt as text and as states, and
// its report's lines.
function realRun() {
  const runText = fixture('run500/result.txt');
  return { runText, runStates: readStates(runText), reportLines: fixture('run500/report.txt').split('\n') };
}
// Step s of a report's lines: its three numbers as the program wrote them.
const stepOf = (lines, s) => { const [F, p] = lines[2 * s - 1].split(' '); return { F, p, D: lines[2 * s].trim() }; };

module.exports = {
  VIEWER, FIXTURES, fixture, loadScripts, readStates, launch, openViewer, withViewer, setSlider, state, doubleClick, loadInto, bytesFile, dropFiles,
  RUN, REPORT, OTHER_REPORT, LONG_REPORT, realRun, stepOf, serve, holdWorkerMessages,
};
