// Shared set-up of the page tests: the staged page files behind a small static server on
// 127.0.0.1, Debian's Chromium driven by playwright-core, and a page opened with a fake host
// channel that records every message the page posts.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..');
const ARTIFACTS = path.join(ROOT, 'test-artifacts', 'page');
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json', '.png': 'image/png', '.jpg': 'image/jpeg', '.webp': 'image/webp', '.woff2': 'font/woff2',
};

// The staged files: run.sh stages once and passes the folder; a single test file run alone stages itself.
function stagedFiles() {
  let dir = process.env.VARNOK_PAGE_STAGE;
  if (!dir) {
    dir = path.join(os.tmpdir(), 'varnok-page-stage');
    execFileSync('bash', [path.join(ROOT, 'ui', 'stage.sh'), dir], { stdio: 'inherit' });
  }
  return path.join(dir, 'files');
}

function serve(dir) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.resolve(dir, rel);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      base: `http://127.0.0.1:${server.address().port}`,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// The stand-in for the host: records posted messages in window.__sent.
function fakeHost() {
  window.__sent = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (m) => window.__sent.push(JSON.parse(JSON.stringify(m))),
    addEventListener() {}, removeEventListener() {},
  };
}

// Opens the page. hosted: with the fake host channel (else the page runs its mock host).
// clock: a start time; the page then runs on Playwright's fake clock, stopped once the page is up
// (at p.now); page.clock.runFor moves it on.
async function openPage(browser, base, { hosted = true, query = '', viewport = { width: 1280, height: 800 }, reducedMotion = 'reduce',
  deviceScaleFactor = 1, clock = null } = {}) {
  const context = await browser.newContext({ viewport, reducedMotion, deviceScaleFactor });
  const page = await context.newPage();
  if (clock !== null) await page.clock.install({ time: clock });
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  page.on('response', (r) => { if (r.status() >= 400) errors.push('HTTP ' + r.status() + ': ' + r.url()); });
  if (hosted) await page.addInitScript(fakeHost);
  await page.goto(`${base}/ui/launcher.html${query}`);
  await page.waitForFunction(() => !!window.LauncherUI);
  let now = null;
  // Stop the clock a little ahead of the page's time (retried: on a busy machine that moment may pass first).
  for (let tries = 0; clock !== null && now === null; tries++) {
    const at = (await page.evaluate(() => Date.now())) + 500;
    try {
      await page.clock.pauseAt(at);
      now = at;
    } catch (e) {
      if (tries >= 4) throw e;
    }
  }
  return {
    page, errors, now,
    sent: () => page.evaluate(() => window.__sent.slice()),
    commands: async (cmd) => (await page.evaluate(() => window.__sent.slice())).filter((m) => m.cmd === cmd),
    clearSent: () => page.evaluate(() => { window.__sent.length = 0; }),
    call: (fn, arg) => page.evaluate(([f, a]) => window.LauncherUI[f](a), [fn, arg]),
    calls: (list) => page.evaluate((l) => { for (const [f, a] of l) window.LauncherUI[f](a); }, list),
    text: (selector) => page.textContent(selector),
    close: () => context.close(),
  };
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + '.png') });
}

// One browser and one server for a whole test file.
function setup(before, after) {
  const env = {};
  before(async () => {
    env.server = await serve(stagedFiles());
    env.browser = await launch();
    env.open = (opts) => openPage(env.browser, env.server.base, opts);
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });
  return env;
}

module.exports = { setup, screenshot, ROOT };
