// The hero pill and dialog: the quiz and its suggestion, the name check (debounced, matched to
// its edit by seq), the reservation and its card, release, the bind failures that drop the hold
// and those that keep it, sign-out, and where the pill shows.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);
const OFFER = { op: 'state', seq: 0, ok: true, offer: true, signedIn: false, on: true, days: 14, guestHours: 48, guests: true };
const HOLD = { name: 'Brakka', job: 2, gender: 1, expires: Date.parse('2026-12-15T12:00:00Z') / 1000, bound: false };
const heroSent = async (p) => (await p.commands('hero')).map((m) => m.payload);
const msg = (p) => p.text('#heroMsg');

// The page with the offer open and the dialog showing the class pick (questions skipped).
async function atClassPick(p) {
  await p.call('heroResult', OFFER);
  await p.page.click('#heroPill');
  await p.page.click('#heroSkip');
}

test('the quiz: back and answers, the four answers sent, the suggested class marked and chosen', async () => {
  const p = await env.open();
  assert.equal(await p.page.isVisible('#heroPill'), false, 'nothing before the host says the offer is on');
  await p.call('heroResult', OFFER);
  assert.equal(await p.text('#heroPill'), 'Reserve your hero name');
  await p.page.click('#heroPill');
  assert.equal(await p.text('.hq-step span'), 'Question 1 of 4');
  assert.equal(await p.page.isDisabled('#heroBack'), true, 'no step before the first question');
  await p.page.click('.hq-answer[data-value="group"]');
  await p.page.click('#heroBack');
  assert.equal(await p.text('.hq-q'), 'How do you like to play?');
  for (const v of ['solo', 'far', 'support']) await p.page.click(`.hq-answer[data-value="${v}"]`);
  assert.equal(await p.text('.hq-step span'), 'Question 4 of 4');
  assert.deepEqual(await heroSent(p), []);
  await p.page.click('.hq-answer[data-value="magic"]');
  assert.deepEqual(await heroSent(p), [{ op: 'quiz', play: 'solo', range: 'far', role: 'support', power: 'magic' }]);
  assert.equal(await p.page.isVisible('.hq-classes'), true);

  await p.call('heroResult', { op: 'quiz', seq: 0, ok: true, offer: true, signedIn: false, suggest: 3, name: 'Elenwe' });
  assert.deepEqual(await p.page.$$eval('.hq-class', (bs) => bs.map((b) => [b.dataset.job, b.className])),
    [['0', 'hq-class'], ['1', 'hq-class'], ['2', 'hq-class'], ['3', 'hq-class on suggested']]);
  await p.page.click('.hq-class[data-job="1"]');
  await p.page.click('.hq-gender[data-gender="1"]');
  assert.equal(await p.page.$eval('.hq-class.on', (b) => b.dataset.job), '1');
  assert.equal(await p.page.$eval('.hq-gender.on', (b) => b.dataset.gender), '1');

  // Back from the class pick starts the questions again.
  await p.page.click('#heroBack');
  assert.equal(await p.text('.hq-step span'), 'Question 1 of 4');
  assert.deepEqual(p.errors, []);
  await p.close();
});

test('skip picks the first class when none is chosen; a failed quiz leaves a class chosen', async () => {
  const p = await env.open();
  await atClassPick(p);
  assert.equal(await p.page.$eval('.hq-class.on', (b) => b.dataset.job), '0');
  assert.equal(await p.page.$$eval('.hq-class.suggested', (l) => l.length), 0);
  await p.page.click('#heroBack');
  for (const v of ['group', 'close', 'damage', 'steel']) await p.page.click(`.hq-answer[data-value="${v}"]`);
  await p.page.click('.hq-class[data-job="2"]');
  await p.call('heroResult', { op: 'quiz', ok: false, code: 'net' });
  assert.equal(await p.page.$eval('.hq-class.on', (b) => b.dataset.job), '2', 'the player\'s own choice stays');
  await p.close();
});

