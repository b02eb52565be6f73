// Sign-in, the sidebar and the site page pane, the dialogs with their pane suppression, the
// settings dialog, versions, links, toasts and the title bar commands.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);
const without = (list, ...cmds) => list.filter((m) => !cmds.includes(m.cmd));

test('sign-in: empty fields are refused, a failure re-enables the form, setUser closes it', async () => {
  const p = await env.open();
  await p.page.click('#signinBtn');
  assert.equal(await p.page.isVisible('#loginModal'), true);
  await p.clearSent();
  await p.page.click('#loginBtn');
  assert.equal(await p.text('#loginErr'), 'Enter your username and password.');
  await p.page.fill('#loginUser', '  Eldrik ');
  await p.page.click('#loginBtn');
  assert.deepEqual(await p.commands('login'), []);

  await p.page.fill('#loginPass', 'frost wolf');
  await p.page.click('#loginRememberRow');
  await p.page.press('#loginPass', 'Enter');
  assert.deepEqual(await p.commands('login'), [{ cmd: 'login', payload: { username: 'Eldrik', password: 'frost wolf', remember: true } }]);
  assert.equal(await p.page.isDisabled('#loginBtn'), true);
  assert.equal(await p.text('#loginBtn'), 'Signing in…');

  await p.call('loginFailed', '');
  assert.equal(await p.text('#loginErr'), 'Sign-in failed. Check your username and password.');
  assert.equal(await p.page.isDisabled('#loginBtn'), false);
  await p.call('loginFailed', 'This account is locked.');
  assert.equal(await p.text('#loginErr'), 'This account is locked.');

  await p.call('setUser', { name: 'Eldrik', coins: 1250 });
  assert.equal(await p.page.isVisible('#loginModal'), false);
  assert.equal(await p.page.inputValue('#loginPass'), '', 'the password does not stay in the form');
  assert.equal(await p.text('#acctCard .who b'), 'Eldrik');
  assert.ok((await p.text('#acctCard .coins')).includes('1,250'));
  await p.close();
});

test('the pane: bounds in physical pixels, hidden under dialogs, and signing out closes it', async () => {
  const p = await env.open({ deviceScaleFactor: 2 });
  await p.calls([['setEmbedding', true], ['setUser', { name: 'Eldrik', coins: 5, hasToken: true }],
    ['setNav', [{ key: 'home', mode: 'native' }, { key: 'characters', label: '', mode: 'embedded', page: 'characters', enabled: true }]]]);
  await p.clearSent();
  await p.page.click('.nav-item[data-key="characters"]');
  assert.deepEqual(await p.sent(), [{ cmd: 'openPage', payload: { page: 'characters' } }]);
  await p.call('openEmbedded', { url: 'https://varnok.example/launcher/session/n?to=characters', page: 'characters', ext: false });
  await p.page.waitForFunction(() => window.__sent.some((m) => m.cmd === 'embedBounds'));
  const rect = await p.page.$eval('#paneArea', (el) => el.getBoundingClientRect().toJSON());
  const bounds = (await p.commands('embedBounds'))[0].payload;
  assert.deepEqual(bounds, { x: Math.round(rect.left * 2), y: Math.round(rect.top * 2), w: Math.round(rect.width * 2), h: Math.round(rect.height * 2) });
  assert.equal(await p.page.$eval('.nav-item.active', (el) => el.dataset.key), 'characters');

  // the sign-in dialog over the pane stands it down; closing it brings it back
  await p.clearSent();
  await p.call('setUser', null);
  await p.page.click('#signinBtn');
  // (embedBounds may come again at any time: the box is re-measured after window events)
  assert.deepEqual(without(await p.sent(), 'embedBounds'), [{ cmd: 'uiBusy', payload: { busy: true } }, { cmd: 'paneSuppress', payload: { suppressed: true } }]);
  await p.page.keyboard.press('Escape');
  assert.deepEqual(without(await p.sent(), 'embedBounds').slice(2), [{ cmd: 'uiBusy', payload: { busy: false } }, { cmd: 'paneSuppress', payload: { suppressed: false } }]);
  assert.equal(await p.page.isVisible('#paneBox'), true);

  // a language change asks for the same page again
  await p.clearSent();
  await p.call('setLanguage', 'fr');
  assert.deepEqual(without(await p.sent(), 'embedBounds'), [{ cmd: 'openPage', payload: { page: 'characters' } }]);

  // the host closing the pane shows home without asking back
  await p.clearSent();
  await p.call('closeEmbedded', null);
  assert.equal(await p.page.isVisible('#home'), true);
  assert.deepEqual(without(await p.sent(), 'embedBounds'), []);
  await p.call('openEmbedded', { url: 'https://varnok.example/launcher/session/n?to=characters', page: 'characters', ext: false });

  await p.call('setUser', { name: 'Eldrik', coins: 5, hasToken: true });
  await p.clearSent();
  await p.page.click('#logoutBtn');
  assert.deepEqual(without(await p.sent(), 'embedBounds'), [{ cmd: 'logout', payload: {} }, { cmd: 'closePage', payload: {} }]);
  assert.equal(await p.page.isVisible('#paneBox'), false);
  assert.equal(await p.page.isVisible('#signinBtn'), true);
  await p.close();
});

