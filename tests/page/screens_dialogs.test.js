// Screenshots of the dialogs, menus, the signed-in home and the pane in three languages
// (test-artifacts/page/), checked for clipped labels and dialogs that leave the window.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, screenshot } = require('./harness');
const { STATES, FEEDS, layoutProblems, still, apply } = require('./fixtures');

const env = setup(before, after);

for (const lang of ['en', 'de', 'hu']) {
  test(`dialogs and menus in ${lang}`, async () => {
    const p = await env.open();
    await still(p);
    await apply(p, [...FEEDS, ...STATES.ready, ['setLanguage', lang], ['setGamePath', '/home/player/Games/Varnok']]);
    const problems = [];
    const shots = [
      ['login', () => p.page.click('#signinBtn'), () => p.page.keyboard.press('Escape')],
      ['settings', () => p.page.click('#settingsBtn'), () => p.page.keyboard.press('Escape')],
      ['settings-select', async () => { await p.page.click('#settingsBtn'); await p.page.click('#setLimit + .cs-btn'); },
        async () => { await p.page.keyboard.press('Escape'); await p.page.keyboard.press('Escape'); }],
      ['usage', () => p.call('askUsage', {}), () => p.page.click('#usageDeny')],
      ['crash', () => p.call('askCrashResume', {}), () => p.page.click('#crashNo')],
      ['language-menu', () => p.page.click('#langBtn'), () => p.page.keyboard.press('Escape')],
    ];
    for (const [name, open, close] of shots) {
      await open();
      await screenshot(p.page, `dialog-${name}-${lang}`);
      problems.push(...(await p.page.evaluate(layoutProblems)).map((s) => `${name}: ${s}`));
      await close();
    }
    await p.call('setUser', { name: 'Eldrik the Unbroken', coins: 125000, hasToken: true });
    await p.call('setAccountConfig', { enabled: true });
    await p.call('setAccountPanel', { characters: [{ name: 'Eldrik', level: 87 }, { name: 'Mirela', level: 64 }, { name: 'Tovan', level: 9 }],
      weekly: { done: 4, total: 7 }, vote: { ready: true, done: 2, total: 3 } });
    await screenshot(p.page, `home-signed-in-${lang}`);
    problems.push(...(await p.page.evaluate(layoutProblems)).map((s) => `signed in: ${s}`));
    await apply(p, [['setEmbedding', true], ['openEmbedded', { url: 'https://varnok.example/launcher/session/n?to=shop', page: 'shop' }]]);
    await screenshot(p.page, `pane-${lang}`);
    problems.push(...(await p.page.evaluate(layoutProblems)).map((s) => `pane: ${s}`));
    assert.deepEqual(p.errors, []);
    await p.close();
    assert.deepEqual(problems, []);
  });
}

const GAME_CONFIG = { ok: true, exists: true, running: 0, classic: true, path: '/home/player/Games/Varnok/UserData/kaldor.cfg',
  values: { WIDTH: 1600, HEIGHT: 900, BPP: 32, FREQUENCY: 75, SOFTWARE_CURSOR: 0, MUSIC_VOLUME: 0.8, VOICE_VOLUME: 4, GAMMA: 3, FOG_MODE_ON: 1,
    WINDOWED: 0, EFFECT_LEVEL: 1, DROP_ITEM_LEVEL: 2, PET_STATUS: 0, NPC_NAME_STATUS: 1, USE_DEFAULT_IME: 0, SHADOW_TARGET_LEVEL: 3, SHADOW_QUALITY_LEVEL: 2 },
  modes: [{ w: 2560, h: 1440, hz: [144, 60] }, { w: 1920, h: 1080, hz: [144, 120, 60] }, { w: 1280, h: 720, hz: [60] }],
  desktop: { w: 1920, h: 1080, hz: 144 } };
const HERO_OFFER = { op: 'state', seq: 0, ok: true, offer: true, signedIn: false, on: true, days: 14, guestHours: 48, guests: true };

for (const lang of ['en', 'de', 'hu']) {
  test(`game settings and hero dialogs in ${lang}`, async () => {
    const p = await env.open();
    await still(p);
    await apply(p, [...FEEDS, ...STATES.downloading, ['setLanguage', lang], ['heroResult', HERO_OFFER]]);
    const problems = [];
    const shot = async (name) => {
      await screenshot(p.page, name);
      problems.push(...(await p.page.evaluate(layoutProblems)).map((s) => `${name}: ${s}`));
    };
    await shot(`home-hero-pill-${lang}`);

    await p.page.click('#settingsBtn');
    await p.page.click('#gcOpen');
    await shot(`dialog-game-settings-loading-${lang}`);
    await p.call('setGameConfig', GAME_CONFIG);
    await shot(`dialog-game-settings-${lang}`);
    await p.page.click('#gcRes + .cs-btn');
    await shot(`dialog-game-settings-modes-${lang}`);
    await p.page.keyboard.press('Escape');
    await p.page.click('#gcWindowed [data-value="1"]');
    await p.page.click('#gcSave');
    await p.call('gameConfigResult', { op: 'save', ok: false, error: 'readonly', detail: 'system error 13: Permission denied' });
    await shot(`dialog-game-settings-error-${lang}`);
    await p.calls([['setStatus', { state: 'running', clients: 1 }], ['setClients', [{ pid: 4101 }]]]);
    await shot(`dialog-game-settings-running-${lang}`);
    await p.page.keyboard.press('Escape');
    await p.page.keyboard.press('Escape');
    await apply(p, STATES.downloading);
    await p.page.evaluate(() => document.getElementById('toast').classList.remove('on'));   // the save error's toast

    await p.page.click('#heroPill');
    await shot(`dialog-hero-quiz-${lang}`);
    for (const v of ['solo', 'close', 'damage']) await p.page.click(`.hq-answer[data-value="${v}"]`);
    await p.page.click('.hq-answer[data-value="steel"]');
    await p.call('heroResult', { op: 'quiz', ok: true, suggest: 1 });
    await p.page.fill('#heroName', 'Brakka');
    await p.call('heroResult', { op: 'check', seq: await p.page.evaluate(() => HQ.checkSeq), ok: true, name: 'free' });
    await shot(`dialog-hero-pick-${lang}`);
    await p.page.click('#heroReserve');
    await p.call('heroResult', { op: 'reserve', ok: true, offer: true, signedIn: false,
      hold: { name: 'Brakka', job: 1, gender: 1, expires: Date.parse('2026-12-15T12:00:00Z') / 1000, bound: false } });
    await shot(`dialog-hero-done-${lang}`);
    await p.call('heroResult', { op: 'bind', ok: true, signedIn: true,
      hold: { name: 'Brakka', job: 1, gender: 1, expires: Date.parse('2026-12-15T12:00:00Z') / 1000, bound: true } });
    await shot(`dialog-hero-done-bound-${lang}`);
    await p.page.keyboard.press('Escape');
    await shot(`home-hero-held-${lang}`);
    assert.deepEqual(p.errors, []);
    await p.close();
    assert.deepEqual(problems, []);
  });
}