test('the name check: malformed names never sent, 400 ms after the last edit with its seq, older replies ignored', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  await atClassPick(p);
  await p.clearSent();
  for (const [name, text] of [['B', 'Use 2 to 12 letters (A–Z) or digits, without spaces.'], ['Bra kka', 'Use 2 to 12 letters (A–Z) or digits, without spaces.'],
    ['Brakka!', 'Use 2 to 12 letters (A–Z) or digits, without spaces.'], ['Ærik', 'Use 2 to 12 letters (A–Z) or digits, without spaces.'], ['', '']]) {
    await p.page.fill('#heroName', name);
    assert.equal(await msg(p), text, JSON.stringify(name));
  }
  await p.page.clock.runFor(2000);
  assert.deepEqual(await heroSent(p), []);
  assert.equal(await p.page.getAttribute('#heroName', 'maxlength'), '12');

  await p.page.type('#heroName', 'Brak');
  assert.equal(await msg(p), 'Checking the name…');
  await p.page.clock.runFor(399);
  assert.deepEqual(await heroSent(p), []);
  await p.page.type('#heroName', 'ka');   // two more edits: the wait starts again
  await p.page.clock.runFor(399);
  assert.deepEqual(await heroSent(p), []);
  await p.page.clock.runFor(1);
  const seq = await p.page.evaluate(() => HQ.checkSeq);
  assert.deepEqual(await heroSent(p), [{ op: 'check', name: 'Brakka', seq }]);
  assert.equal(await p.page.isDisabled('#heroReserve'), true);

  // A reply for an earlier edit changes nothing; the one for the last edit decides.
  await p.call('heroResult', { op: 'check', seq: seq - 1, ok: true, offer: true, signedIn: false, name: 'free' });
  assert.equal(await msg(p), 'Checking the name…');
  assert.equal(await p.page.isDisabled('#heroReserve'), true);
  await p.call('heroResult', { op: 'check', seq, ok: true, offer: true, signedIn: false, name: 'taken' });
  assert.equal(await msg(p), 'This name is already taken.');
  assert.equal(await p.page.isDisabled('#heroReserve'), true);
  await p.call('heroResult', { op: 'check', seq, ok: true, name: 'free' });
  assert.equal(await msg(p), 'This name is free.');
  assert.equal(await p.page.$eval('#heroMsg', (el) => el.className), 'hq-msg good');
  assert.equal(await p.page.isDisabled('#heroReserve'), false);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'heroName', 'the field keeps the keyboard');

  // The host's codes in the player's words.
  const codes = [['held', 'ok', 'Another player has reserved this name.'], ['banned', 'ok', 'This name is not allowed.'],
    ['net', 'err', 'The name service could not be reached. Check your connection.'], ['off', 'err', 'The name service is busy. Try again in a moment.'],
    ['auth', 'err', 'Sign in to reserve a name.'], ['constructor', 'err', 'The name service could not be reached. Check your connection.']];
  for (const [code, how, text] of codes) {
    await p.call('heroResult', how === 'ok' ? { op: 'check', seq, ok: true, name: code } : { op: 'check', seq, ok: false, code });
    assert.equal(await msg(p), text, code);
  }
  assert.equal(await p.page.isDisabled('#heroReserve'), true);
  await p.close();
});

test('reserve shows the card, release goes back to the quiz; a failed reserve says why', async () => {
  const p = await env.open({ clock: Date.parse('2026-12-01T12:00:00Z') });
  await atClassPick(p);
  await p.page.click('.hq-class[data-job="2"]');
  await p.page.click('.hq-gender[data-gender="1"]');
  await p.page.fill('#heroName', 'Brakka');
  await p.page.clock.runFor(400);
  await p.call('heroResult', { op: 'check', seq: await p.page.evaluate(() => HQ.checkSeq), ok: true, name: 'free' });
  await p.clearSent();
  await p.page.click('#heroReserve');
  assert.deepEqual(await heroSent(p), [{ op: 'reserve', name: 'Brakka', job: 2, gender: 1 }]);
  assert.equal(await p.page.isDisabled('#heroReserve'), true, 'busy until the host answers');
  await p.call('heroResult', { op: 'reserve', ok: false, code: 'taken' });
  assert.equal(await msg(p), 'This name is already taken.');
  assert.equal(await p.page.isVisible('.hq-classes'), true);
  assert.equal(await p.page.inputValue('#heroName'), 'Brakka');

  await p.page.click('#heroReserve');
  await p.call('heroResult', { op: 'reserve', ok: true, offer: true, signedIn: false, name: 'free', hold: HOLD });
  assert.equal(await p.text('.hq-name'), 'Brakka');
  assert.equal(await p.text('.hq-meta'), 'Sorcerer · Female');
  assert.equal(await p.text('#heroLine'), 'Brakka is held for you for 48 hours. Sign in to keep it for 14 days.');
  assert.equal(await p.text('#heroPill'), 'Hero: Brakka');
  assert.equal(await p.page.isVisible('#heroSignin'), true);

  // Bound to the account: the end of the hold as a date, and Done in place of Sign in.
  await p.call('heroResult', { op: 'bind', ok: true, signedIn: true, hold: { ...HOLD, bound: true } });
  assert.equal(await p.text('#heroLine'), 'Brakka is reserved for your account until December 15, 2026.');
  assert.equal(await p.page.isVisible('#heroSignin'), false);
  assert.equal(await p.page.isVisible('#heroDone'), true);

  // Change comes back with the hold's class, gender and name, ready to reserve; Back returns to the card.
  await p.page.click('#heroChange');
  assert.equal(await p.page.inputValue('#heroName'), 'Brakka');
  assert.equal(await p.page.$eval('.hq-class.on', (b) => b.dataset.job), '2');
  assert.equal(await p.page.isDisabled('#heroReserve'), false);
  await p.page.click('#heroBack');
  assert.equal(await p.text('.hq-name'), 'Brakka');

  await p.clearSent();
  await p.page.click('#heroRelease');
  assert.deepEqual(await heroSent(p), [{ op: 'release' }]);
  await p.call('heroResult', { op: 'release', ok: true, offer: true, signedIn: true });
  assert.equal(await p.text('.hq-step span'), 'Question 1 of 4');
  assert.equal(await p.text('#heroPill'), 'Reserve your hero name');
  await p.page.click('#heroSkip');
  assert.equal(await p.page.inputValue('#heroName'), '');
  assert.equal(await msg(p), '');
  await p.close();
});

