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
    await p.call('setAccountPanel', { characters: [{ name: 'Eldrik', level: 87 }, { name: 'Mirela', level: 64 }], weekly: { done: 4, total: 7 }, vote: { ready: true, done: 2, total: 3 } });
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
