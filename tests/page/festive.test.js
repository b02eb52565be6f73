// The seasonal effects engine (ui/festive.js) in the page: what starts it, what it leaves behind,
// that it never takes a click, its still form under reduced motion, the snow piles and resting
// leaves on the dock, the fixed garland layout, and configurations of the wrong types.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');
const { FEEDS, apply } = require('./fixtures');

const env = setup(before, after);
const START = Date.parse('2026-12-20T18:00:00Z');
const REPOSE = 0.85 * 3;   // the steepest step between neighbouring 3-pixel cells

const config = (o = {}) => ({
  enabled: true, event: 'winter', year: 2026,
  weather: { type: 'snow', direction: 'down', density: 100, size: 100, speed: 100 },
  wind: { strength: 60, gusts: 80, swirls: true, streaks: false, cursor: true },
  flyers: { type: 'none', rate: 100 }, nav: 'none', footer: 'none', panels: 'none',
  collect: true, replaceFx: true, cobwebs: false, hero: false, ...o,
});
const weather = (o) => ({ weather: { ...config().weather, ...o } });

async function page(opts = {}) {
  const p = await env.open({ clock: START, reducedMotion: 'no-preference', ...opts });
  await apply(p, [...FEEDS, ['setStatus', { state: 'ready', progress: 100 }]]);
  return {
    ...p,
    start: (cfg) => p.page.evaluate((c) => !!window.festiveStart(document.getElementById('festive'), c, 'launcher'), cfg),
    inspect: () => p.page.evaluate(() => window.festiveEngine && window.festiveEngine.inspect()),
    canvases: () => p.page.evaluate(() => document.querySelectorAll('canvas.festive-layer').length),
    run: (ms) => p.page.clock.runFor(ms),
  };
}
const dockPile = (s) => s.piles.find((x) => x.name === 'dock');
const sum = (a) => a.reduce((x, y) => x + y, 0);