test('a bind refused for good drops the hold with a toast; a passing failure keeps it', async () => {
  const p = await env.open();
  await p.call('heroResult', { ...OFFER, hold: HOLD });
  await p.page.click('#heroPill');
  for (const code of ['slow', 'net', 'unavailable', 'auth', 'off', 'cap']) {
    await p.call('heroResult', { op: 'bind', ok: false, code, offer: true, signedIn: true });
    assert.equal(await p.text('#heroPill'), 'Hero: Brakka', code);
  }
  assert.equal(await p.page.$eval('#toast', (el) => el.classList.contains('on')), false);
  assert.equal(await p.text('.hq-name'), 'Brakka');

  await p.call('heroResult', { op: 'bind', ok: false, code: 'gone', offer: true, signedIn: true });
  assert.equal(await p.text('#toast.err'), 'Your reservation has expired or was released.');
  assert.equal(await p.page.isVisible('.hq-classes'), true, 'back to the class pick');
  assert.equal(await p.text('#heroPill'), 'Reserve your hero name');
  await p.close();
});

test('the pill: its texts by state, hidden on the install screen, in maintenance and during a self-update', async () => {
  const p = await env.open();
  await p.call('heroResult', OFFER);
  const pill = async () => (await p.page.isVisible('#heroPill')) ? p.text('#heroPill') : null;
  const seen = [];
  for (const state of ['checking', 'downloading', 'install', 'paused', 'maintenance', 'verifying', 'selfupdate', 'ready']) {
    await p.call('setStatus', { state });
    seen.push([state, await pill()]);
  }
  assert.deepEqual(seen, [['checking', 'Reserve your hero name'], ['downloading', 'Reserve a name while you wait'], ['install', null],
    ['paused', 'Reserve a name while you wait'], ['maintenance', null], ['verifying', 'Reserve a name while you wait'], ['selfupdate', null],
    ['ready', 'Reserve your hero name']]);
  await p.call('heroResult', { op: 'state', ok: true, offer: false, on: true });
  assert.equal(await pill(), null, 'the offer is over and nothing is held');
  await p.call('setHero', { hold: HOLD });
  assert.equal(await pill(), 'Hero: Brakka');
  await p.call('heroResult', { op: 'state', ok: true, on: false });
  assert.equal(await pill(), null, 'the feature is off');
  await p.close();
});

test('sign in from the card opens the login dialog; sign-out forgets the hero', async () => {
  const p = await env.open();
  await p.call('heroResult', { ...OFFER, hold: HOLD });
  await p.page.click('#heroPill');
  await p.page.click('#heroSignin');
  assert.equal(await p.page.isVisible('#heroModal'), false);
  assert.equal(await p.page.isVisible('#loginModal'), true);
  await p.page.keyboard.press('Escape');

  await p.call('heroForgot', {});
  assert.equal(await p.text('#heroPill'), 'Reserve your hero name');
  await p.page.click('#heroPill');
  assert.equal(await p.text('.hq-step span'), 'Question 1 of 4');
  assert.equal(await p.page.evaluate(() => HQ.signedIn), false);
  await p.close();
});

test('a language change relabels the open dialog and the pill; wrong types are ignored', async () => {
  const p = await env.open();
  await p.call('heroResult', OFFER);
  await p.page.click('#heroPill');
  await p.page.click('.hq-answer[data-value="solo"]');
  await p.call('setLanguage', 'fr');
  assert.equal(await p.text('.hq-q'), 'Où te bats-tu le mieux ?');
  assert.equal(await p.text('.hq-step span'), 'Question 2 sur 4');
  assert.equal(await p.text('#heroHead'), 'Réserve le nom de ton héros');
  assert.equal(await p.text('#heroPill'), 'Réserve le nom de ton héros');

  for (const [fn, arg] of [['heroResult', null], ['heroResult', 'check'], ['heroResult', { op: 'check', seq: '0', ok: true, name: 'free' }],
    ['setHero', 'x'], ['setHero', { step: 'two', job: null, hold: { name: 5 }, answers: [] }], ['setHero', { step: -1, job: 9, gender: 0.5 }],
    ['setHero', { step: 7.5 }], ['heroForgot', 12]]) await p.call(fn, arg);
  assert.equal(await p.page.evaluate(() => HQ.step), 0, 'heroForgot reset the quiz');
  assert.deepEqual(await p.page.evaluate(() => [HQ.job, HQ.hold, HQ.msg]), [-1, null, '']);
  assert.deepEqual(p.errors, []);
  await p.close();
});
