// Screenshots of the seasonal layer for every event word (test-artifacts/page/festive-*.png),
// from the stand-in site's configurations, after some seconds on the fake clock.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { setup, screenshot, ROOT } = require('./harness');
const { FEEDS, apply } = require('./fixtures');

const env = setup(before, after);
const START = Date.parse('2026-12-20T18:00:00Z');
const EVENTS = ['autumn', 'halloween', 'winter', 'christmas', 'newyear', 'lunar', 'valentine', 'spring', 'summer', 'celebration'];
const preset = (event) => JSON.parse(fs.readFileSync(path.join(ROOT, 'tools', 'devsite', 'demo-feeds', `festive-${event}.json`), 'utf8'));

test('every event word draws its season', async () => {
  const p = await env.open({ clock: START, reducedMotion: 'no-preference' });
  await apply(p, [...FEEDS, ['setStatus', { state: 'ready', progress: 100 }]]);
  for (const event of EVENTS) {
    await p.call('setFestive', { ...preset(event), hero: false });
    // long enough for the flyers' first visits and for snow to settle on the dock
    await p.page.clock.runFor({ winter: 16000, christmas: 16000, halloween: 12000 }[event] || 6000);
    const seen = await p.page.evaluate(() => window.festiveEngine && window.festiveEngine.inspect());
    assert.ok(seen, `${event}: an engine runs`);
    await screenshot(p.page, `festive-${event}`);
  }
  await p.call('setFestive', { enabled: false });
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('canvas.festive-layer').length), 0);
  assert.deepEqual(p.errors, []);
  await p.close();
});