test('stacked dialogs keep the pane hidden until the last one closes; consent and crash questions', async () => {
  const p = await env.open();
  await p.clearSent();
  await p.page.click('#settingsBtn');
  await p.call('askUsage', {});
  await p.page.click('#usageAllow');
  assert.equal(await p.page.$eval('#tglUsage', (el) => el.classList.contains('on')), true);
  await p.page.keyboard.press('Escape');
  await p.call('askCrashResume', {});
  await p.page.click('#crashYes');
  await p.call('askCrashResume', {});
  await p.page.click('#crashNo');
  const suppressed = (await p.commands('paneSuppress')).map((m) => m.payload.suppressed);
  const busy = (await p.commands('uiBusy')).map((m) => m.payload.busy);
  assert.deepEqual(suppressed, [true, true, true, false, true, false, true, false]);
  assert.deepEqual(busy, [true, true, true, false, false, false, false, false]);
  assert.deepEqual(without(await p.sent(), 'paneSuppress', 'uiBusy'), [
    { cmd: 'usageConsent', payload: { allow: true } },
    { cmd: 'crashResume', payload: { restart: true } },
    { cmd: 'crashResume', payload: { restart: false } }]);
  await p.close();
});

test('sidebar: labels, filters, an empty setNav keeps it, and each mode sends its command', async () => {
  const p = await env.open();
  const labels = () => p.page.$$eval('.nav-item', (els) => els.map((e) => e.textContent));
  await p.call('setLinks', { shop: 'https://shop.example/korrim' });
  await p.call('setNav', [
    { key: 'home', label: '', mode: 'native', enabled: true },
    { key: 'news', label: '', mode: 'external', url: 'https://varnok.example/news/all', enabled: true },
    { key: 'shop', label: '', mode: 'external', enabled: true },
    { key: 'vote', label: '', mode: 'embedded', page: '', enabled: true },
    { key: 'events', label: '', mode: 'external', enabled: false },
    { key: 'guild-wars', label: '', mode: 'external', enabled: true },
    { key: 'wiki', label: 'Lore', mode: 'external', url: 'javascript:alert(1)', enabled: true },
    { label: 'no key' }]);
  assert.deepEqual(await labels(), ['Home', 'News', 'Shop', 'Guild Wars', 'Lore']);
  await p.call('setNav', []);
  assert.deepEqual(await labels(), ['Home', 'News', 'Shop', 'Guild Wars', 'Lore']);
  await p.call('setEmbedding', true);
  assert.deepEqual(await labels(), ['Home', 'News', 'Shop', 'Vote', 'Guild Wars', 'Lore']);

  await p.clearSent();
  for (const key of ['news', 'shop', 'vote', 'wiki', 'home']) await p.page.click(`.nav-item[data-key="${key}"]`);
  assert.deepEqual(await p.sent(), [
    { cmd: 'openExternal', payload: { url: 'https://varnok.example/news/all' } },
    { cmd: 'openExternal', payload: { url: 'https://shop.example/korrim' } },
    { cmd: 'openPageExternal', payload: { page: 'vote' } },
    { cmd: 'openExternal', payload: { url: 'https://varnok.example/' } }]);
  await p.close();
});