test('start: nothing without a host, a configuration or an "event"; wrong member types never throw', async () => {
  const p = await page();
  const nothing = await p.page.evaluate(() => [
    window.festiveStart(document.getElementById('festive'), { enabled: true, weather: { type: 'snow' } }, 'launcher'),
    window.festiveStart(document.getElementById('festive'), { event: '' }, 'launcher'),
    window.festiveStart(document.getElementById('festive'), null, 'launcher'),
    window.festiveStart(null, { event: 'winter' }, 'launcher'),
    window.festiveStart(document.getElementById('festive'), 'winter', 'launcher'),
  ].map((r) => r === undefined));
  assert.deepEqual(nothing, [true, true, true, true, true]);
  assert.equal(await p.canvases(), 0);
  assert.equal(await p.page.evaluate(() => window.festiveEngine), null);

  // what a feed may carry: every member of another type than it should be
  const wrong = [
    { weather: 'snow', wind: 5, flyers: [], nav: 7, footer: {}, panels: null },
    { event: 42, year: '2026', weather: { type: 3, direction: 'sideways', density: '300', size: null, speed: -5 } },
    { weather: { type: 'leaves', density: 1e9, size: 1e9, speed: 1e9 }, wind: { strength: 'x', gusts: NaN, swirls: 'no', cursor: 0 } },
    { collect: 'yes', cobwebs: 1, nav: 'lights', footer: 'gifts', panels: 'spooky', flyers: { type: 'spooky', rate: [] } },
    { weather: { type: 'confetti', density: -50 }, wind: { strength: -100, gusts: -1 }, year: 1e12, nav: 'tinsel' },
    { weather: { type: 'fireflies' }, nav: 'redlanterns', flyers: { type: 'fireworks', rate: 1e6 }, wind: { streaks: true } },
  ];
  for (const o of wrong) {
    assert.equal(await p.start(config(o)), true, JSON.stringify(o));
    await p.run(1500);
    const s = await p.inspect();
    assert.ok(s && s.running, `${JSON.stringify(o)}: still running`);
    assert.ok(s.far <= 3 * 210 * 2, `${JSON.stringify(o)}: ${s.far} particles`);
  }
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('destroy: every canvas and listener goes, also when the config goes away or the host leaves', async () => {
  const p = await page();
  // Record the listeners the engine adds to the window and the document.
  await p.page.evaluate(() => {
    window.__added = [];
    const add = EventTarget.prototype.addEventListener, remove = EventTarget.prototype.removeEventListener;
    const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && !!a[3] === !!b[3];
    const capture = (o) => (typeof o === 'object' && o !== null ? !!o.capture : !!o);
    EventTarget.prototype.addEventListener = function (type, fn, opts) {
      if (this === window || this === document) window.__added.push([this, type, fn, capture(opts)]);
      return add.call(this, type, fn, opts);
    };
    EventTarget.prototype.removeEventListener = function (type, fn, opts) {
      const i = window.__added.findIndex((l) => same(l, [this, type, fn, capture(opts)]));
      if (i >= 0) window.__added.splice(i, 1);
      return remove.call(this, type, fn, opts);
    };
  });
  const full = config({ nav: 'spooky', footer: 'pumpkins', panels: 'spooky', cobwebs: true, flyers: { type: 'spooky', rate: 300 },
    wind: { ...config().wind, streaks: true } });
  const left = () => p.page.evaluate(() => window.__added.map((l) => l[1]));

  await p.start(full);
  await p.run(2000);
  assert.equal(await p.canvases(), 3, 'back, front and cobweb layers');
  assert.ok((await left()).length > 0);
  await p.page.evaluate(() => window.festiveEngine.destroy());
  assert.deepEqual(await left(), []);
  assert.equal(await p.canvases(), 0);
  assert.equal(await p.page.evaluate(() => window.festiveEngine), null);

  // through the page: the configuration going away destroys the engine
  await p.call('setFestive', full);
  await p.run(500);
  assert.equal(await p.canvases(), 3);
  await p.call('setFestive', { enabled: false });
  assert.deepEqual(await left(), []);
  assert.equal(await p.canvases(), 0);

  // a host that leaves the document takes the engine with it at the next frame
  await p.page.evaluate(() => { const d = document.createElement('div'); d.id = 'spare'; document.body.appendChild(d); });
  await p.page.evaluate((c) => window.festiveStart(document.getElementById('spare'), c, 'launcher'), full);
  await p.run(200);
  await p.page.evaluate(() => document.getElementById('spare').remove());
  await p.run(200);
  assert.equal(await p.page.evaluate(() => window.festiveEngine), null);
  assert.deepEqual(await left(), []);
  assert.equal(await p.canvases(), 0);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('a frame that throws is skipped and logged; more than three of them end the engine', async () => {
  const p = await page();
  await p.start(config({ nav: 'lights', cobwebs: true }));
  await p.run(1000);
  await p.page.evaluate(() => {
    const measure = Element.prototype.getBoundingClientRect;
    window.__failures = 0;
    Element.prototype.getBoundingClientRect = function () {
      if (window.__failures < 2 || window.__broken) { window.__failures++; throw new Error('layout gone'); }
      return measure.call(this);
    };
  });
  await p.run(1000);
  assert.ok((await p.inspect()).running, 'two bad frames: still running');
  await p.page.evaluate(() => { window.__broken = true; });
  await p.run(1000);
  assert.equal(await p.page.evaluate(() => window.festiveEngine), null);
  assert.equal(await p.canvases(), 0);
  const logged = p.errors.filter((e) => e.includes('festive: frame skipped'));
  assert.ok(logged.length >= 4 && logged.length === p.errors.length, p.errors.join('\n'));
  await p.close();
});

test('the canvases never take a click: PLAY under the cobweb and the page under a garland still work', async () => {
  const p = await page();
  await p.call('setFestive', config({ nav: 'lights', cobwebs: true, panels: 'spooky', weather: { ...config().weather, density: 300 } }));
  await p.run(3000);
  const hit = await p.page.evaluate(() => {
    const at = (el) => { const r = el.getBoundingClientRect(); return document.elementFromPoint(r.left + r.width / 2, r.top + r.height - 8); };
    return { play: at(document.getElementById('playBtn')).closest('#playBtn') !== null, notes: at(document.querySelector('#notes .card-head')).tagName };
  });
  assert.equal(hit.play, true);
  assert.notEqual(hit.notes, 'CANVAS');
  await p.clearSent();
  await p.page.click('#playBtn');
  assert.equal((await p.commands('play')).length, 1);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('reduced motion: nothing falls or flies, the garland hangs still and is drawn once per layout', async () => {
  const p = await page({ reducedMotion: 'reduce' });
  await p.call('setFestive', config({ nav: 'lights', footer: 'snow', cobwebs: true, flyers: { type: 'spooky', rate: 300 },
    weather: { ...config().weather, density: 300 } }));
  await p.run(500);
  const first = await p.inspect();
  assert.equal(first.reduced, true);
  assert.deepEqual([first.far, first.near, first.flyers], [0, 0, { ghosts: 0, flocks: 0, butterflies: 0 }]);
  assert.ok(first.top.length > 10, 'the garland is there');
  const drawn = () => p.page.evaluate(() => {
    const c = document.querySelectorAll('canvas.festive-layer')[1], d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
    return n;
  });
  const ink = await drawn();
  assert.ok(ink > 500, `the decorations are drawn (${ink} pixels)`);
  await p.run(20000);
  const later = await p.inspect();
  assert.deepEqual(later.top, first.top, 'the garland does not move');
  assert.deepEqual(dockPile(later).heights, dockPile(first).heights, 'the pile does not change');
  assert.deepEqual([later.far, later.flyers.ghosts, later.flyers.flocks], [0, 0, 0]);
  assert.equal(await drawn(), ink);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('snow piles: "collect" builds one on the dock under its cap and angle of repose; without it only the footer styles make one', async () => {
  const p = await page();
  await p.start(config({ ...weather({ density: 300 }), wind: { strength: 40, gusts: 0, swirls: false, streaks: false, cursor: false } }));
  const before = dockPile(await p.inspect());
  assert.ok(before && before.visible);
  let worst = 0;
  for (let i = 0; i < 5; i++) {
    await p.run(3000);
    const pile = dockPile(await p.inspect());
    pile.heights.forEach((h, c) => assert.ok(h <= pile.limits[c] + 1e-6 && h <= 24 + 1e-6, `cell ${c}: ${h} over ${pile.limits[c]}`));
    for (let c = 0; c + 1 < pile.heights.length; c++) worst = Math.max(worst, Math.abs(pile.heights[c] - pile.heights[c + 1]));
    if (i === 4) assert.ok(sum(pile.heights) > sum(before.heights) + 50, `the pile grows: ${sum(before.heights)} → ${sum(pile.heights)}`);
  }
  // A fresh flake may stand up to its share (0.4 of 0.5 + 0.25 × size) above the slope before the next relaxation.
  assert.ok(worst <= REPOSE + 1.2, `steepest step ${worst}`);

  for (const [o, pile] of [[{ collect: false }, false], [{ collect: false, footer: 'snow' }, true], [{ collect: false, footer: 'gifts' }, true],
    [{ ...weather({ direction: 'up' }) }, false], [{ ...weather({ type: 'leaves' }) }, false]]) {
    await p.start(config(o));
    const s = await p.inspect();
    assert.equal(!!dockPile(s), pile, JSON.stringify(o));
    if (pile) {
      const was = sum(dockPile(s).heights);
      await p.run(3000);
      assert.ok(sum(dockPile(await p.inspect()).heights) <= was + 1e-6, `${JSON.stringify(o)}: no flake is absorbed without "collect"`);
    }
  }
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('resting leaves: never more than the cap, and each leaves after its 25 to 45 seconds', async () => {
  const p = await page();
  const calm = { strength: 0, gusts: 0, swirls: false, streaks: false, cursor: false };
  for (const [type, cap, density] of [['leaves', 16, 300], ['petals', 26, 300], ['confetti', 40, 300]]) {
    await p.start(config({ event: 'autumn', ...weather({ type, density }), wind: calm }));
    for (let i = 0; i < 3; i++) {
      await p.run(3000);
      const s = await p.inspect();
      assert.equal(s.restCap, cap);
      assert.ok(s.resting.length <= cap, `${type}: ${s.resting.length} resting`);
      if (i === 2) assert.ok(s.resting.length >= cap / 2, `${type}: they do come to rest (${s.resting.length})`);
    }
  }
  // few enough that the cap never takes one: each goes by its own time
  await p.start(config({ event: 'autumn', ...weather({ type: 'leaves', density: 15 }), wind: calm }));
  await p.run(20000);
  const early = (await p.inspect()).resting;
  assert.ok(early.length > 0 && early.length < 16, `${early.length} resting`);
  for (let i = 0; i < 6; i++) {
    await p.run(5000);
    (await p.inspect()).resting.forEach((r) => assert.ok(r.life >= 25 && r.life <= 45 && r.age < r.life, JSON.stringify(r)));
  }
  const oldest = Math.max(...(await p.inspect()).resting.map((r) => r.age), 0);
  assert.ok(oldest < 45, `the ones from 30 s ago are gone (oldest ${oldest} s)`);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('the garland layout comes from its fixed seed: the same on every start and in every page', async () => {
  const layouts = [];
  for (let run = 0; run < 2; run++) {
    const p = await page();
    for (const nav of ['lights', 'spooky', 'bunting', 'redlanterns']) {
      await p.start(config({ nav }));
      const first = await p.inspect();
      await p.start(config({ nav }));
      const again = await p.inspect();
      assert.deepEqual(again.top, first.top, `${nav}: a second start`);
      layouts.push([nav, first.top, first.items]);
    }
    assert.deepEqual(p.errors, []);
    await p.close();
  }
  assert.deepEqual(layouts.slice(4), layouts.slice(0, 4), 'a second page');
  assert.ok(layouts[0][2].filter((k) => k === 'bulb').length > 10);
});

test('particle counts: density 0 keeps the decorations, 300 triples, a narrow window gets 60 % and one near-camera flake', async () => {
  const counts = {};
  const p = await page();
  for (const [name, width, density] of [['base', 1280, 100], ['triple', 1280, 300], ['none', 1280, 0], ['narrow', 740, 100], ['wide', 780, 100]]) {
    await p.page.setViewportSize({ width, height: 800 });
    await p.start(config({ nav: 'lights', ...weather({ density }) }));
    counts[name] = await p.inspect();
  }
  assert.deepEqual(p.errors, []);
  await p.close();
  assert.ok(Math.abs(counts.triple.far - 3 * counts.base.far) <= 1, `${counts.triple.far} vs ${counts.base.far}`);
  assert.deepEqual([counts.none.far, counts.none.near], [0, 0]);
  assert.equal(counts.none.items.length, counts.base.items.length, 'the garland stays');
  assert.ok(counts.base.near >= 1);
  assert.equal(counts.narrow.near, 1);
  // 740 and 780 px wide differ by 5 % in area; the narrow one has 60 % of the particles.
  const ratio = counts.narrow.far / counts.wide.far;
  assert.ok(ratio > 0.55 && ratio < 0.62, `narrow / wide = ${ratio}`);
});

test('pause: the loop stops with the last frame on screen; the page pauses it while hidden and restarts it on a reduced-motion change', async () => {
  const p = await page();
  await p.call('setFestive', config({ nav: 'lights' }));
  await p.run(1000);
  const frames = async () => (await p.inspect()).frames;
  const pixels = () => p.page.evaluate(() => {
    const c = document.querySelectorAll('canvas.festive-layer')[1];
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, 120).data.filter((v, i) => i % 4 === 3 && v)).length;
  });
  await p.page.evaluate(() => window.festiveEngine.pause(true));
  const f = await frames(), ink = await pixels();
  await p.run(3000);
  assert.equal(await frames(), f, 'no frames while paused');
  assert.ok(ink > 0 && (await pixels()) === ink, 'the last frame stays');
  await p.page.evaluate(() => window.festiveEngine.pause(false));
  await p.run(1000);
  assert.ok((await frames()) > f + 20);

  const visibility = (s) => p.page.evaluate((v) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => v });
    document.dispatchEvent(new Event('visibilitychange'));
  }, s);
  await visibility('hidden');
  assert.equal((await p.inspect()).paused, true);
  const hidden = await frames();
  await p.run(3000);
  assert.equal(await frames(), hidden);
  await visibility('visible');
  await p.run(1000);
  assert.equal((await p.inspect()).paused, false);
  assert.ok((await frames()) > hidden);

  await p.page.emulateMedia({ reducedMotion: 'reduce' });
  await p.run(200);
  assert.equal((await p.inspect()).reduced, true, 'a new engine in the still form');
  assert.equal(await p.canvases(), 2);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('software rendering: as many drawn frames a second as the repainted area allows, the simulation at its real speed; thirty otherwise', async () => {
  // The weather layers end just below the dock's top edge: 1280 x 686 CSS pixels in this window.
  for (const [rendering, scale, drawsPerS] of [['hardware', 1, 30], ['software', 1, 2.7], ['software', 2, 2]]) {
    const p = await page({ deviceScaleFactor: scale });
    await p.page.evaluate((r) => { document.documentElement.dataset.rendering = r; }, rendering);
    await p.start(config({ nav: 'lights', ...weather({ density: 300 }) }));
    await p.run(500);
    const a = await p.inspect();
    await p.run(4000);
    const b = await p.inspect();
    assert.equal(b.software, rendering === 'software');
    const draws = (b.drawn - a.drawn) / 4, simulated = b.time - a.time;
    assert.ok(Math.abs(draws - drawsPerS) <= drawsPerS * 0.15 + 0.25, `${rendering} at ${scale}x: ${draws} frames drawn a second`);
    assert.ok(Math.abs(simulated - 4) < 0.4, `${rendering} at ${scale}x: ${simulated} s simulated in 4 s`);
    const band = await p.page.evaluate(() => {
      const c = document.querySelector('canvas.festive-layer'), dock = document.getElementById('dock').getBoundingClientRect();
      return { bottom: c.getBoundingClientRect().bottom, dock: dock.top };
    });
    assert.ok(band.bottom > band.dock && band.bottom <= band.dock + 8, `the weather layer ends at ${band.bottom}, the dock at ${band.dock}`);
    assert.deepEqual(p.errors, []);
    await p.close();
  }
});

test('a cobweb corner clears only its own box when its spider moves, never the whole window', async () => {
  const p = await page();
  // Every clear of the cobweb layer (the one in <body>, above the dock) is recorded.
  await p.page.evaluate(() => {
    window.__clears = [];
    const proto = CanvasRenderingContext2D.prototype, clear = proto.clearRect;
    proto.clearRect = function (x, y, w, h) {
      if (this.canvas.parentNode === document.body) {
        const m = this.getTransform();
        window.__clears.push([x * m.a + m.e, y * m.d + m.f, w * m.a, h * m.d]);
      }
      return clear.call(this, x, y, w, h);
    };
  });
  await p.start(config({ cobwebs: true }));
  await p.run(200);
  // The spider drops when the pointer comes near and climbs back when it goes.
  const side = await p.page.evaluate(() => document.getElementById('sidebar').getBoundingClientRect().toJSON());
  await p.page.mouse.move(side.left + 60, side.top + 90);
  await p.run(2000);
  await p.page.mouse.move(900, 400);
  await p.run(3000);
  const clears = await p.page.evaluate(() => window.__clears);
  assert.ok(clears.length >= 3, `the webs were drawn again (${clears.length} clears)`);
  for (const [x, y, w, h] of clears) assert.ok(w * h < 1280 * 800 / 8, `a clear of ${w} x ${h} at ${x}, ${y}`);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('no prop, visitor or ornament is drawn over the page\'s text and controls, nor over an open site pane', async () => {
  const p = await page();
  // The page's text and controls near the decorations: the sidebar's items and version, the
  // season's words, the cards' titles, the news, the tip and the PLAY label.
  const TEXT = '#nav .nav-item span, #launcherVer, #season .kicker, #season h1, .card-head b, #clientVer, #news .news-card, ' +
    '#tips p, #playBtn > span';
  const inkOver = (selector) => p.page.evaluate((sel) => {
    const found = [];
    const layers = Array.from(document.querySelectorAll('canvas.festive-layer'));
    document.querySelectorAll(sel).forEach((el) => {
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) return;
      layers.forEach((c, i) => {
        const k = c.width / window.innerWidth;
        const d = c.getContext('2d').getImageData(Math.round(r.left * k), Math.round(r.top * k), Math.ceil(r.width * k), Math.ceil(r.height * k)).data;
        let n = 0;
        for (let j = 3; j < d.length; j += 4) if (d[j]) n++;
        if (n) found.push(`${el.id || el.className || el.tagName} "${el.textContent.trim().slice(0, 20)}": ${n} pixels on layer ${i}`);
      });
    });
    return found;
  }, selector);
  const inkAll = () => p.page.evaluate(() => Array.from(document.querySelectorAll('canvas.festive-layer')).reduce((n, c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let j = 3; j < d.length; j += 4) if (d[j]) n++;
    return n;
  }, 0));
  const still = { type: 'snow', direction: 'down', density: 0, size: 100, speed: 100 };   // no weather: only the decorations
  const seasons = [
    ['halloween: pumpkins, spooky garland and panel, ghosts and bats, cobwebs',
      config({ event: 'halloween', weather: still, nav: 'spooky', footer: 'pumpkins', panels: 'spooky', cobwebs: true, flyers: { type: 'spooky', rate: 300 } })],
    ['winter: lights, snow on the dock and the panels', config({ weather: { ...still, density: 0 }, nav: 'lights', footer: 'snow', panels: 'snow' })],
    ['icicles, gifts, a sleigh', config({ event: 'christmas', weather: still, nav: 'icicles', footer: 'gifts', flyers: { type: 'sleigh', rate: 300 } })],
    ['butterflies and bunting', config({ event: 'spring', weather: still, nav: 'bunting', footer: 'eggs', flyers: { type: 'butterflies', rate: 300 } })],
  ];
  for (const [name, cfg] of seasons) {
    await p.call('setFestive', cfg);
    for (let i = 0; i < 8; i++) {
      await p.run(1500);
      assert.deepEqual(await inkOver(TEXT), [], `${name}, after ${(i + 1) * 1.5} s`);
    }
    assert.ok((await inkAll()) > 1000, `${name}: the decorations are there beside the text`);
  }

  // A site page in the pane: the season keeps to the rest of the window.
  await p.call('setFestive', seasons[2][1]);
  await apply(p, [['setEmbedding', true], ['openEmbedded', { url: 'https://varnok.example/launcher/session/n?to=events', page: 'events' }]]);
  await p.run(1500);
  assert.deepEqual(await inkOver('#paneBox'), []);
  assert.deepEqual(p.errors, []);
  await p.close();
});
