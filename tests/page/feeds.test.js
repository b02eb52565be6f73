// Feed rendering: news, update notes, features, stats, tips, season, the effects layer, the
// festive hand-over and the account panel; and hostile feed text and addresses staying inert.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);

test('news: three cards, default pictures alternate, clicks open the article or the news page', async () => {
  const p = await env.open();
  await p.call('setNews', [
    { tag: 'NEWS', title: 'Pass open', image: 'assets/news-3.png', url: 'https://varnok.example/news/pass' },
    'not an item',
    { title: 'No picture', url: 'javascript:alert(1)' },
    { title: 'Odd picture', image: 'data:image/png;base64,AAAA' },
    { title: 'Fourth' }]);
  const cards = await p.page.$$eval('.news-card', (els) => els.map((e) => [e.querySelector('b').textContent, e.querySelector('img').getAttribute('src')]));
  assert.deepEqual(cards, [['Pass open', 'assets/news-3.png'], ['No picture', 'assets/news-2.png'], ['Odd picture', 'assets/news-1.png']]);
  await p.clearSent();
  for (let i = 0; i < 3; i++) await p.page.click(`.news-card >> nth=${i}`);
  assert.deepEqual((await p.commands('openExternal')).map((m) => m.payload.url),
    ['https://varnok.example/news/pass', 'https://varnok.example/news', 'https://varnok.example/news']);
  await p.close();
});

test('update notes: newest first, the first marked new, bullets, headings and paragraphs', async () => {
  const p = await env.open();
  await p.call('setChangelog', [
    { version: '1.9', date: 'May', text: 'Old notes.' },
    { version: '1.10', date: 'June', text: 'Frostpeak Pass:\n- road cleared\n* wolves hunt\n•merchants arrive\n\n' +
      'A heading that is much too long to count as a heading:\nPlain closing line.' }]);
  const notes = await p.page.$$eval('.note', (els) => els.map((n) => ({
    head: n.querySelector('.note-h').textContent,
    blocks: [...n.children].slice(1).map((b) => b.tagName + ':' + (b.tagName === 'UL' ? [...b.children].map((li) => li.textContent).join('|') : b.textContent)),
  })));
  assert.deepEqual(notes, [
    { head: 'v1.10JuneNEW', blocks: ['H4:Frostpeak Pass', 'UL:road cleared|wolves hunt|merchants arrive',
      'P:A heading that is much too long to count as a heading:', 'P:Plain closing line.'] },
    { head: 'v1.9May', blocks: ['P:Old notes.'] }]);
  await p.close();
});

test('features and stats: at most four, fixed icons, formatted numbers', async () => {
  const p = await env.open();
  const item = (i, extra) => ({ title: 'Feature ' + i, text: 'About ' + i, tag: 'TAG', ...extra });
  await p.call('setFeatures', [item(1, { icon: 'trophy', isNew: true, url: 'https://varnok.example/f1' }), { text: 'no title' },
    item(2, { icon: 'rocket' }), item(3, { url: 'javascript:alert(1)' }), item(4), item(5)]);
  const feats = await p.page.$$eval('.feat', (els) => els.map((e) => [e.tagName, e.querySelector('b').textContent, !!e.querySelector('.badge'),
    e.querySelector('.fi path').getAttribute('d') === window.ICONS[e === els[0] ? 'trophy' : 'sparkles'][0]]));
  assert.deepEqual(feats, [['BUTTON', 'Feature 1', true, true], ['DIV', 'Feature 2', false, true], ['DIV', 'Feature 3', false, true], ['DIV', 'Feature 4', false, true]]);

  const values = [[14, '14'], [3120, '3,120'], [12345, '12.3k'], [184230, '184k'], [1234567, '1.2M'], [12874411, '13M'], [-2500, '-2,500'], [99999, '100.0k']];
  const shown = [];
  for (let i = 0; i < values.length; i += 4) {
    await p.call('setStats', [{ label: '', value: 1 }, ...values.slice(i, i + 4).map(([v], k) => ({ label: 'Stat ' + k, value: v, icon: 'star' }))]);
    shown.push(...await p.page.$$eval('.orb b', (els) => els.map((e) => e.textContent)));
  }
  assert.deepEqual(shown, values.map((v) => v[1]));
  await p.close();
});

