// Screenshots of every dock state in three languages (test-artifacts/page/), checked for clipped
// labels and overlapping dock parts.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup, screenshot } = require('./harness');
const { STATES, FEEDS, layoutProblems, still, apply } = require('./fixtures');

const env = setup(before, after);

for (const lang of ['en', 'de', 'hu']) {
  test(`dock states in ${lang}`, async () => {
    const p = await env.open();
    await still(p);
    await apply(p, [...FEEDS, ['setLanguage', lang]]);
    const problems = [];
    for (const [name, calls] of Object.entries(STATES)) {
      await apply(p, calls);
      if (name === 'running') await p.page.click('#clientChip');
      await screenshot(p.page, `dock-${name}-${lang}`);
      problems.push(...(await p.page.evaluate(layoutProblems)).map((s) => `${name}: ${s}`));
      if (name === 'running') await p.page.mouse.click(700, 300);
    }
    assert.deepEqual(p.errors, []);
    await p.close();
    assert.deepEqual(problems, []);
  });
}

