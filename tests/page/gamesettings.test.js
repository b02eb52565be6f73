// The game settings dialog: the file's values on the controls, the resolution and refresh lists,
// the changes-only save, the lock while the game runs and the reload once it has ended, and the
// host's errors in the player's words.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);
const VALUES = {
  WIDTH: 1920, HEIGHT: 1080, BPP: 32, FREQUENCY: 60, SOFTWARE_CURSOR: 0, MUSIC_VOLUME: 0.8, VOICE_VOLUME: 4, GAMMA: 3,
  FOG_MODE_ON: 1, WINDOWED: 0, EFFECT_LEVEL: 0, DROP_ITEM_LEVEL: 1, PET_STATUS: 0, NPC_NAME_STATUS: 0, USE_DEFAULT_IME: 0,
  SHADOW_TARGET_LEVEL: 3, SHADOW_QUALITY_LEVEL: 2,
};
const MODES = [{ w: 1280, h: 720, hz: [60] }, { w: 2560, h: 1440, hz: [144, 60] }, { w: 1920, h: 1080, hz: [144, 120, 60] }];
const config = (o = {}) => ({ ok: true, exists: true, running: 0, classic: false, path: '/home/player/Games/Varnok/UserData/kaldor.cfg',
  modes: MODES, desktop: { w: 1920, h: 1080, hz: 144 }, ...o, values: { ...VALUES, ...(o.values || {}) } });

// Opens the dialog from the launcher settings and answers the load with cfg.
async function openWith(p, cfg) {
  await p.page.click('#settingsBtn');
  await p.page.click('#gcOpen');
  await p.call('setGameConfig', cfg);
}
const options = (p, id) => p.page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));
const pick = async (p, id, value) => { await p.page.click(`#${id} + .cs-btn`); await p.page.click(`#${id} ~ .cs-list [data-value="${value}"]`); };
const slide = (p, id, value) => p.page.$eval(`#${id}`, (el, v) => { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); }, String(value));
const saves = async (p) => (await p.commands('gameConfigSave')).map((m) => m.payload);

