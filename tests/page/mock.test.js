// The page opened in a plain browser runs against its mock host: demo data, a demo download that
// can be paused, demo clients and a demo sign-in, all without a console error.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, screenshot } = require('./harness');

const env = setup(before, after);
const state = (p) => p.page.evaluate(() => S.state);

test('the mock host drives the page through a download, PLAY and sign-in without errors', async () => {
  const p = await env.open({ hosted: false });
  await p.page.waitForFunction(() => S.state === 'downloading', null, { timeout: 10000 });
  await p.page.waitForFunction(() => S.downloadedBytes > 0);
  await p.page.click('#pauseBtn');
  assert.equal(await state(p), 'paused');
  await p.page.click('#playBtn');
  assert.equal(await state(p), 'downloading');
  await p.page.waitForFunction(() => S.news.length === 3 && S.features.length === 4 && document.querySelectorAll('.nav-item').length === 7);

  // skip the rest of the demo download
  await p.page.evaluate(() => { clearInterval(MockHost.patch); LauncherUI.setStatus({ state: 'ready', progress: 100, totalBytes: 1.24e9 }); });
  await p.page.click('#playBtn');
  await p.page.waitForFunction(() => S.state === 'running' && S.clients === 1, null, { timeout: 5000 });
  await p.page.click('#clientChip');
  await p.page.click('.cl-row [data-act="close"]');
  await p.page.click('.cl-row [data-act="close"]');
  await p.page.waitForFunction(() => S.state === 'ready');

  await p.page.click('#signinBtn');
  await p.page.fill('#loginUser', 'Eldrik');
  await p.page.fill('#loginPass', 'secret');
  await p.page.click('#loginBtn');
  await p.page.waitForFunction(() => S.user && S.user.name === 'Eldrik' && S.account, null, { timeout: 5000 });
  await screenshot(p.page, 'mock-signed-in');
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('"?hero=1" opens the hero dialog in the mock host', async () => {
  const p = await env.open({ hosted: false, query: '?hero=1&lang=de' });
  assert.equal(await p.page.isVisible('#heroModal'), true);
  assert.equal(await p.page.evaluate(() => S.lang), 'de');
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('the mock host answers the game settings and the hero dialogs', async () => {
  const p = await env.open({ hosted: false, query: '?hero=1' });
  await p.page.click('#heroSkip');
  await p.page.fill('#heroName', 'Eldrik');
  await p.page.waitForFunction(() => document.getElementById('heroMsg').textContent === 'This name is already taken.', null, { timeout: 5000 });
  await p.page.fill('#heroName', 'Tovak');
  await p.page.waitForFunction(() => !document.getElementById('heroReserve').disabled, null, { timeout: 5000 });
  await p.page.click('#heroReserve');
  await p.page.waitForFunction(() => document.getElementById('heroPill').textContent === 'Hero: Tovak', null, { timeout: 5000 });
  await p.page.keyboard.press('Escape');

  await p.page.click('#settingsBtn');
  await p.page.click('#gcOpen');
  await p.page.waitForSelector('#gcFog', { timeout: 5000 });
  await p.page.click('#gcFog');
  await p.page.click('#gcSave');
  await p.page.waitForFunction(() => document.getElementById('toast').textContent === 'Game settings saved', null, { timeout: 5000 });
  assert.equal(await p.page.evaluate(() => MockHost.config.FOG_MODE_ON), 0);
  assert.deepEqual(p.errors, []);
  await p.close();
});
