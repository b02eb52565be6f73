// The dock: status, progress, PLAY and its guards, the install screen, the client drawer and
// the update offer, driven through LauncherUI with a fake host that records the page's commands.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);
const GB = 1e9;
const status = (o) => ({ progress: 0, downloadedBytes: 0, totalBytes: 0, file: '', fileIndex: 0, fileCount: 0, message: '', detail: '', ...o });
const dockTitle = (p) => p.text('#dockInfo .d-title .tt');
const playLabel = (p) => p.text('#playBtn > span');
const running = (n) => [['setStatus', { state: 'running', clients: n, message: '' }],
  ['setClients', Array.from({ length: n }, (_, i) => ({ pid: 500 + i, since: 0, hung: false, outdated: false }))]];

test('boot: uiReady first, the checking dock, and a CSP that allows only the page\'s own scripts and styles', async () => {
  const p = await env.open();
  const sent = await p.sent();
  const info = await p.page.evaluate(() => ({
    title: document.title, ver: document.getElementById('launcherVer').textContent,
    csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
    disabled: document.getElementById('playBtn').disabled,
  }));
  assert.deepEqual(sent[0], { cmd: 'uiReady', payload: {} });
  assert.equal(info.title, 'Varnok Launcher');
  assert.equal(info.ver, 'LAUNCHER');
  assert.equal(await dockTitle(p), 'Checking for updates');
  assert.equal(await playLabel(p), 'PLEASE WAIT…');
  assert.equal(info.disabled, true);
  // No inline script or style attribute: a page that needs one fails here or logs the refusal.
  assert.equal(/script-src ([^;]*)/.exec(info.csp)[1], "'self'");
  assert.equal(/style-src ([^;]*)/.exec(info.csp)[1], "'self'");
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('every state shows its dock title and PLAY button, and the button sends its command', async () => {
  const p = await env.open();
  const cases = [
    [status({ state: 'checking' }), 'Checking for updates', 'PLEASE WAIT…', null],
    [status({ state: 'ready', progress: 100 }), 'Ready to play', 'PLAY', 'play'],
    [status({ state: 'ready', message: 'All set for the siege' }), 'All set for the siege', 'PLAY', 'play'],
    // Nothing installed yet (no client version): the download is the game's install.
    [status({ state: 'downloading', totalBytes: GB }), 'Installing Varnok', 'INSTALLING…', null],
    [status({ state: 'paused', totalBytes: GB }), 'Download paused', 'RESUME', 'resume'],
    [status({ state: 'verifying' }), 'Verifying files', 'VERIFYING…', null],
    [status({ state: 'error' }), 'Update failed', 'RETRY', 'retry'],
    [{ state: 'maintenance', message: '' }, 'Maintenance in progress', 'OFFLINE', null],
    [{ state: 'install', installPath: '/games/varnok', installFreeBytes: 9 * GB, installNeedBytes: 3565158400, installError: '' },
      'Where should Varnok be installed?', 'INSTALL', 'installConfirm'],
  ];
  for (const [o, title, label, cmd] of cases) {
    await p.call('setStatus', o);
    await p.clearSent();
    assert.equal(await dockTitle(p), title, o.state);
    assert.equal(await playLabel(p), label, o.state);
    if (cmd === null) {
      assert.equal(await p.page.isDisabled('#playBtn'), true, o.state);
    } else {
      await p.page.click('#playBtn');
      assert.deepEqual((await p.sent()).filter((m) => m.cmd !== 'paneSuppress'), [{ cmd, payload: cmd === 'installConfirm' ? { path: '/games/varnok' } : {} }], o.state);
    }
  }
  // With a version installed, the download is an update of it.
  await p.call('setVersions', { client: '1.00', launcher: '2.7.9' });
  await p.call('setStatus', status({ state: 'downloading', totalBytes: GB }));
  assert.equal(await dockTitle(p), 'Downloading update · v1.00');
  assert.equal(await playLabel(p), 'UPDATING…');
  await p.close();
});

test('download progress is formatted and updated in place', async () => {
  const p = await env.open();
  await p.call('setStatus', status({ state: 'downloading', totalBytes: 3.09 * GB }));
  const bar = await p.page.$('#dockInfo .bar i');
  const cases = [
    [{ progress: 42.4, downloadedBytes: 1.31 * GB, totalBytes: 3.09 * GB, speedBps: 12.4e6, etaSeconds: 143, file: 'a.pak', fileIndex: 212, fileCount: 1480 },
      ['a.pak', 'File 212 of 1480', '12.4 MB/s', '1.3 GB / 3.1 GB', '2m 23s left'], '42%'],
    [{ progress: 150, downloadedBytes: 5.4e6, totalBytes: 999, speedBps: 800, etaSeconds: 42.4 }, ['5 MB / 1 KB', '1 KB/s', '42s left'], '100%'],
    [{ progress: -3, downloadedBytes: 0, totalBytes: 640e6, speedBps: 530e3, etaSeconds: 0 }, ['1 KB / 640 MB', '530 KB/s'], '0%'],
  ];
  for (const [progress, texts, percent] of cases) {
    await p.call('setProgress', progress);
    const sub = await p.text('#dockInfo .d-sub');
    for (const s of texts) assert.ok(sub.includes(s), `"${s}" in "${sub}"`);
    assert.equal(await p.text('#dockInfo .pct'), percent);
  }
  assert.equal(await bar.evaluate((el) => el.isConnected), true, 'the bar is updated, not rebuilt');
  assert.equal(await p.page.$eval('#dockInfo .bar i', (el) => el.style.width), '0%');
  await p.close();
});

test('verifying keeps its parts while it stays in the state; error shows where it stopped', async () => {
  const p = await env.open();
  await p.call('setStatus', status({ state: 'verifying', file: 'a.pak', fileIndex: 1, fileCount: 40 }));
  const title = await p.page.$('#dockInfo .d-title');
  await p.call('setProgress', { progress: 55, file: 'data/b.pak', fileIndex: 22, fileCount: 40 });
  assert.equal(await title.evaluate((el) => el.isConnected), true);
  assert.equal(await p.text('#dockInfo .d-sub'), 'Checking data/b.pak22 / 40 files');
  assert.equal(await p.text('#dockInfo .pct'), '55%');

  await p.call('setStatus', status({ state: 'error', message: 'CONNECTION LOST', detail: 'The server stopped answering.' }));
  assert.equal(await p.page.$('#dockInfo .bar'), null, 'no "stopped at" without a total');
  assert.equal(await p.text('#dockInfo .d-detail'), 'The server stopped answering.');
  await p.call('setStatus', status({ state: 'error', downloadedBytes: 0.82 * GB, totalBytes: 3.09 * GB }));
  assert.equal(await dockTitle(p), 'Update failed');
  assert.equal(await p.text('#dockInfo .pct'), '820 MB / 3.1 GB');
  assert.equal(await p.text('#dockInfo .d-detail'), 'Check your internet connection and try again.');
  await p.clearSent();
  await p.page.click('#dockInfo [data-link="support"]');
  assert.deepEqual(await p.commands('openExternal'), [{ cmd: 'openExternal', payload: { url: 'https://discord.gg/varnok' } }]);
  await p.close();
});

test('an error the page knows is said in the player\'s language; any other as the host words it', async () => {
  const p = await env.open();
  const insecure = status({ state: 'error', message: 'DOWNLOAD REFUSED \u2014 INSECURE ADDRESS', detail: 'The update server sent ...', errorKey: 'insecure' });
  const cases = [
    ['en', insecure, 'Download refused \u2014 insecure address', /insecure \(http:\/\/\) address/],
    ['de', insecure, 'Download abgelehnt \u2014 unsichere Adresse', /unsichere Adresse \(http:\/\/\)/],
    ['en', { ...insecure, errorKey: 'toString' }, 'DOWNLOAD REFUSED \u2014 INSECURE ADDRESS', /^The update server sent \.\.\.$/],
    ['en', status({ state: 'error', message: 'DOWNLOAD FAILED \u2014 CONNECTION LOST', detail: 'Check it.', errorKey: '' }),
      'DOWNLOAD FAILED \u2014 CONNECTION LOST', /^Check it\.$/],
  ];
  for (const [lang, o, title, detail] of cases) {
    await p.call('setLanguage', lang);
    await p.call('setStatus', o);
    assert.equal(await dockTitle(p), title);
    assert.match(await p.text('#dockInfo .d-detail'), detail);
  }
  await p.close();
});

test('install screen: unknown free space never blocks Install, too little does', async () => {
  const p = await env.open();
  const cases = [
    [{ installFreeBytes: -1, installNeedBytes: 3565158400 }, false, null],
    [{ installNeedBytes: 3565158400 }, false, null],
    [{ installFreeBytes: 48 * GB, installNeedBytes: 3565158400 }, false, '48.0 GB free'],
    [{ installFreeBytes: 1.2 * GB, installNeedBytes: 3565158400 }, true, 'Not enough free space on this disk.'],
    [{ installFreeBytes: 3.0 * GB, installNeedBytes: 0 }, true, 'Needs 3.1 GB'],
    [{ installFreeBytes: 3.2 * GB, installNeedBytes: 0 }, false, 'Needs 3.1 GB'],
    // The figure of the game at hand, a small one.
    [{ installFreeBytes: 1.2 * GB, installNeedBytes: 5.2e6 }, false, 'Needs 5 MB · 1.2 GB free'],
    [{ installFreeBytes: 3e6, installNeedBytes: 5.2e6 }, true, 'Not enough free space on this disk. · Needs 5 MB · 3 MB free'],
  ];
  for (const [o, blocked, note] of cases) {
    // each case starts from a screen whose free space is unknown again
    await p.call('setStatus', { state: 'install', installPath: '/games/varnok', installFreeBytes: -1, installError: '' });
    await p.call('setStatus', { state: 'install', ...o });
    assert.equal(await p.page.isDisabled('#playBtn'), blocked, JSON.stringify(o));
    if (note) assert.ok((await p.text('#dockInfo .inst-note')).includes(note), note);
  }
  // While the host does not know the game's size yet the panel names none and blocks nothing.
  await p.call('setStatus', { state: 'install', installFreeBytes: 1e6, installNeedBytes: -1, installError: '' });
  assert.equal(await p.page.isDisabled('#playBtn'), false);
  assert.equal(await p.text('#dockInfo .inst-note'), 'Choose a folder on a disk with enough free space. · 1 MB free');
  await p.call('setStatus', { state: 'install', installFreeBytes: -1, installError: 'This folder cannot be written to.' });
  assert.equal(await p.text('#dockInfo .inst-note'), 'This folder cannot be written to.');
  await p.clearSent();
  await p.page.click('#instBrowse');
  assert.deepEqual(await p.commands('chooseInstallPath'), [{ cmd: 'chooseInstallPath', payload: {} }]);
  await p.close();
});

test('running: a count-only status keeps the state; two quick PLAY presses send one play', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  await p.calls(running(2));
  assert.equal(await p.text('#clientChip'), '2 clients open');
  await p.call('setStatus', { clients: 3 });
  assert.equal(await p.page.evaluate(() => S.state), 'running');
  assert.equal(await dockTitle(p), 'Game running');
  assert.equal(await p.text('#clientChip'), '3 clients open');

  await p.clearSent();
  await p.page.click('#playBtn');
  await p.page.click('#playBtn');
  assert.equal((await p.commands('play')).length, 1);
  assert.equal(await p.text('#playBtn small'), 'STARTING…');
  await p.page.clock.runFor(4100);
  assert.equal(await p.text('#playBtn small'), '+ NEW CLIENT');
  await p.page.click('#playBtn');
  assert.equal((await p.commands('play')).length, 2);
  // a new client count ends the wait at once
  await p.call('setStatus', { clients: 4 });
  await p.page.click('#playBtn');
  assert.equal((await p.commands('play')).length, 3);
  await p.close();
});

test('client drawer: rows, focus, armed close, force close, and closing from outside', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  const now = p.now;
  await p.calls([['setStatus', { state: 'running', clients: 3, message: '' }], ['setClients', [
    { pid: 11, since: now - 95 * 60000, hung: false, outdated: false },
    { pid: 12, since: now - 12 * 60000, hung: true, outdated: false },
    { pid: 13, since: 0, hung: false, outdated: true }]]]);
  await p.page.click('#clientChip');
  assert.equal(await p.page.isVisible('#drawer'), true);
  const rows = await p.page.$$eval('.cl-row', (els) => els.map((e) => e.querySelector('.cl-name').textContent));
  assert.deepEqual(rows, ['Client 11 h 35 min', 'Client 212 min · Not responding', 'Client 3Old version']);

  await p.clearSent();
  await p.page.click('[data-pid="11"][data-act="focus"]');
  await p.page.click('[data-pid="11"][data-act="close"]');
  assert.equal(await p.text('[data-pid="11"][data-act="close"]'), 'Click again to close');
  assert.deepEqual(await p.commands('closeClient'), []);
  await p.page.click('[data-pid="11"][data-act="close"]');
  await p.page.click('[data-pid="12"][data-act="force"]');
  assert.deepEqual((await p.sent()).filter((m) => m.cmd !== 'paneSuppress'), [
    { cmd: 'focusClient', payload: { pid: 11 } },
    { cmd: 'closeClient', payload: { pid: 11, force: false } },
    { cmd: 'closeClient', payload: { pid: 12, force: true } }]);

  // an armed button disarms after 3 s, or when its client is gone
  await p.page.click('[data-pid="13"][data-act="close"]');
  await p.page.clock.runFor(3100);
  assert.equal(await p.text('[data-pid="13"][data-act="close"]'), 'Close');
  await p.page.click('[data-pid="13"][data-act="close"]');
  await p.call('setClients', [{ pid: 11, since: 0, hung: false, outdated: false }]);
  assert.equal(await p.page.evaluate(() => S.armClose), null);

  await p.page.mouse.click(700, 300);
  assert.equal(await p.page.isVisible('#drawer'), false);
  await p.page.click('#clientChip');
  await p.call('setStatus', { state: 'ready' });
  assert.equal(await p.page.isVisible('#drawer'), false);
  await p.close();
});

