// Page states and feed data for the screenshot tests, and the layout check run on each picture.
'use strict';
const GB = 1e9;
const status = (o) => ({ progress: 0, downloadedBytes: 0, totalBytes: 0, file: '', fileIndex: 0, fileCount: 0, message: '', detail: '', ...o });
const CLIENTS = [
  { pid: 4101, since: Date.now() - 95 * 60000, hung: false, outdated: false },
  { pid: 4102, since: Date.now() - 12 * 60000, hung: true, outdated: false },
  { pid: 4103, since: 0, hung: false, outdated: true },
];
const STATES = {
  checking: [['setStatus', { state: 'checking' }]],
  ready: [['setStatus', status({ state: 'ready', progress: 100, totalBytes: 3.57 * GB })]],
  downloading: [['setStatus', status({ state: 'downloading', progress: 42.4, downloadedBytes: 1.31 * GB, totalBytes: 3.09 * GB,
    file: 'data/world/frostpeak_pass_terrain_high.pak', fileIndex: 212, fileCount: 1480 })],
  ['setProgress', { progress: 42.4, downloadedBytes: 1.31 * GB, totalBytes: 3.09 * GB, speedBps: 12.4e6, etaSeconds: 143,
    file: 'data/world/frostpeak_pass_terrain_high.pak', fileIndex: 212, fileCount: 1480 }]],
  paused: [['setStatus', status({ state: 'paused', progress: 42.4, downloadedBytes: 1.31 * GB, totalBytes: 3.09 * GB, file: 'data/world/frostpeak.pak', fileIndex: 212, fileCount: 1480 })]],
  verifying: [['setStatus', status({ state: 'verifying', progress: 67, file: 'data/sound/winter_theme.ogg', fileIndex: 991, fileCount: 1480 })]],
  error: [['setStatus', status({ state: 'error', downloadedBytes: 0.82 * GB, totalBytes: 3.09 * GB, message: 'CONNECTION LOST',
    detail: 'The patch server stopped answering while data/world/frostpeak.pak was downloading.' })]],
  maintenance: [['setServer', { online: false, players: null, maintenanceUntil: new Date(Date.now() + 2 * 3600e3 + 15 * 60e3).toISOString() }],
    ['setStatus', { state: 'maintenance', message: '' }]],
  running: [['setUser', { name: 'Eldrik', coins: 1250, hasToken: true }], ['setStatus', { state: 'running', clients: 3, message: '' }], ['setClients', CLIENTS]],
  runningUpdate: [['setStatus', { state: 'running', clients: 3, message: '' }], ['setClients', CLIENTS], ['updateReady', { version: '1.43' }]],
  install: [['setStatus', { state: 'install', installPath: '/home/player/Games/Varnok', installNeedBytes: 3565158400, installFreeBytes: 48.2 * GB, installError: '' }]],
  installNoSpace: [['setStatus', { state: 'install', installPath: '/mnt/small-drive/Varnok', installNeedBytes: 3565158400, installFreeBytes: 1.2 * GB, installError: '' }]],
};
const FEEDS = [
  ['setVersions', { client: '1.42', launcher: '2.7.9' }],
  ['setServer', { online: true, players: 1843 }],
  ['setSeason', { kicker: 'WINTER SEASON', title: 'The Long Night of Varnok', startsAt: new Date(Date.now() + 3.3 * 86400e3).toISOString(),
    description: 'When the aurora burns over the northern peaks, the rune gates wake. Hold the keep through the longest night.' }],
  ['setNews', [{ tag: 'NEWS', title: 'The Frostpeak Pass is open again', image: 'assets/news-1.png' },
    { tag: 'EVENT', title: 'Rune stones wake under the winter aurora', image: 'assets/news-2.png' },
    { tag: 'GUILDS', title: 'Keep sieges: the northern march is contested', image: 'assets/news-3.png' }]],
  ['setChangelog', [{ version: '1.42', date: 'December 2026', text: 'Frostpeak Pass:\n- The pass road is cleared.\n- Snow wolves hunt in packs.' }]],
  ['setFeatures', [{ tag: 'NEW', title: 'Rune forging', text: 'Bind up to three runes to your weapon.', icon: 'sparkles', isNew: true },
    { tag: 'PVP', title: 'Keep sieges', text: 'Every Saturday the guilds fight for the keeps.', icon: 'shield' },
    { tag: 'REWARDS', title: 'Daily gifts', text: 'Log in every day to fill your gift chest.', icon: 'gift' }]],
  ['setStats', [{ label: 'Heroes created', value: 184230, icon: 'shield' }, { label: 'Quests completed', value: 12874411, icon: 'trophy' },
    { label: 'Guilds', value: 3120, icon: 'star' }, { label: 'Events this year', value: 14, icon: 'calendar' }]],
  ['setTips', { enabled: true, rotateSeconds: 25, items: [{ text: 'Runes of the same colour in one weapon strengthen each other.' }] }],
];

// Labels that must show in full, and dock parts that must not overlap.
function layoutProblems() {
  const out = [];
  const visible = (el) => el.offsetParent !== null && el.getClientRects().length > 0;
  document.querySelectorAll('#playBtn > span, #playBtn small, .d-title span, .nav-item span, .btn, .tb-btn, .set-row .lbl b, .m-head b, ' +
    '.pill, .cs-btn span, .count small, .chip, .offer b, .card-head b, .acct .who small, .cl-name b, .news-card small, #langMenu button').forEach((el) => {
    if (visible(el) && el.scrollWidth > el.clientWidth + 1) out.push(`clipped: ${el.className || el.tagName} "${el.textContent.trim()}"`);
  });
  const info = document.getElementById('dockInfo').getBoundingClientRect();
  const side = document.getElementById('dockSide').getBoundingClientRect();
  if (info.right > side.left + 1) out.push('dock info runs under the PLAY side');
  if (side.right > window.innerWidth) out.push('PLAY side leaves the window');
  // The cards of the home view show their content whole: no scroll bar of their own.
  document.querySelectorAll('#acctPanel .ap-body').forEach((el) => {
    if (visible(el) && el.scrollHeight > el.clientHeight + 1) out.push(`${el.parentElement.id} scrolls`);
  });
  document.querySelectorAll('.modal.open').forEach((m) => {
    const r = m.getBoundingClientRect();
    if (r.top < 0 || r.bottom > window.innerHeight) out.push(`${m.id} leaves the window`);
    if (m.querySelector('.m-body').scrollHeight > m.querySelector('.m-body').clientHeight + 1) out.push(`${m.id} scrolls`);
  });
  return out;
}

// Still pictures: no transitions or animations to wait for. The rule goes into the page's own
// sheet, as the page's policy refuses inline style.
const still = (p) => p.page.evaluate(() => {
  const sheet = document.styleSheets[document.styleSheets.length - 1];
  sheet.insertRule('*, *::before, *::after { transition: none !important; animation: none !important; }', sheet.cssRules.length);
});

async function apply(p, calls) {
  await p.page.evaluate((list) => { for (const [fn, arg] of list) window.LauncherUI[fn](arg); }, calls);
}


module.exports = { STATES, FEEDS, layoutProblems, still, apply };