test('settings: toggles, limit and language send the whole settings; the host mirror script sets them', async () => {
  const p = await env.open();
  await p.page.click('#settingsBtn');
  await p.clearSent();
  await p.page.click('#tglClose');
  await p.page.click('#setLimit + .cs-btn');
  await p.page.click('.cs-list button[data-value="20"]');
  await p.page.click('#setLang + .cs-btn');
  await p.page.click('.cs-list button[data-value="de"]');
  const sent = (await p.commands('applySettings')).map((m) => m.payload);
  const base = { language: 'en', downloadLimitMBps: 0, closeOnLaunch: true, startWithWindows: false, notifyEvents: true, sendCrashReports: false, usageData: false };
  assert.deepEqual(sent, [base, { ...base, downloadLimitMBps: 20 }, { ...base, downloadLimitMBps: 20, language: 'de' }]);
  assert.equal(await p.text('#settingsHead'), 'Launcher-Einstellungen');

  // the settings mirror the host runs after boot
  await p.page.evaluate("(function(){try{document.getElementById('setLang').value='hu';document.getElementById('setLimit').value='5';var t=function(id,on){var e=document.getElementById(id);if(e)e.classList.toggle('on',!!on);};t('tglClose',false);t('tglStartup',true);t('tglNotify',false);t('tglCrash',true);t('tglUsage',true);if(window.refreshCustomSelects)refreshCustomSelects();}catch(e){}})();");
  assert.deepEqual(await p.page.$$eval('.cs-btn', (els) => els.map((e) => e.textContent)), ['Magyar', '5 MB/s']);
  await p.clearSent();
  await p.page.click('#tglNotify');
  assert.deepEqual((await p.commands('applySettings'))[0].payload,
    { language: 'hu', downloadLimitMBps: 5, closeOnLaunch: false, startWithWindows: true, notifyEvents: true, sendCrashReports: true, usageData: true });
  await p.close();
});

test('buttons that only send a command, and the launcher update bar', async () => {
  const p = await env.open();
  await p.call('updateAvailable', { launcher: true, client: false });
  const cases = [
    ['#minBtn', 'minimize'], ['#closeBtn', 'close'], ['#updNow', 'applyUpdate'], ['.discord', 'openExternal'],
    ['#settingsBtn', null], ['#browseGame', 'chooseGamePath'], ['#clearCacheBtn', 'clearCache'], ['#checkUpdBtn', 'checkLauncherUpdate'],
    ['#repairBtn', 'repair'],
  ];
  for (const [selector, cmd] of cases) {
    await p.clearSent();
    await p.page.click(selector);
    assert.deepEqual(without(await p.sent(), 'uiBusy', 'paneSuppress').map((m) => m.cmd), cmd ? [cmd] : [], selector);
  }
  assert.equal(await p.page.isVisible('#updBar'), false, 'the bar hides once the update is asked for');
  assert.equal(await p.page.isVisible('#settingsModal'), false, 'repair closes the dialogs first');
  await p.close();
});

test('versions, game folder, links, toasts and the cache answer', async () => {
  const p = await env.open();
  await p.call('setVersions', { client: '1.42', launcher: '2.7.9' });
  assert.equal(await p.text('#launcherVer'), 'LAUNCHER v2.7.9');
  assert.equal(await p.text('#setVer'), 'Launcher v2.7.9 · up to date');
  assert.equal(await p.text('#clientVer'), 'Client v1.42');
  await p.page.evaluate("(function(){var e=document.getElementById('setVer');if(e)e.textContent='Checking for launcher updates…';})();");
  await p.call('setVersions', {});
  assert.equal(await p.text('#setVer'), 'Launcher v2.7.9 · up to date');
  await p.call('setGamePath', '/home/player/Games/Varnok');
  assert.equal(await p.text('#gamePath'), '/home/player/Games/Varnok');
  await p.call('setDiscord', { membersOnline: 1612 });
  assert.equal(await p.text('#discordMembers'), '1,612 online');
  await p.call('setBackground', 'https://cdn.varnok.example/season/long-night.jpg');
  assert.equal(await p.page.$eval('#bg', (el) => el.style.backgroundImage), 'url("https://cdn.varnok.example/season/long-night.jpg")');

  await p.call('setLinks', { discord: 'javascript:alert(1)', register: 'https://varnok.example/join?ref=launcher' });
  await p.clearSent();
  await p.page.click('.discord');
  await p.page.click('#acctCard [data-link="register"]');
  assert.deepEqual((await p.commands('openExternal')).map((m) => m.payload.url), ['https://discord.gg/varnok', 'https://varnok.example/join?ref=launcher']);

  await p.call('toast', '<b>Opened</b> in your browser');
  assert.equal(await p.page.$eval('#toast', (el) => [el.textContent, el.children.length].join('|')), '<b>Opened</b> in your browser|0');
  await p.call('cacheCleared', 3);
  assert.equal(await p.text('#toast'), 'Patch cache cleared');
  await p.call('setLanguage', 'de');
  await p.call('cacheCleared', 0);
  assert.equal(await p.text('#toast'), 'Der Patch-Cache ist bereits leer');
  await p.close();
});