test('hold buttons: close all clients, and the update offer while clients run', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  const hold = async (selector, ms) => {
    const box = await p.page.locator(selector).boundingBox();
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.page.mouse.down();
    for (let t = 0; t < ms; t += 100) await p.page.clock.runFor(100);
    await p.page.mouse.up();
  };
  await p.calls(running(2));
  await p.page.click('#clientChip');
  await p.clearSent();
  await hold('#closeAllBtn', 900);
  assert.deepEqual(await p.commands('closeAllClients'), []);
  await hold('#closeAllBtn', 1200);
  assert.deepEqual(await p.commands('closeAllClients'), [{ cmd: 'closeAllClients', payload: {} }]);

  await p.call('updateReady', { version: '1.43' });
  assert.equal(await playLabel(p), 'UPDATE');
  assert.equal(await p.text('.offer b'), 'Update 1.43 is ready');
  await p.clearSent();
  await p.page.click('#playBtn');
  await hold('#playBtn', 1200);
  assert.deepEqual((await p.sent()).map((m) => m.cmd), ['updateCloseAll']);
  await p.page.click('#updLater');
  assert.deepEqual(await p.commands('updateLater'), [{ cmd: 'updateLater', payload: {} }]);
  assert.equal(await p.page.$('.offer'), null);
  assert.equal(await playLabel(p), 'PLAY');

  await p.call('updateReady', { version: '1.43' });
  await p.call('setStatus', { state: 'ready' });
  await p.calls(running(1));
  assert.equal(await p.page.$('.offer'), null, 'a status other than running drops the offer');
  await p.close();
});

test('maintenance: the server pill and a countdown that ticks and stops at zero', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  const now = p.now;
  await p.call('setServer', { online: true, players: 1843 });
  assert.equal(await p.text('#serverPill'), 'Online1,843 players');
  await p.call('setServer', { online: false });
  assert.equal(await p.text('#serverPill'), 'Offline');
  await p.call('setServer', { online: true, maintenanceUntil: new Date(now + 65000).toISOString() });
  await p.call('setStatus', { state: 'maintenance', message: 'Back after the siege update.' });
  assert.equal(await p.text('#serverText'), 'Maintenance');
  assert.ok((await p.text('#dockInfo')).includes('Back after the siege update.'));
  assert.equal(await p.text('#dockInfo .countdown'), '00:01:05');
  await p.page.clock.runFor(2000);
  assert.equal(await p.text('#dockInfo .countdown'), '00:01:03');
  await p.page.clock.runFor(70000);
  assert.equal(await p.text('#dockInfo .countdown'), '00:00:00');
  await p.close();
});
