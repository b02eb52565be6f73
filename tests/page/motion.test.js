// The page at rest: everything that moves stops while the window is hidden or long out of focus,
// canvas loops keep to 30 frames a second (one still frame under reduced motion), and canvases
// are sized by the rendering mode the host reports.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);
const START = Date.parse('2026-12-01T12:00:00Z');

// A page with the effects layer on and a counting canvas loop in window.__loop.
async function moving(opts = {}) {
  const p = await env.open({ clock: START, reducedMotion: 'no-preference', ...opts });
  await p.call('setFx', { enabled: true, starfield: true, aurora: true, dust: true, dustCount: 8, opacity: 70 });
  await p.page.evaluate(() => {
    window.__loop = { draws: 0, t: 0 };
    window.Motion.loop((t) => { window.__loop.draws++; window.__loop.t = t; });
  });
  return {
    ...p,
    loop: () => p.page.evaluate(() => ({ ...window.__loop })),
    motion: () => p.page.evaluate(() => ({
      paused: window.Motion.paused(), cls: document.documentElement.classList.contains('motion-paused'),
      states: [...new Set(document.getAnimations().map((a) => a.playState))],
    })),
    visibility: (state) => p.page.evaluate((s) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state),
    windowEvent: (name) => p.page.evaluate((n) => window.dispatchEvent(new Event(n)), name),
  };
}
const RUNNING = { paused: false, cls: false, states: ['running'] };
const PAUSED = { paused: true, cls: true, states: ['paused'] };