test('tips rotate every rotateSeconds (at least 5 s) and link only to web addresses', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  await p.call('setTips', { enabled: true, rotateSeconds: 0, items: [{ text: 'First tip' }, { text: '' }, { text: 'Vote daily', url: 'https://varnok.example/vote' }] });
  assert.equal(await p.text('#tipText'), 'First tip');
  await p.page.clock.runFor(4000);
  assert.equal(await p.text('#tipText'), 'First tip');
  await p.page.clock.runFor(1400);
  assert.equal(await p.text('#tipText'), 'Vote daily');
  await p.clearSent();
  await p.page.click('#tipText');
  assert.deepEqual(await p.commands('openExternal'), [{ cmd: 'openExternal', payload: { url: 'https://varnok.example/vote' } }]);
  await p.call('setTips', { enabled: false, rotateSeconds: 25, items: [{ text: 'Hidden' }] });
  assert.equal(await p.page.isVisible('#tips'), false);
  await p.call('setTips', { enabled: true, rotateSeconds: 25, items: [{ text: 'Only one', url: 'javascript:alert(1)' }] });
  await p.page.clock.runFor(60000);
  assert.equal(await p.text('#tipText'), 'Only one');
  await p.clearSent();
  await p.page.click('#tipText');
  assert.deepEqual(await p.commands('openExternal'), []);
  await p.close();
});

test('season: countdown in days, hours and minutes, then live; no title clears it', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  const startsAt = new Date(p.now + ((26 * 60) + 3) * 60000 + 30000).toISOString();
  await p.call('setSeason', { kicker: 'WINTER', title: 'The Long Night', description: 'Hold the keep.', startsAt, detailsUrl: 'javascript:void(0)' });
  const count = () => p.page.$$eval('#seasonCount b', (els) => els.map((e) => e.textContent).join(' '));
  assert.equal(await count(), '1 02 03');
  assert.equal(await p.text('#seasonKicker'), 'WINTER');
  await p.page.clock.runFor((26 * 60 + 4) * 60000);
  assert.equal(await count(), '– – –');
  assert.equal(await p.text('#seasonKicker'), 'WINTER · LIVE NOW');
  await p.clearSent();
  await p.page.click('#seasonDetails');
  assert.deepEqual((await p.commands('openExternal')).map((m) => m.payload.url), ['https://varnok.example/events']);
  await p.call('setSeason', null);
  assert.equal(await p.page.isVisible('#season'), false);
  await p.close();
});