test('the file values on the controls: defaults and limits for values out of range or of the wrong type', async () => {
  const p = await env.open();
  await openWith(p, config({ values: { MUSIC_VOLUME: 'loud', VOICE_VOLUME: 9, GAMMA: -2, SHADOW_QUALITY_LEVEL: 1.6, SHADOW_TARGET_LEVEL: null,
    EFFECT_LEVEL: 7, DROP_ITEM_LEVEL: 2.2, SOFTWARE_CURSOR: 7, WINDOWED: 2, USE_DEFAULT_IME: 1, FOG_MODE_ON: 3, PET_STATUS: 1, NPC_NAME_STATUS: 0 } }));
  const shown = await p.page.evaluate(() => {
    const on = (id) => document.getElementById(id).classList.contains('on');
    const seg = (id) => document.querySelector(`#${id} button.on`).dataset.value;
    const val = (id) => document.getElementById(id).value;
    const out = (id) => document.getElementById(id).nextElementSibling.textContent;
    return { music: [val('gcMusic'), out('gcMusic')], sfx: [val('gcSfx'), out('gcSfx')], gamma: [val('gcGamma'), out('gcGamma')],
      shq: seg('gcShq'), sht: val('gcSht'), fx: val('gcFx'), drop: val('gcDrop'), windowed: seg('gcWindowed'), ime: seg('gcIme'),
      cursor: on('gcCursor'), fog: on('gcFog'), pets: on('gcPets'), npc: on('gcNpc') };
  });
  assert.deepEqual(shown, { music: ['100', '100 %'], sfx: ['5', '100 %'], gamma: ['0', '0.4'], shq: '2', sht: '3', fx: '4', drop: '2',
    windowed: '0', ime: '1', cursor: true, fog: false, pets: false, npc: true });
  assert.equal(await p.text('#gcIme button.on'), 'System', 'the second input method is the system\'s on Linux');

  // Values read within their limits are the file's values: nothing to save, so Save stays off and Enter just closes.
  assert.equal(await p.page.isDisabled('#gcSave'), true);
  await p.page.click('#gcModal .m-head b');
  await p.page.keyboard.press('Enter');
  assert.equal(await p.page.isVisible('#gcModal'), false);
  assert.deepEqual(await saves(p), []);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('save sends only what changed: resolution as WIDTH, HEIGHT and BPP 32, music as a fraction', async () => {
  const p = await env.open();
  await openWith(p, config());
  assert.equal((await p.commands('gameConfigLoad')).length, 1);
  await pick(p, 'gcRes', '2560x1440');
  await slide(p, 'gcMusic', 35);
  assert.equal(await p.text('#gcMusic + output'), '35 %');
  await p.page.click('#gcFog');
  await p.page.click('#gcFog');   // and back: not a change
  await p.page.click('#gcShq [data-value="0"]');
  await p.page.click('#gcShq [data-value="2"]');
  assert.equal(await p.page.inputValue('#gcHz'), '60', 'the refresh rate picked before stays when the new resolution has it');
  await p.page.click('#gcSave');
  assert.deepEqual(await saves(p), [{ values: { WIDTH: 2560, HEIGHT: 1440, BPP: 32, MUSIC_VOLUME: 0.35 } }]);
  assert.equal(await p.page.isDisabled('#gcSave'), true, 'no second save while one is under way');

  await p.call('gameConfigResult', { op: 'save', ok: true });
  assert.equal(await p.page.isVisible('#gcModal'), false);
  assert.equal(await p.text('#toast'), 'Game settings saved');
  await p.close();
});

test('every control maps to its key, with pets and NPC names written the file\'s way round', async () => {
  const p = await env.open();
  await openWith(p, config());
  await p.page.click('#gcWindowed [data-value="1"]');
  await slide(p, 'gcSfx', 2);
  await p.page.click('#gcCursor');
  await p.page.click('#gcIme [data-value="1"]');
  await slide(p, 'gcGamma', 4);
  await p.page.click('#gcShq [data-value="1"]');
  await pick(p, 'gcSht', '0');
  await pick(p, 'gcFx', '3');
  await pick(p, 'gcDrop', '4');
  await p.page.click('#gcFog');
  await p.page.click('#gcPets');
  await p.page.click('#gcNpc');
  await pick(p, 'gcHz', '120');
  await p.page.click('#gcSave');
  assert.deepEqual(await saves(p), [{ values: { FREQUENCY: 120, WINDOWED: 1, VOICE_VOLUME: 2, SOFTWARE_CURSOR: 1, USE_DEFAULT_IME: 1, GAMMA: 4,
    SHADOW_QUALITY_LEVEL: 1, SHADOW_TARGET_LEVEL: 0, EFFECT_LEVEL: 3, DROP_ITEM_LEVEL: 4, FOG_MODE_ON: 0, PET_STATUS: 1, NPC_NAME_STATUS: 1 } }]);
  await p.close();
});

test('a file that does not exist yet is saved even without changes', async () => {
  const p = await env.open();
  await openWith(p, config({ exists: false }));
  assert.equal(await p.text('#gcNote'), 'The game has no settings file yet. Saving creates one.');
  assert.equal(await p.page.getAttribute('#gcNote', 'title'), '/home/player/Games/Varnok/UserData/kaldor.cfg');
  assert.equal(await p.page.isDisabled('#gcSave'), false);
  await p.page.click('#gcSave');
  assert.deepEqual(await saves(p), [{ values: {} }]);
  await p.close();
});

test('resolutions: the file\'s unlisted one stays selectable and marked, the desktop marked; refresh rates follow', async () => {
  const p = await env.open();
  await openWith(p, config({ values: { WIDTH: 1600, HEIGHT: 900, FREQUENCY: 75, WINDOWED: 1 } }));
  assert.deepEqual(await options(p, 'gcRes'), [['2560x1440', '2560 × 1440'], ['1920x1080', '1920 × 1080 · desktop'],
    ['1600x900', '1600 × 900 · current'], ['1280x720', '1280 × 720']]);
  assert.equal(await p.page.inputValue('#gcRes'), '1600x900');
  assert.deepEqual(await options(p, 'gcHz'), [['75', '75 Hz · current']]);
  assert.equal(await p.page.$eval('#gcHzRow', (el) => el.classList.contains('dim')), true, 'refresh is dimmed in window mode');

  // Another resolution: its rates, the desktop's rate chosen as the one before is not among them.
  await pick(p, 'gcRes', '1920x1080');
  assert.deepEqual(await options(p, 'gcHz'), [['144', '144 Hz'], ['120', '120 Hz'], ['60', '60 Hz']]);
  assert.equal(await p.page.inputValue('#gcHz'), '144');
  // And back: the file's own resolution and rate are still there.
  await pick(p, 'gcRes', '1600x900');
  assert.equal(await p.page.inputValue('#gcHz'), '75');
  await p.page.click('#gcWindowed [data-value="0"]');
  assert.equal(await p.page.$eval('#gcHzRow', (el) => el.classList.contains('dim')), false);
  await p.page.click('#gcSave');
  assert.deepEqual(await saves(p), [{ values: { WINDOWED: 0 } }]);
  await p.close();
});

test('refresh rates: a listed resolution gets the file\'s missing rate marked, no rates give the default', async () => {
  const p = await env.open();
  await openWith(p, config({ values: { FREQUENCY: 0 }, modes: [{ w: 1920, h: 1080, hz: [144, 60] }, { w: 1280, h: 720, hz: [] }] }));
  assert.deepEqual(await options(p, 'gcHz'), [['144', '144 Hz'], ['60', '60 Hz'], ['0', 'Default']]);
  assert.equal(await p.page.inputValue('#gcHz'), '0');
  await pick(p, 'gcRes', '1280x720');
  assert.deepEqual(await options(p, 'gcHz'), [['0', 'Default']]);
  await p.page.click('#gcSave');
  assert.deepEqual(await saves(p), [{ values: { WIDTH: 1280, HEIGHT: 720, BPP: 32 } }]);
  await p.close();
});

test('locked while the game runs, and read again once its clients are gone', async () => {
  const p = await env.open();
  await openWith(p, config({ running: 1 }));
  assert.equal(await p.text('#gcNote'), 'Close the game to change these settings: it saves its own when it exits.');
  assert.equal(await p.page.$eval('#gcNote', (el) => el.classList.contains('warn')), true);
  await p.page.click('#gcFog');
  assert.equal(await p.page.isDisabled('#gcSave'), true);
  await p.page.click('#gcFog');
  await p.calls([['setStatus', { state: 'running', clients: 1 }], ['setClients', [{ pid: 4101 }]]]);
  assert.equal(await p.page.isDisabled('#gcSave'), true);
  assert.equal((await p.commands('gameConfigLoad')).length, 1);

  // The game ends: the file is read again, once.
  await p.call('setStatus', { state: 'ready' });
  await p.call('setClients', []);
  assert.equal((await p.commands('gameConfigLoad')).length, 2);
  assert.equal(await p.text('#gcNote'), 'Changes take effect the next time the game starts.');
  await p.call('setGameConfig', config({ values: { GAMMA: 1 } }));
  assert.equal(await p.text('#gcGamma + output'), '0.7');
  await p.page.click('#gcFog');
  assert.equal(await p.page.isDisabled('#gcSave'), false);

  // A change the player made is not thrown away by a reload.
  await p.calls([['setStatus', { state: 'running', clients: 1 }], ['setClients', [{ pid: 4102 }]]]);
  assert.equal(await p.page.isDisabled('#gcSave'), true);
  await p.calls([['setStatus', { state: 'ready' }], ['setClients', []]]);
  assert.equal((await p.commands('gameConfigLoad')).length, 2);
  assert.equal(await p.page.isDisabled('#gcSave'), false);

  // A save the host refuses because a client runs locks the dialog too.
  await p.page.click('#gcSave');
  await p.call('gameConfigResult', { op: 'save', ok: false, error: 'running' });
  assert.equal(await p.page.isDisabled('#gcSave'), true);
  assert.equal(await p.text('#gcNote'), 'Close the game to change these settings: it saves its own when it exits.');
  assert.equal(await p.page.isVisible('#gcErr'), false);
  await p.close();
});

test('errors: the player\'s text with the host\'s detail, the classic tool only with an error, wrong types ignored', async () => {
  const p = await env.open();
  await openWith(p, { ok: false, error: 'read', detail: 'system error 13: <b>Permission denied</b>', running: 0, classic: true, path: '/x/kaldor.cfg' });
  assert.equal(await p.text('#gcErr b'), 'The game settings could not be read.');
  assert.equal(await p.text('#gcErr small'), 'system error 13: <b>Permission denied</b>');
  assert.equal(await p.page.isDisabled('#gcSave'), true);
  await p.page.click('#gcClassic');
  assert.equal((await p.commands('gameConfigClassic')).length, 1);
  await p.call('gameConfigResult', { op: 'classic', ok: false });
  assert.equal(await p.text('#toast.err'), 'The game’s settings tool could not be started.');

  await p.call('setGameConfig', 'not an object');
  assert.equal(await p.text('#gcErr b'), 'The game settings could not be read.');
  assert.equal(await p.page.isVisible('#gcClassic'), false, 'no classic tool reported');
  await p.call('setGameConfig', { ok: false, error: 'nogame', classic: false });
  assert.equal(await p.text('#gcErr b'), 'The game is not installed in the game folder.');

  // Save errors: the box above the controls and an error toast, unknown codes as a write error.
  await p.call('setGameConfig', config({ classic: true }));
  assert.equal(await p.page.isVisible('#gcClassic'), false, 'the classic tool shows only with an error');
  const cases = [['readonly', 'The settings file is read-only. Make it writable for your user and try again.'],
    ['backup', 'The old settings could not be backed up, so nothing was changed.'],
    ['invalid', 'A setting was out of range, so nothing was saved.'],
    ['write', 'The game settings could not be saved.'], ['toString', 'The game settings could not be saved.']];
  for (const [i, [code, text]] of cases.entries()) {
    await slide(p, 'gcMusic', 10 * i + 1);
    await p.page.click('#gcSave');
    await p.call('gameConfigResult', { op: 'save', ok: false, error: code, detail: 'detail of ' + code });
    assert.deepEqual([await p.text('#gcErr b'), await p.text('#gcErr small'), await p.text('#toast.err')], [text, 'detail of ' + code, text], code);
    assert.equal(await p.page.isVisible('#gcClassic'), true);
    assert.equal(await p.page.isVisible('#gcFog'), true, 'the controls stay');
  }
  assert.equal(await p.page.$$eval('#gcErr', (l) => l.length), 1);
  for (const [fn, arg] of [['gameConfigResult', null], ['gameConfigResult', 'save'], ['setGameConfig', 7], ['gameConfigResult', { op: 'save', ok: 'yes' }],
    ['setGameConfig', { ok: true, values: [], modes: [null, { w: 'a' }, { w: 1920, h: 1080, hz: '60' }], desktop: { w: null }, path: 5 }]]) await p.call(fn, arg);
  assert.deepEqual(await options(p, 'gcHz'), [['0', 'Default']]);
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('a language change relabels the open dialog and keeps what the player set', async () => {
  const p = await env.open();
  await openWith(p, config({ values: { WIDTH: 1600, HEIGHT: 900 } }));
  await slide(p, 'gcMusic', 20);
  await p.call('setLanguage', 'de');
  assert.equal(await p.text('#gcHead'), 'Spieleinstellungen');
  assert.equal(await p.text('#gcSave'), 'Speichern');
  assert.equal(await p.page.$eval('#gcRes option[value="1600x900"]', (o) => o.textContent), '1600 × 900 · aktuell');
  assert.equal(await p.text('#gcMusic + output'), '20 %');
  assert.equal(await p.text('#gcNote'), 'Änderungen gelten ab dem nächsten Spielstart.');
  await p.close();
});