test('hidden: CSS animations, canvas frames and the countdown stop, and carry on from there when seen again', async () => {
  const p = await moving();
  await p.calls([['setServer', { online: false, maintenanceUntil: new Date(p.now + 2 * 3600e3).toISOString() }],
    ['setStatus', { state: 'maintenance', message: '' }]]);
  await p.page.clock.runFor(1000);
  assert.deepEqual(await p.motion(), RUNNING);
  assert.equal(await p.text('.countdown'), '01:59:59');
  const seen = await p.loop();
  assert.ok(seen.draws > 0);

  await p.visibility('hidden');
  assert.deepEqual(await p.motion(), PAUSED);
  await p.page.clock.runFor(5000);
  assert.deepEqual(await p.loop(), seen, 'no frames while hidden');
  assert.equal(await p.text('.countdown'), '01:59:59', 'no ticks while hidden');

  await p.visibility('visible');
  assert.deepEqual(await p.motion(), RUNNING);
  assert.equal(await p.text('.countdown'), '01:59:54', 'the countdown is right at once');
  await p.page.clock.runFor(1000);
  const later = await p.loop();
  assert.ok(later.draws > seen.draws);
  assert.ok(later.t - seen.t < 1500, `the effect resumes where it stopped, not ${later.t - seen.t} ms on`);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('blur: a short one changes nothing, one over five seconds pauses until focus', async () => {
  const p = await moving();
  await p.windowEvent('blur');
  await p.page.clock.runFor(4000);
  await p.windowEvent('focus');
  await p.page.clock.runFor(10000);
  assert.deepEqual(await p.motion(), RUNNING, 'short blur');

  await p.windowEvent('blur');
  await p.page.clock.runFor(4000);
  assert.deepEqual(await p.motion(), RUNNING, 'still within the grace time');
  await p.page.clock.runFor(1500);
  assert.deepEqual(await p.motion(), PAUSED, 'long blur');
  const { draws } = await p.loop();
  await p.page.clock.runFor(2000);
  assert.equal((await p.loop()).draws, draws);
  await p.windowEvent('focus');
  assert.deepEqual(await p.motion(), RUNNING);
  await p.page.clock.runFor(500);
  assert.ok((await p.loop()).draws > draws);
  await p.close();
});

test('canvas loops draw at most 30 frames a second; under reduced motion one still frame and no CSS animation', async () => {
  const p = await moving();
  await p.page.clock.runFor(1000);
  const { draws } = await p.loop();
  await p.page.clock.runFor(1000);
  const perSecond = (await p.loop()).draws - draws;
  assert.ok(perSecond >= 25 && perSecond <= 31, `${perSecond} frames in a second`);
  await p.close();

  const r = await moving({ reducedMotion: 'reduce' });
  await r.page.clock.runFor(2000);
  assert.equal((await r.loop()).draws, 1);
  assert.equal(await r.page.evaluate(() => document.getAnimations().length), 0);
  await r.close();
});

test('canvas pixels per CSS pixel follow the rendering mode: 1 under software or unknown, at most 2 under hardware', async () => {
  const cases = [[3, [[undefined, 1], ['software', 1], ['hardware', 2]]], [1.5, [['hardware', 1.5], ['software', 1]]]];
  for (const [deviceScaleFactor, modes] of cases) {
    const p = await env.open({ deviceScaleFactor });
    for (const [mode, ratio] of modes) {
      const got = await p.page.evaluate((m) => {
        if (m) document.documentElement.dataset.rendering = m;
        window.LauncherUI.setFx({ enabled: true, starfield: true, aurora: false, dust: false, opacity: 70 });
        return [window.Motion.pixelRatio(), document.getElementById('fxStars').width];
      }, mode);
      assert.deepEqual(got, [ratio, 1280 * ratio], `${deviceScaleFactor} ${mode}`);
    }
    await p.close();
  }
});

test('under software rendering the effects step a few at a time: three motes, or the sky every sixth tick; each keeps its speed and rests with the page', async () => {
  const p = await env.open({ clock: START, reducedMotion: 'no-preference' });
  const fx = () => p.page.evaluate(() => document.getElementById('fxLayer').getAnimations({ subtree: true })
    .map((a) => ({ dust: a.effect.target.classList.contains('dust'), state: a.playState, t: Math.round(a.currentTime) })));
  await p.page.evaluate(() => { document.documentElement.dataset.rendering = 'software'; });
  await p.call('setFx', { enabled: true, starfield: true, aurora: true, dust: true, dustCount: 6, opacity: 70 });
  const start = await fx();
  assert.equal(start.length, 10);  // two star layers, two auroras, six motes
  assert.ok(start.every((a) => a.state === 'paused'));
  const moved = (before, after) => after.map((a, i) => a.t - before[i].t);
  // Ticks every 500 ms: the first moves the sky, the next ones three motes each, in turn.
  const ticks = [];
  let was = start;
  for (let i = 0; i < 6; i++) {
    await p.page.clock.runFor(500);
    const now = await fx();
    ticks.push(moved(was, now));
    was = now;
  }
  for (const d of ticks) {
    const changed = d.filter((x) => x !== 0).length;
    assert.ok(changed === 4 || changed === 3, `one group a tick: ${d}`);
  }
  assert.ok(ticks.some((d) => d.slice(0, 4).every((x) => x > 0) && d.slice(4).every((x) => x === 0)), 'a tick of the sky alone');
  // Over the six ticks every mote has stepped and advanced by the time since its own last step.
  const total = moved(start, was);
  total.forEach((t, i) => assert.ok(t > 0 && t <= 3020, `animation ${i} advanced ${t} ms in 3 s`));

  await p.page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await p.page.clock.runFor(5000);
  assert.deepEqual(await fx(), was, 'hidden: no step');
  await p.close();
});

test('nothing the player cannot see moves: a closed dialog runs no animation, an open one does', async () => {
  const p = await env.open({ reducedMotion: 'no-preference' });
  await p.calls([['setStatus', { state: 'error', message: 'CANNOT REACH UPDATE SERVER', detail: 'Could not load the version info.' }]]);
  // A transition (a dialog's fade) ends by itself: it is waited for, on a busy machine it may
  // still run when the dialog has closed. What must not run unseen is an animation that repeats.
  const unseen = () => p.page.evaluate(async () => {
    await Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {})));
    return document.getAnimations()
      .filter((a) => a.playState === 'running' && !a.effect.target.checkVisibility({ visibilityProperty: true, opacityProperty: true }))
      .map((a) => `${a.animationName} on ${a.effect.target.className} in ${a.effect.target.closest('[id]').id}`);
  });
  const running = (selector) => p.page.$$eval(selector, (els) => els.some((el) => el.getAnimations().some((a) => a.playState === 'running')));
  assert.deepEqual(await unseen(), []);
  assert.equal(await running('#gcModal .spin'), false);

  // Opened, the game settings dialog shows its spinner while it waits for the file; closed, it stops.
  await p.page.click('#settingsBtn');
  await p.page.click('#gcOpen');
  await p.page.waitForFunction(() => document.querySelector('#gcModal.open'));
  assert.equal(await running('#gcModal .spin'), true);
  await p.page.keyboard.press('Escape');
  await p.page.waitForFunction(() => !document.querySelector('#gcModal.open'));
  assert.equal(await running('#gcModal .spin'), false);
  assert.deepEqual(await unseen(), []);
  assert.deepEqual(p.errors, []);
  await p.close();
});