test('effects layer: switched by its flags, clamped, and stood down by a festive layer', async () => {
  const p = await env.open();
  const fx = () => p.page.evaluate(() => ({ on: !document.getElementById('fxLayer').classList.contains('hidden'),
    opacity: document.getElementById('fxLayer').style.getPropertyValue('--fx-opacity'), dust: document.querySelectorAll('#fxDust .dust').length }));
  await p.call('setFx', { enabled: true, starfield: true, aurora: true, dust: true, dustCount: 99, opacity: 5 });
  assert.deepEqual(await fx(), { on: true, opacity: '0.1', dust: 40 });
  await p.call('setFx', { enabled: true, starfield: false, aurora: false, dust: true, dustCount: 0, opacity: 70 });
  assert.equal((await fx()).on, false);
  await p.call('setFx', { enabled: false, starfield: true, aurora: true, dust: true, dustCount: 16, opacity: 70 });
  assert.equal((await fx()).on, false);
  await p.call('setFx', { enabled: true, starfield: true, aurora: false, dust: false, dustCount: 16, opacity: 250 });
  assert.deepEqual(await fx(), { on: true, opacity: '1', dust: 0 });

  // the effects script is started only when the festive config changes
  await p.page.evaluate(() => {
    window.__starts = [];
    window.__destroyed = 0;
    window.festiveStart = (host, cfg, profile) => {
      window.__starts.push([host.id, cfg.event, profile]);
      window.festiveEngine = { destroy() { window.__destroyed++; window.festiveEngine = null; } };
    };
  });
  const winter = { enabled: true, event: 'winter', year: 2026, replaceFx: true, weather: { type: 'snow' } };
  await p.call('setFestive', winter);
  await p.call('setFestive', JSON.parse(JSON.stringify(winter)));
  assert.equal((await fx()).on, false, 'replaceFx hides the ambient layer');
  await p.call('setFestive', { ...winter, replaceFx: false });
  assert.equal((await fx()).on, true);
  await p.call('setFestive', { enabled: false });
  const r = await p.page.evaluate(() => [window.__starts, window.__destroyed]);
  assert.deepEqual(r, [[['festive', 'winter', 'launcher'], ['festive', 'winter', 'launcher']], 2]);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('account panel: characters, weekly quests and vote; a user without a token is asked to sign in', async () => {
  const p = await env.open();
  await p.calls([['setUser', { name: 'Eldrik', coins: 10, hasToken: true }], ['setAccountConfig', { enabled: true, characters: true, weekly: true, vote: true }]]);
  assert.equal(await p.text('#acctPanelBody'), 'Loading…');
  await p.call('setAccountPanel', { characters: [{ name: 'A', level: 80 }, { name: 'B', level: 2 }, { name: 'C', level: 3 }, { name: 'D', level: 4 }],
    weekly: { done: 4, total: 7 }, vote: { ready: true, done: 2, total: 3 } });
  assert.deepEqual(await p.page.$$eval('.char', (els) => els.map((e) => e.textContent)), ['ALv 80', 'BLv 2', 'CLv 3']);
  const body = await p.text('#acctPanelBody');
  assert.ok(body.includes('Weekly quests4 / 7') && body.includes('You can vote again 2 / 3'), body);
  await p.clearSent();
  await p.page.click('#acctPanelBody .ap-line .btn');
  assert.deepEqual(await p.sent(), [{ cmd: 'openPageExternal', payload: { page: 'vote' } }]);

  await p.call('setAccountConfig', { enabled: true, characters: false, weekly: false, vote: true });
  await p.call('setAccountPanel', { voteReady: false });
  assert.equal(await p.page.$$eval('.char', (els) => els.length), 0);
  assert.ok((await p.text('#acctPanelBody')).startsWith('Voted today'));
  await p.call('setUser', { name: 'Eldrik', coins: 10, hasToken: false });
  assert.ok((await p.text('#acctPanelBody')).startsWith('Sign in again to see your heroes and quests.'));
  await p.call('setAccountConfig', { enabled: false });
  assert.equal(await p.page.isVisible('#acctPanel'), false);
  await p.close();
});

test('hostile text and addresses from the host and the feeds stay inert', async () => {
  const p = await env.open();
  const evil = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
  const bad = ['javascript:window.__pwned=3', 'data:text/html,<script>window.__pwned=4</script>', 'JaVaScRiPt:alert(1)', ' javascript:alert(1)', 'vbscript:x', '//evil.example/x'];
  await p.calls([
    ['setNews', bad.map((u) => ({ tag: evil, title: evil, image: u, url: u }))],
    ['setChangelog', [{ version: evil, date: evil, text: evil + '\n- ' + evil + '\n' + evil + ':' }]],
    ['setFeatures', bad.slice(0, 4).map((u) => ({ title: evil, tag: evil, text: evil, icon: evil, url: u }))],
    ['setStats', [{ label: evil, value: 5, icon: evil }]],
    ['setTips', { enabled: true, rotateSeconds: 25, items: [{ text: evil, url: bad[0] }] }],
    ['setSeason', { kicker: evil, title: evil, description: evil, startsAt: evil, detailsUrl: bad[0] }],
    ['setNav', [{ key: 'x', label: evil, icon: evil, mode: 'external', url: bad[0], enabled: true }]],
    ['setLinks', Object.fromEntries(['website', 'news', 'events', 'discord', 'support', 'register'].map((k) => [k, bad[0]]))],
    ['setBackground', bad[1]],
    ['setUser', { name: evil, coins: 1, avatarUrl: bad[0], hasToken: true }],
    ['setAccountConfig', { enabled: true }],
    ['setAccountPanel', { characters: [{ name: evil, level: 1 }] }],
    ['setDiscord', { membersOnline: 3 }],
    ['setGamePath', evil],
    ['setStatus', { state: 'error', message: evil, detail: evil, totalBytes: 10, downloadedBytes: 5 }],
    ['toast', evil],
  ]);
  await p.page.evaluate(() => openLogin());
  await p.call('loginFailed', evil);
  await p.page.keyboard.press('Escape');
  await p.clearSent();
  for (const sel of ['.news-card', '.feat', '#tipText', '#seasonDetails', '.nav-item', '.discord', '#dockInfo [data-link]']) {
    for (const el of await p.page.$$(sel)) await el.click();
  }
  await p.page.waitForTimeout(100);
  const r = await p.page.evaluate(() => ({
    pwned: window.__pwned,
    injected: document.querySelectorAll('img[src="x"], script:not([src])').length,
    title: document.querySelector('.news-card b').textContent,
    bg: document.getElementById('bg').style.backgroundImage,
    avatar: document.querySelector('#acctCard img').getAttribute('src'),
    images: [...document.querySelectorAll('#news img')].map((i) => i.getAttribute('src')),
  }));
  assert.equal(r.pwned, undefined);
  assert.equal(r.injected, 0);
  assert.ok(r.title.startsWith('<img src=x'));
  assert.equal(r.bg, '');
  assert.equal(r.avatar, 'assets/avatar-default.webp');
  assert.deepEqual([...new Set(r.images)].sort(), ['assets/news-1.png', 'assets/news-2.png']);
  const urls = (await p.sent()).filter((m) => m.cmd === 'openExternal').map((m) => m.payload.url);
  assert.ok(urls.length > 0);
  for (const u of urls) assert.match(u, /^https:\/\/(varnok\.example|discord\.gg)\//);
  await p.close();
});

test('names of built-in object members from the feeds and the host are unknown names, not faults', async () => {
  const p = await env.open();
  const paths = (sel) => p.page.$$eval(sel, (els) => els.map((e) => e.getAttribute('d')));
  const first = (name) => p.page.evaluate((n) => window.ICONS[n][0], name);
  for (const name of ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'valueOf']) {
    await p.calls([
      ['setNav', [{ key: 'home', mode: 'native', icon: name }, { key: name, mode: 'external', url: 'https://varnok.example/x' }]],
      ['setStats', [{ label: 'Guilds', value: 3, icon: name }]],
      ['setFeatures', [{ title: 'Runes', icon: name }]],
      ['setStatus', { state: name }],
      ['setLanguage', name],
    ]);
    assert.deepEqual(await paths('.nav-item svg:first-child path:first-child'), [await first('home'), await first('external')], name);
    assert.deepEqual(await paths('.orb path:first-child'), [await first('star')], name);
    assert.deepEqual(await paths('.feat path:first-child'), [await first('sparkles')], name);
    assert.equal(await p.text('#dockInfo .d-title .tt'), 'Checking for updates', name);
    await p.call('setLanguage', 'de');
    assert.equal(await p.text('#dockInfo .d-title .tt'), 'Suche nach Updates', name);
    assert.equal(await p.text('#playBtn > span'), 'BITTE WARTEN…', name);
    await p.call('setLanguage', 'en');
  }
  assert.deepEqual(p.errors, []);
  await p.close();
});
