// The seasonal layer's cost in Debian's Chromium at 1280 × 800: the staged page on a loopback
// server, each configuration of configs.json in turn (a fresh page each), and the CPU time of the
// page's renderer process (and of all the browser's processes, the GPU process's raster work
// included) over a window, read from the browser (SystemInfo.getProcessInfo).
// Usage: node bench/festive/chromium.js STAGED_FILES_DIR SECONDS [software|gpu]
// software: compositing on the CPU (--disable-gpu, as the page tests run); gpu: Chromium's own
// choice, a GPU process (SwiftShader on a machine without a GPU).
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const [dir, seconds = '20', mode = 'software'] = process.argv.slice(2);
const WINDOW_S = Number(seconds), WARM_MS = 4000;
const configs = JSON.parse(fs.readFileSync(path.join(__dirname, 'configs.json'), 'utf8'));
const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.json': 'application/json',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.webp': 'image/webp', '.woff2': 'font/woff2' };

function serve(root) {
  const server = http.createServer((req, res) => {
    const file = path.resolve(root, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, ''));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// CPU seconds so far: of the renderer processes, and of every process of the browser.
async function cpuTimes(browserSession) {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  const sum = (list) => list.reduce((s, p) => s + p.cpuTime, 0);
  return { page: sum(processInfo.filter((p) => p.type === 'renderer')), all: sum(processInfo) };
}

(async () => {
  const server = await serve(path.resolve(dir));
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: [...(mode === 'software' ? ['--disable-gpu'] : []), '--disable-background-networking', '--disable-component-update', '--no-first-run'] });
  const session = await browser.newBrowserCDPSession();
  const rows = [];
  for (const [name, cfg] of Object.entries(configs)) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'no-preference' });
    const page = await context.newPage();
    // A stand-in host channel, as the launcher gives the page: no built-in mock host and its sample effects.
    await page.addInitScript(() => {
      // As the launcher marks the page on a desktop without hardware GL (this machine), as soon
      // as the root element is parsed.
      const mark = () => !!document.documentElement && !!(document.documentElement.dataset.rendering = 'software');
      if (!mark()) new MutationObserver((m, o) => { if (mark()) o.disconnect(); }).observe(document, { childList: true });
      window.chrome = window.chrome || {};
      window.chrome.webview = { postMessage() {}, addEventListener() {}, removeEventListener() {} };
    });
    await page.goto(`${base}/ui/launcher.html`);
    await page.waitForFunction(() => !!window.LauncherUI);
    await page.evaluate((c) => {
      window.LauncherUI.setStatus({ state: 'ready', progress: 100 });
      window.LauncherUI.setFestive(c);
    }, cfg);
    await page.waitForTimeout(WARM_MS);
    const before = await cpuTimes(session), t0 = Date.now();
    const s0 = await page.evaluate(() => (window.festiveEngine ? window.festiveEngine.inspect() : { frames: 0, drawn: 0 }));
    await page.waitForTimeout(WINDOW_S * 1000);
    const now = await cpuTimes(session), elapsed = (Date.now() - t0) / 1000;
    const s = await page.evaluate(() => (window.festiveEngine ? window.festiveEngine.inspect() : null));
    rows.push({ name, pageMsPerS: ((now.page - before.page) * 1000) / elapsed, allMsPerS: ((now.all - before.all) * 1000) / elapsed, fps: s ? (s.drawn - s0.drawn) / elapsed : 0, steps: s ? (s.frames - s0.frames) / elapsed : 0,
      workMs: s ? s.workMs : 0, particles: s ? s.far + s.near : 0, quality: s ? s.quality : null });
    await context.close();
  }
  await browser.close();
  server.close();
  process.stdout.write(JSON.stringify(rows) + '\n');
})().catch((e) => { console.error(e); process.exit(1); });
