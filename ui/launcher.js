// The launcher page: its state, what it draws, the channel to the host and LauncherUI, the calls
// the host makes. Boots when loaded, after texts.js and mock-host.js.
'use strict';
/* ================= state ================= */
var SITE = 'https://varnok.example';
var COMMUNITY = 'https://discord.gg/varnok';
var S = {
  state: 'checking',
  installPath: '', installFreeBytes: null, installNeedBytes: 0, installError: '',
  progress: 0, downloadedBytes: 0, totalBytes: 0, speedBps: 0, etaSeconds: 0, file: '', fileIndex: 0, fileCount: 0,
  message: '', detail: '', errorKey: '',
  clientVersion: '', launcherVersion: '',
  server: {online: true, players: null, maintenanceUntil: null},
  user: null,
  season: null, news: [], changelog: [], features: [], stats: [],
  tips: {enabled: false, rotateSeconds: 25, notify: false, items: []},
  fx: {enabled: false, starfield: true, aurora: true, dust: true, dustCount: 16, opacity: 70},
  festive: null, nav: [],
  view: 'home',
  embeddingAvailable: false,
  account: null, accountConfig: {enabled: false, characters: true, weekly: true, vote: true},
  links: {
    website: SITE, register: SITE + '/register', forgotPassword: SITE + '/forgot-password', account: SITE + '/user/overview',
    news: SITE + '/news', changelog: SITE + '/news', events: SITE + '/events', shop: SITE + '/user/korrim-shop',
    vote: SITE + '/user/vote-for-prize', discord: COMMUNITY, support: COMMUNITY
  },
  clientList: [], clients: 0, drawer: false, armClose: null, launching: false, update: null, openPageArg: '', lang: 'en',
  discord: null
};
var INSTALL_NEED_DEFAULT = 3.1e9;
var BUILTIN_NAV = [
  {key: 'home', mode: 'native'}, {key: 'news', mode: 'external'}, {key: 'changelog', mode: 'external'},
  {key: 'events', mode: 'external'}, {key: 'shop', mode: 'external'}, {key: 'vote', mode: 'external'}, {key: 'support', mode: 'external'}
];

/* ================= small helpers ================= */
function $(id) { return document.getElementById(id); }
function isObj(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
function str(v) { return typeof v === 'string' ? v : ''; }
function num(v, d) { return typeof v === 'number' && isFinite(v) ? v : d; }
function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }
/* A table's entry for a name from outside (a feed, the host, the settings): own entries only, so
   "constructor", "toString" or "__proto__" are unknown names like any other. */
function own(table, name) {
  return typeof name === 'string' && Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
}
function toggleClass(el, cls, on) { if (el) el.classList.toggle(cls, !!on); }
function show(el, on) { toggleClass(el, 'hidden', !on); }
function clear(el) { while (el && el.firstChild) el.removeChild(el.firstChild); return el; }
function append(el, kids) {
  if (kids == null) return el;
  if (!Array.isArray(kids)) kids = [kids];
  for (var i = 0; i < kids.length; i++) {
    var k = kids[i];
    if (k == null || k === false) continue;
    el.appendChild(typeof k === 'object' ? k : document.createTextNode(String(k)));
  }
  return el;
}
/* Builds an element. Texts always go in as text nodes; attribute values come only from the page itself
   or from checked URLs. */
function h(tag, props, kids) {
  var el = document.createElement(tag);
  if (props) for (var k in props) {
    var v = props[k];
    if (v == null || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = String(v);
    else if (k === 'on') for (var ev in v) el.addEventListener(ev, v[ev]);
    else el.setAttribute(k, v === true ? '' : String(v));
  }
  return append(el, kids);
}

/* Icons: a fixed set of line drawings on a 24 x 24 grid. */
var ICONS = {
  home: ['M3 11l9-7 9 7', 'M5 10v10h14V10', 'M10 20v-6h4v6'],
  news: ['M4 5h13v14H6a2 2 0 0 1-2-2z', 'M17 9h3v8a2 2 0 0 1-2 2', 'M7 9h7', 'M7 13h7', 'M7 16h4'],
  scroll: ['M7 4h11a2 2 0 0 1 2 2v2h-4', 'M16 6v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-1h9', 'M7 4a2 2 0 0 1 2 2v11', 'M10 9h3', 'M10 13h3'],
  calendar: ['M4 6h16v14H4z', 'M4 10h16', 'M8 3v5', 'M16 3v5'],
  coins: ['M12 4c4 0 7 1.3 7 3s-3 3-7 3-7-1.3-7-3 3-3 7-3z', 'M5 7v5c0 1.7 3 3 7 3s7-1.3 7-3V7', 'M5 12v5c0 1.7 3 3 7 3s7-1.3 7-3v-5'],
  trophy: ['M8 4h8v5a4 4 0 0 1-8 0z', 'M8 6H5a3 3 0 0 0 3 4', 'M16 6h3a3 3 0 0 1-3 4', 'M12 13v4', 'M8 20h8', 'M10 17h4v3h-4z'],
  help: ['M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z', 'M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7', 'M12 17h.01'],
  gamepad: ['M7 8h10a4 4 0 0 1 4 4v2a3 3 0 0 1-5.2 2L14 14h-4l-1.8 2A3 3 0 0 1 3 14v-2a4 4 0 0 1 4-4z', 'M8 10.5v3', 'M6.5 12h3', 'M15.5 11h.01', 'M17.5 13h.01'],
  star: ['M12 3l2.7 5.6 6.1.8-4.4 4.3 1 6.1L12 17l-5.4 2.8 1-6.1-4.4-4.3 6.1-.8z'],
  gift: ['M4 9h16v4H4z', 'M5 13h14v8H5z', 'M12 9v12', 'M12 9C10 5 6 5 6 7.5S9 9 12 9z', 'M12 9c2-4 6-4 6-1.5S15 9 12 9z'],
  sparkles: ['M11 3l1.8 4.7 4.7 1.8-4.7 1.8L11 16l-1.8-4.7L4.5 9.5l4.7-1.8z', 'M18 14l.8 2.2 2.2.8-2.2.8L18 20l-.8-2.2-2.2-.8 2.2-.8z'],
  shield: ['M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z', 'M9 12l2 2 4-4'],
  globe: ['M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z', 'M3 12h18', 'M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z'],
  gear: ['M10.3 3h3.4l.5 2.4 1.7.9 2.2-1.1 2.4 2.4-1.1 2.2.7 1.7 2.4.5v3.4l-2.4.5-.7 1.7 1.1 2.2-2.4 2.4-2.2-1.1-1.7.7-.5 2.4h-3.4l-.5-2.4-1.7-.7-2.2 1.1-2.4-2.4 1.1-2.2-.7-1.7L3 13.7v-3.4l2.4-.5.7-1.7L5 5.9l2.4-2.4 2.2 1.1 1.7-.9z', 'M12 9a3 3 0 1 1 0 6 3 3 0 0 1 0-6z'],
  minus: ['M6 12h12'], x: ['M7 7l10 10', 'M17 7L7 17'],
  chat: ['M4 5h16v11H9l-5 4z', 'M8.5 10.5h.01', 'M12 10.5h.01', 'M15.5 10.5h.01'],
  arrow: ['M5 12h14', 'M13 6l6 6-6 6'], back: ['M19 12H5', 'M11 6l-6 6 6 6'],
  lock: ['M6 11h12v9H6z', 'M8 11V8a4 4 0 0 1 8 0v3'],
  sliders: ['M4 7h10', 'M18 7h2', 'M16 5v4', 'M4 17h4', 'M12 17h8', 'M10 15v4'],
  wrench: ['M15 4a5 5 0 0 0-4.6 6.9L4 17.3 6.7 20l6.4-6.4A5 5 0 0 0 20 9l-3 1-2-2 1-3z'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v6', 'M14 11v6'],
  alert: ['M12 3l10 18H2z', 'M12 10v5', 'M12 18h.01'],
  pause: ['M8 5v14', 'M16 5v14'], play: ['M7 4l13 8-13 8z'],
  refresh: ['M20 11a8 8 0 0 0-14.6-4.5L3 9', 'M3 4v5h5', 'M4 13a8 8 0 0 0 14.6 4.5L21 15', 'M21 20v-5h-5'],
  check: ['M5 12l5 5 9-10'], user: ['M12 4a4 4 0 1 1 0 8 4 4 0 0 1 0-8z', 'M4 21a8 8 0 0 1 16 0'],
  external: ['M14 4h6v6', 'M20 4l-9 9', 'M18 14v6H4V6h6'], folder: ['M3 6h6l2 2h10v11H3z'],
  download: ['M12 4v11', 'M7 10l5 5 5-5', 'M5 20h14'], clock: ['M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18z', 'M12 7v5l3 2'],
  shop: ['M5 8h14l-1 12H6z', 'M9 8V6a3 3 0 0 1 6 0v2'], monitor: ['M3 4h18v12H3z', 'M8 20h8', 'M12 16v4'],
  wifioff: ['M2 8.5a15 15 0 0 1 20 0', 'M5 12a10 10 0 0 1 14 0', 'M8.5 15.5a5 5 0 0 1 7 0', 'M12 19h.01', 'M3 3l18 18']
};
var FEATURE_ICONS = ['gamepad', 'trophy', 'star', 'coins', 'calendar', 'gift', 'sparkles', 'shield'];
var SVGNS = 'http://www.w3.org/2000/svg';
function icon(name, extraClass) {
  var svg = document.createElementNS(SVGNS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', extraClass ? 'ic ' + extraClass : 'ic');
  svg.setAttribute('aria-hidden', 'true');
  (own(ICONS, name) || ICONS.sparkles).forEach(function (d) {
    var p = document.createElementNS(SVGNS, 'path');
    p.setAttribute('d', d);
    svg.appendChild(p);
  });
  return svg;
}
function fillIcons(root) {
  root.querySelectorAll('i[data-icon]').forEach(function (el) { el.replaceWith(icon(el.getAttribute('data-icon'))); });
}

/* ================= texts ================= */
function t(key) {
  var tab = own(I18N, S.lang), s = tab ? own(tab, key) : undefined;
  if (typeof s === 'string') return s;
  s = own(I18N.en, key);
  return typeof s === 'string' ? s : key;
}
/* t with "{n}" / "{v}" filled in. */
function tf(key, vars) {
  return t(key).replace(/\{(n|v)\}/g, function (m, k) { return vars && vars[k] != null ? String(vars[k]) : m; });
}
function langTag() { return S.lang === 'pt_BR' ? 'pt-BR' : S.lang; }
function shortLabel(code) { return code === 'pt_BR' ? 'BR' : code.toUpperCase(); }
function titleCase(key) { return String(key).replace(/[-_]+/g, ' ').replace(/\b\w/g, function (c) { return c.toUpperCase(); }); }

/* ================= formatting ================= */
function fmtSize(b) {
  b = Math.max(0, num(b, 0));
  if (b >= 1e9) return (b / 1e9).toFixed(1) + ' GB';
  if (b >= 1e6) return Math.round(b / 1e6) + ' MB';
  return Math.max(1, Math.round(b / 1e3)) + ' KB';
}
function fmtSpeed(bps) {
  bps = Math.max(0, num(bps, 0));
  if (bps >= 1e6) return (bps / 1e6).toFixed(1) + ' MB/s';
  return Math.round(bps / 1e3) + ' KB/s';
}
function fmtEta(sec) {
  var s = Math.max(0, Math.round(num(sec, 0)));
  if (s < 60) return s + 's ' + t('eta_left');
  return Math.floor(s / 60) + 'm ' + (s % 60) + 's ' + t('eta_left');
}
function fmtStat(v) {
  v = num(v, 0);
  var a = Math.abs(v);
  if (a >= 1e7) return Math.round(v / 1e6) + 'M';
  if (a >= 1e6) return (v / 1e6).toFixed(1) + 'M';
  if (a >= 1e5) return Math.round(v / 1e3) + 'k';
  if (a >= 1e4) return (v / 1e3).toFixed(1) + 'k';
  try { return new Intl.NumberFormat(langTag()).format(Math.round(v)); } catch (e) { return String(Math.round(v)); }
}
function pct(p) { return Math.round(clamp(num(p, 0), 0, 100)); }
function pad2(n) { return (n < 10 ? '0' : '') + n; }

/* ================= links and pictures from outside ================= */
/* Only http and https addresses become links. */
function webUrl(u) {
  if (typeof u !== 'string' || !/^https?:\/\//i.test(u.trim())) return '';
  try {
    var x = new URL(u.trim());
    return x.protocol === 'http:' || x.protocol === 'https:' ? x.href : '';
  } catch (e) { return ''; }
}
/* Pictures: https addresses, or page-relative paths such as "assets/news-1.png". */
function imgUrl(u) {
  if (typeof u !== 'string') return '';
  var w = webUrl(u);
  if (w) return w.indexOf('https:') === 0 ? w : '';
  if (/^[A-Za-z0-9_-][A-Za-z0-9_./-]*$/.test(u) && u.indexOf('..') < 0 && u.indexOf('//') < 0) return u;
  return '';
}
function linkFor(key) { return webUrl(own(S.links, key)) || webUrl(S.links.website) || ''; }
function openUrl(u) { var w = webUrl(u); if (w) Bridge.send('openExternal', {url: w}); }
function openLink(key) { var w = linkFor(key); if (w) Bridge.send('openExternal', {url: w}); }

/* ================= the channel to the host ================= */
var Bridge = {
  hosted: !!(window.chrome && window.chrome.webview),
  send: function (cmd, payload) {
    var msg = {cmd: cmd, payload: isObj(payload) ? payload : {}};
    var wv = window.chrome && window.chrome.webview;
    if (wv && typeof wv.postMessage === 'function') { wv.postMessage(msg); return; }
    MockHost.handle(msg.cmd, msg.payload);
  }
};

/* ================= language ================= */
function applyTexts() {
  document.documentElement.lang = langTag();
  document.querySelectorAll('[data-i18n]').forEach(function (el) { el.textContent = t(el.getAttribute('data-i18n')); });
  document.querySelectorAll('[data-i18n-title]').forEach(function (el) {
    var s = t(el.getAttribute('data-i18n-title'));
    el.title = s;
    if (!el.hasAttribute('data-i18n')) el.setAttribute('aria-label', s);
  });
  $('langShort').textContent = shortLabel(S.lang);
  $('setLang').value = S.lang;
  refreshCustomSelects();
}
function switchLanguage(code) {
  if (!own(I18N, code)) return false;
  S.lang = code;
  applyTexts();
  renderAll();
  // A site page open in the pane follows the language: ask for it again.
  if (paneOpen && S.openPageArg) Bridge.send('openPage', {page: S.openPageArg});
  return true;
}
function renderLangMenu() {
  var menu = clear($('langMenu'));
  LANGS.forEach(function (l) {
    append(menu, h('button', {type: 'button', class: l[0] === S.lang ? 'cur' : null, 'data-lang': l[0],
      on: {click: function () { closeLangMenu(); if (switchLanguage(l[0])) sendSettings(); }}},
    [h('b', {text: l[1]}), h('span', {text: shortLabel(l[0])})]));
  });
}
var langMenuOpen = false;
function openLangMenu() {
  if (langMenuOpen) { closeLangMenu(); return; }
  renderLangMenu();
  langMenuOpen = true;
  show($('langMenu'), true);
  suppressPane(1);
}
function closeLangMenu() {
  if (!langMenuOpen) return;
  langMenuOpen = false;
  show($('langMenu'), false);
  suppressPane(-1);
}

/* ================= title bar, sidebar, account card ================= */
function renderPill() {
  var maint = S.state === 'maintenance', on = S.server.online !== false, p = S.server.players;
  toggleClass($('serverPill'), 'off', !maint && !on);
  toggleClass($('serverPill'), 'maint', maint);
  $('serverText').textContent = maint ? t('maintenance') : on ? t('online') : t('offline');
  $('serverPlayers').textContent = !maint && on && typeof p === 'number' && isFinite(p) && p >= 0 ? tf('players', {n: fmtStat(p)}) : '';
}
var NAV_ICON = {home: 'home', news: 'news', changelog: 'scroll', events: 'calendar', shop: 'coins', vote: 'trophy', support: 'help'};
function navItems() {
  var list = S.nav.length ? S.nav : BUILTIN_NAV;
  return list.filter(function (it) {
    return isObj(it) && typeof it.key === 'string' && it.key !== '' && it.enabled !== false &&
      !(it.mode === 'embedded' && !S.embeddingAvailable);
  });
}
function navLabel(it) {
  if (typeof it.label === 'string' && it.label.trim() !== '') return it.label;
  var k = 'nav_' + it.key;
  return typeof own(I18N.en, k) === 'string' ? t(k) : titleCase(it.key);
}
function renderNav() {
  var nav = clear($('nav'));
  navItems().forEach(function (it) {
    var mode = str(it.mode) || 'external';
    var name = own(ICONS, it.icon) ? it.icon : own(NAV_ICON, it.key) || 'external';
    append(nav, h('button', {type: 'button', class: 'nav-item' + (S.view === it.key ? ' active' : ''), 'data-key': it.key,
      on: {click: function () { navClick(it); }}},
    [icon(name), h('span', {text: navLabel(it)}), mode === 'external' ? icon('external', 'ext') : null]));
  });
}
function navClick(it) {
  var mode = str(it.mode) || 'external';
  if (mode === 'native') {
    S.view = it.key === 'home' ? 'home' : it.key;
    closePaneFromPage();
    renderNav();
    return;
  }
  if (mode === 'embedded') { openSitePage(str(it.page) || it.key, it.key); return; }
  var u = webUrl(it.url) || linkFor(it.key);
  if (u) Bridge.send('openExternal', {url: u});
}
/* Site pages by key: "vote" and "korrim-shop" always open in the browser. */
function openSitePage(page, viewKey) {
  if (!page) return;
  if (page === 'vote' || page === 'korrim-shop' || !S.embeddingAvailable) { Bridge.send('openPageExternal', {page: page}); return; }
  S.openPageArg = page;
  pendingView = viewKey || page;
  Bridge.send('openPage', {page: page});
}
var pendingView = '';
function avatarImg(u) {
  var img = h('img', {alt: '', src: imgUrl(u) || 'assets/avatar-default.webp'});
  img.addEventListener('error', function () {
    if (img.getAttribute('src') !== 'assets/avatar-default.webp') img.setAttribute('src', 'assets/avatar-default.webp');
  });
  return img;
}
function fmtInt(v) {
  try { return new Intl.NumberFormat(langTag()).format(Math.round(num(v, 0))); } catch (e) { return String(Math.round(num(v, 0))); }
}
function renderAccount() {
  var box = clear($('acctCard')), u = S.user;
  if (!isObj(u)) {
    append(box, [h('p', {text: t('signin_prompt')}),
      h('button', {class: 'btn gold wide', id: 'signinBtn', type: 'button', text: t('signin'), on: {click: openLogin}}),
      h('div', {class: 'small'}, [t('no_account') + ' ', h('button', {class: 'link', type: 'button', 'data-link': 'register', text: t('create_one')})])]);
    return;
  }
  append(box, [
    h('div', {class: 'acct-row'}, [avatarImg(u.avatarUrl), h('div', {class: 'who'}, [h('small', {text: t('signed_in')}), h('b', {text: str(u.name), title: str(u.name)})])]),
    h('div', {class: 'coins', title: t('balance_hint')}, [icon('coins'), h('b', {text: fmtInt(u.coins)}), h('span', {text: t('korrim_coins')})]),
    h('div', {class: 'acts'}, [h('button', {class: 'btn sm', type: 'button', 'data-link': 'account', text: t('account')}),
      h('button', {class: 'btn sm ghost', type: 'button', id: 'logoutBtn', text: t('logout'), on: {click: logout}})])
  ]);
}
function logout() {
  Bridge.send('logout');
  S.user = null;
  S.account = null;
  closePaneFromPage();
  renderAccount();
  renderAccountPanel();
}
function renderDiscord() {
  var m = isObj(S.discord) ? num(S.discord.membersOnline, 0) : 0;
  $('discordMembers').textContent = m > 0 ? tf('members_online', {n: fmtInt(m)}) : '';
  show($('discordMembers'), m > 0);
}
var versionsSeen = false;
function renderVersions() {
  $('clientVer').textContent = S.clientVersion ? t('client') + ' v' + S.clientVersion : '';
  if (!versionsSeen) return;
  $('launcherVer').textContent = 'LAUNCHER v' + (S.launcherVersion || '—');
  $('setVer').textContent = 'Launcher v' + (S.launcherVersion || '—') + ' · ' + t('up_to_date');
}
function setBackground(u) {
  var src = imgUrl(u);
  if (src) $('bg').style.backgroundImage = 'url("' + src + '")';
}

/* ================= dock ================= */
var dockKey = '';          // the state (and language) the dock was last built for
var dockRefs = {};         // parts updated in place while the state stays
var playMode = 'none';     // what a press of PLAY does right now
var launchTimer = 0;
function sizes(a, b) { return fmtSize(a) + ' / ' + fmtSize(b); }
function span(cls, text) { return h('span', {class: cls || null, text: text}); }
function barRow(cls) {
  var fill = h('i'), p = h('span', {class: 'pct' + (cls === 'dim' ? ' dim' : '')});
  var bar = h('div', {class: 'bar' + (cls ? ' ' + cls : '')}, fill);
  return {row: h('div', {class: 'bar-row'}, [bar, p]), fill: fill, pct: p};
}
function setBar(refs, p) { refs.fill.style.width = pct(p) + '%'; refs.pct.textContent = pct(p) + '%'; }
function titleRow(lead, text, cls) {
  var s = span('tt', text);
  return {row: h('div', {class: 'd-title' + (cls ? ' ' + cls : '')}, [lead, s]), text: s};
}
function spinner() { return h('span', {class: 'spin'}); }
function stIcon(name) { return icon(name, 'st-ic'); }
function fileLine() { return t('file') + ' ' + num(S.fileIndex, 0) + ' ' + t('of') + ' ' + num(S.fileCount, 0); }
function installFree() {
  var f = S.installFreeBytes;
  return typeof f === 'number' && isFinite(f) && f >= 0 ? f : null;   // null or -1: not known
}
/* What the install needs: the host's figure for the game at hand; null while the host does not
   know it yet (a negative figure); a host that sends none gets the default. */
function installNeed() {
  var n = num(S.installNeedBytes, 0);
  return n > 0 ? n : n < 0 ? null : INSTALL_NEED_DEFAULT;
}
function installBlocked() { var f = installFree(), need = installNeed(); return f !== null && need !== null && f < need; }
/* Nothing of the game is installed yet (no client version): the download is its install. */
function firstInstall() { return !S.clientVersion; }
/* The error's title and explanation: the page's own words for the errors it knows, in the
   player's language; else the host's. */
function errorTexts() {
  var key = 'err_' + S.errorKey;
  if (S.errorKey && own(I18N.en, key)) return {title: t(key), detail: t(key + '_detail')};
  return {title: S.message || t('download_failed'), detail: S.detail || t('error_detail')};
}
function maintEnd() {
  var u = S.server.maintenanceUntil;
  var ms = typeof u === 'string' && u ? Date.parse(u) : NaN;
  return isFinite(ms) ? ms : null;
}
function fmtCountdown(ms) {
  var s = Math.max(0, Math.floor(ms / 1000));
  return pad2(Math.floor(s / 3600)) + ':' + pad2(Math.floor(s / 60) % 60) + ':' + pad2(s % 60);
}
function updateMaintCountdown() {
  if (!dockRefs.countdown) return;
  var end = maintEnd();
  show(dockRefs.countWrap, end !== null);
  if (end !== null) dockRefs.countdown.textContent = fmtCountdown(end - Date.now());
}

var DOCK = {
  checking: function (info) {
    append(info, [titleRow(spinner(), t('checking')).row, h('div', {class: 'bar wait'}, h('i')), h('div', {class: 'd-sub'}, span('', t('contacting')))]);
  },
  ready: function (info) {
    var b = barRow('ok');
    setBar(b, 100);
    var sub = h('div', {class: 'd-sub'}, [
      S.clientVersion ? span('', t('client') + ' v' + S.clientVersion) : null,
      num(S.totalBytes, 0) > 0 ? span('', fmtSize(S.totalBytes)) : null,
      span('', t('all_verified')), span('grow', ''),
      h('button', {class: 'link', type: 'button', id: 'repairLink', text: t('repair_client'), on: {click: repair}})]);
    append(info, [titleRow(stIcon('check'), S.message || t('ready_msg'), 'ok').row, b.row, sub]);
  },
  downloading: function (info, extra) {
    var title = titleRow(stIcon('download'), firstInstall() ? t('installing') : t('downloading') + ' · v' + S.clientVersion);
    var b = barRow('head');
    dockRefs = {bar: b, file: span('file'), index: span(''), speed: span(''), sizes: span(''), eta: span('')};
    append(info, [title.row, b.row, h('div', {class: 'd-sub'}, [dockRefs.file, dockRefs.index, dockRefs.speed, dockRefs.sizes, dockRefs.eta])]);
    append(extra, h('button', {class: 'icon-btn', type: 'button', id: 'pauseBtn', title: t('download_paused'), 'aria-label': t('download_paused'),
      on: {click: function () { Bridge.send('pause'); }}}, icon('pause')));
  },
  paused: function (info) {
    var b = barRow('dim');
    dockRefs = {bar: b, file: span('file'), sizes: span('')};
    append(info, [titleRow(stIcon('pause'), t('download_paused')).row, b.row,
      h('div', {class: 'd-sub'}, [dockRefs.file, dockRefs.sizes, span('', t('resumes'))])]);
  },
  verifying: function (info) {
    var b = barRow('');
    dockRefs = {bar: b, file: span('file'), index: span('')};
    append(info, [titleRow(spinner(), t('verifying')).row, b.row, h('div', {class: 'd-sub'}, [dockRefs.file, dockRefs.index])]);
  },
  error: function (info) {
    var texts = errorTexts(), total = num(S.totalBytes, 0), kids = [titleRow(stIcon('alert'), texts.title, 'err').row];
    if (total > 0) {
      var b = barRow('err');
      setBar(b, num(S.downloadedBytes, 0) * 100 / total);
      b.pct.textContent = sizes(S.downloadedBytes, total);
      b.pct.style.width = 'auto';
      kids.push(b.row);
    }
    kids.push(h('div', {class: 'd-sub'}, [h('span', {class: 'd-detail', text: texts.detail, title: texts.detail}),
      h('button', {class: 'link', type: 'button', 'data-link': 'support', text: t('get_help')})]));
    append(info, kids);
  },
  maintenance: function (info) {
    dockRefs = {countdown: h('b', {class: 'countdown'})};
    dockRefs.countWrap = h('span', {}, [t('until_online') + ' ', dockRefs.countdown]);
    append(info, [titleRow(stIcon('clock'), t('maint_progress')).row,
      h('div', {class: 'd-sub'}, [span('', S.message || t('maint_default')), dockRefs.countWrap]),
      h('div', {class: 'd-sub'}, [h('span', {}, [t('maint_watch') + ' ',
        h('button', {class: 'link', type: 'button', 'data-link': 'discord', text: 'Discord'}), ' ' + t('maint_updates')])])]);
    updateMaintCountdown();
  },
  running: function (info, extra) {
    var list = S.clientList, n = S.clients, pips = h('span', {class: 'pips'});
    for (var i = 0; i < Math.min(list.length, 6); i++) {
      var c = list[i] || {};
      append(pips, h('i', {class: 'pip' + (c.hung ? ' hung' : c.outdated ? ' old' : '')}));
    }
    if (list.length > 6) append(pips, h('em', {text: '+' + (list.length - 6)}));
    var chip = h('button', {class: 'chip', type: 'button', id: 'clientChip', on: {click: function (e) { e.stopPropagation(); setDrawer(!S.drawer); }}},
      [pips, span('', tf(n === 1 ? 'client_open' : 'clients_open', {n: n}))]);
    var hung = list.some(function (c) { return c && c.hung; });
    append(info, [titleRow(stIcon('play'), t('game_running'), 'ok').row,
      h('div', {class: 'd-sub'}, [chip,
        hung ? h('span', {class: 'warn', text: t('hung_msg')}) : null,
        isObj(S.user) && S.user.name ? h('span', {}, [t('signed_in_as') + ' ', h('b', {text: str(S.user.name)})]) : span('', t('tray_msg'))])]);
    if (isObj(S.update)) {
      append(extra, h('div', {class: 'offer'}, [h('b', {text: tf('upd_ready', {v: str(S.update.version)})}),
        h('small', {}, [t('upd_msg') + ' ', h('button', {class: 'link', type: 'button', id: 'updLater', text: t('upd_later'), on: {click: updateLater}})])]));
    }
  },
  install: function (info) {
    var free = installFree(), need = installNeed(), note;
    var needs = need !== null ? ' · ' + tf('inst_needs', {n: fmtSize(need)}) : '';
    if (S.installError) note = h('div', {class: 'inst-note err', text: S.installError, title: S.installError});
    else if (installBlocked()) note = h('div', {class: 'inst-note err', text: t('inst_nospace') + needs + ' · ' + tf('inst_free', {n: fmtSize(free)})});
    else note = h('div', {class: 'inst-note', text: t('inst_hint') + needs + (free !== null ? ' · ' + tf('inst_free', {n: fmtSize(free)}) : '')});
    append(info, [titleRow(stIcon('folder'), t('inst_where')).row,
      h('div', {class: 'inst-path'}, [h('code', {text: S.installPath || '—', title: S.installPath || null}),
        h('button', {class: 'btn sm', type: 'button', id: 'instBrowse', text: t('browse'), on: {click: function () { Bridge.send('chooseInstallPath'); }}})]),
      note]);
  },
  selfupdate: function (info) {
    append(info, [titleRow(spinner(), t('update_ready')).row, h('div', {class: 'd-sub'}, span('', t('please_wait')))]);
  }
};
/* The parts that change in place while the state stays. */
var DOCK_UPDATE = {
  downloading: function () {
    setBar(dockRefs.bar, S.progress);
    dockRefs.file.textContent = S.file; dockRefs.file.title = S.file;
    dockRefs.index.textContent = fileLine();
    dockRefs.speed.textContent = fmtSpeed(S.speedBps);
    dockRefs.sizes.textContent = sizes(S.downloadedBytes, S.totalBytes);
    dockRefs.eta.textContent = num(S.etaSeconds, 0) > 0 ? fmtEta(S.etaSeconds) : '';
  },
  paused: function () {
    setBar(dockRefs.bar, S.progress);
    dockRefs.file.textContent = S.file;
    dockRefs.sizes.textContent = sizes(S.downloadedBytes, S.totalBytes);
  },
  verifying: function () {
    setBar(dockRefs.bar, S.progress);
    dockRefs.file.textContent = t('checking_file') + S.file; dockRefs.file.title = S.file;
    dockRefs.index.textContent = num(S.fileIndex, 0) + ' / ' + num(S.fileCount, 0) + ' ' + t('files');
  }
};
/* The state the dock shows: an unknown state shows as "checking". */
function dockState() { return own(DOCK, S.state) ? S.state : 'checking'; }
function renderDock() {
  var st = dockState(), update = own(DOCK_UPDATE, st);
  var key = st + '|' + S.lang;
  if (update && key === dockKey) { update(); renderPlay(); return; }
  var info = clear($('dockInfo')), extra = clear($('dockExtra'));
  dockRefs = {};
  DOCK[st](info, extra);
  if (update) update();
  dockKey = update ? key : '';
  renderPlay();
  if (st !== 'running') setDrawer(false); else renderDrawer();
}
function renderPlay() {
  var b = $('playBtn'), st = dockState(), label = '', sub = '', cls = '', mode = 'none';
  if (st === 'ready') { label = t('play'); mode = 'play'; }
  else if (st === 'paused') { label = t('resume'); mode = 'resume'; }
  else if (st === 'error') { label = t('retry'); mode = 'retry'; cls = 'alt'; }
  else if (st === 'install') { label = t('inst_install'); mode = installBlocked() ? 'none' : 'install'; cls = 'install'; }
  else if (st === 'running' && isObj(S.update)) { label = t('update_btn'); sub = t('hold_closes'); mode = 'hold'; cls = 'hold'; }
  else if (st === 'running') { label = t('play'); sub = S.launching ? t('starting') : t('new_client'); mode = S.launching ? 'none' : 'play'; }
  else {
    label = st === 'downloading' ? t(firstInstall() ? 'installing_btn' : 'updating') : st === 'verifying' ? t('verifying_btn') : st === 'maintenance' ? t('offline_btn') : t('please_wait');
    cls = 'busy';
  }
  playMode = mode;
  b.className = cls;
  b.disabled = mode === 'none' && !(st === 'running' && S.launching);
  b.setAttribute('aria-busy', st === 'running' && S.launching ? 'true' : 'false');
  b.title = st === 'running' && mode === 'play' ? t('multi_msg') : '';
  clear(b);
  append(b, [h('i', {class: 'holdFill'}), span('', label), sub ? h('small', {text: sub}) : null]);
}
function onPlayClick() {
  if (playMode === 'play') {
    if (S.state === 'running' && S.clients > 0) {
      if (S.launching) return;
      S.launching = true;
      clearTimeout(launchTimer);
      launchTimer = setTimeout(function () { S.launching = false; renderPlay(); }, 4000);
      renderPlay();
    }
    Bridge.send('play');
  } else if (playMode === 'resume') Bridge.send('resume');
  else if (playMode === 'retry') Bridge.send('retry');
  else if (playMode === 'install' && !installBlocked()) Bridge.send('installConfirm', {path: S.installPath});
}
function clearLaunching() { S.launching = false; clearTimeout(launchTimer); }
function repair() { closeAllModals(); Bridge.send('repair'); }
function updateLater() { S.update = null; Bridge.send('updateLater'); renderDock(); }

/* Hold-to-confirm: the fill grows for `ms`; letting go earlier cancels. */
function holdable(el, ms, canStart, done) {
  var start = 0, raf = 0;
  function fill() { return el.querySelector('.holdFill'); }
  function reset() { start = 0; cancelAnimationFrame(raf); var f = fill(); if (f) f.style.width = '0'; }
  function tick() {
    if (!start) return;
    var k = Math.min(1, (performance.now() - start) / ms), f = fill();
    if (f) f.style.width = (k * 100) + '%';
    if (k >= 1) { reset(); done(); return; }
    raf = requestAnimationFrame(tick);
  }
  el.addEventListener('pointerdown', function (e) {
    if (e.button !== 0 || !canStart()) return;
    start = performance.now();
    raf = requestAnimationFrame(tick);
  });
  ['pointerup', 'pointerleave', 'pointercancel', 'blur'].forEach(function (ev) { el.addEventListener(ev, reset); });
}

/* ================= client drawer ================= */
var armTimer = 0;
function uptime(since) {
  var ms = num(since, 0);
  if (ms <= 0) return '';
  var m = Math.max(0, Math.floor((Date.now() - ms) / 60000));
  return m < 60 ? m + ' min' : Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
}
function setDrawer(on) {
  on = !!on && S.state === 'running';
  if (on === S.drawer) { if (on) renderDrawer(); return; }
  S.drawer = on;
  suppressPane(on ? 1 : -1);
  renderDrawer();
}
function renderDrawer() {
  show($('drawer'), S.drawer);
  if (!S.drawer) return;
  var list = clear($('drawerList'));
  S.clientList.forEach(function (c, i) {
    if (!isObj(c)) return;
    var pid = num(c.pid, 0), armed = S.armClose && S.armClose.pid === pid;
    var notes = [uptime(c.since)];
    var small = h('small', {}, [notes.join('')]);
    if (c.outdated) append(small, [notes[0] ? ' · ' : '', h('span', {class: 'old', text: t('old_build')})]);
    if (c.hung) append(small, [notes[0] || c.outdated ? ' · ' : '', h('span', {class: 'warn', text: t('not_responding')})]);
    var closeBtn = c.hung
      ? h('button', {class: 'btn sm danger', type: 'button', 'data-pid': pid, 'data-act': 'force', text: t('force_close'),
        on: {click: function () { Bridge.send('closeClient', {pid: pid, force: true}); }}})
      : h('button', {class: 'btn sm' + (armed ? ' armed' : ''), type: 'button', 'data-pid': pid, 'data-act': 'close',
        text: armed ? t('confirm_close') : t('close_client'), on: {click: function () { closeClient(pid); }}});
    append(list, h('div', {class: 'cl-row'}, [h('i', {class: 'pip' + (c.hung ? ' hung' : c.outdated ? ' old' : '')}),
      h('div', {class: 'cl-name'}, [h('b', {text: tf('client_n', {n: i + 1})}), small]),
      h('button', {class: 'icon-btn', type: 'button', 'data-pid': pid, 'data-act': 'focus', title: t('show_client'), 'aria-label': t('show_client'),
        on: {click: function () { Bridge.send('focusClient', {pid: pid}); }}}, icon('monitor')),
      closeBtn]));
  });
}
/* The first click arms the close button for 3 s, the second one closes. */
function closeClient(pid) {
  clearTimeout(armTimer);
  if (S.armClose && S.armClose.pid === pid) {
    S.armClose = null;
    Bridge.send('closeClient', {pid: pid, force: false});
  } else {
    S.armClose = {pid: pid};
    armTimer = setTimeout(function () { S.armClose = null; renderDrawer(); }, 3000);
  }
  renderDrawer();
}

/* ================= feeds ================= */
var seasonTimer = null;
function renderSeason() {
  var s = S.season;
  if (seasonTimer) seasonTimer.stop();
  seasonTimer = null;
  var on = isObj(s) && str(s.title) !== '';
  show($('season'), on);
  if (!on) return;
  $('seasonTitle').textContent = s.title;
  $('seasonDesc').textContent = str(s.description);
  show($('seasonDesc'), str(s.description) !== '');
  updateSeasonCountdown();
  seasonTimer = Motion.every(15000, updateSeasonCountdown, true);
}
function updateSeasonCountdown() {
  var s = S.season;
  if (!isObj(s)) return;
  var at = Date.parse(str(s.startsAt)), kicker = str(s.kicker), known = isFinite(at);
  show($('seasonCount'), known);
  if (known) {
    var left = at - Date.now();
    if (left <= 0) {
      $('cdDays').textContent = $('cdHours').textContent = $('cdMin').textContent = '–';
      kicker = kicker ? kicker + ' · ' + t('live_now') : t('live_now');
    } else {
      $('cdDays').textContent = String(Math.floor(left / 86400000));
      $('cdHours').textContent = pad2(Math.floor(left / 3600000) % 24);
      $('cdMin').textContent = pad2(Math.floor(left / 60000) % 60);
    }
  }
  $('seasonKicker').textContent = kicker;
  show($('seasonKicker'), kicker !== '');
}

/* Update notes: "- ", "* " and "•" lines are bullets, short lines ending in ":" headings, the rest paragraphs. */
function noteBlocks(text) {
  var out = [], ul = null;
  String(text).split(/\r?\n/).forEach(function (raw) {
    var line = raw.trim();
    if (!line) { ul = null; return; }
    if (/^(- |\* |•)/.test(line)) {
      if (!ul) { ul = h('ul'); out.push(ul); }
      append(ul, h('li', {text: line.replace(/^(- |\* |•)\s*/, '')}));
    } else if (line.length <= 48 && line.charAt(line.length - 1) === ':') {
      ul = null;
      out.push(h('h4', {text: line.slice(0, -1)}));
    } else {
      ul = null;
      out.push(h('p', {text: line}));
    }
  });
  return out;
}
function versionParts(v) {
  var m = /^\s*v?(\d+(?:\.\d+)*)/i.exec(str(v));
  return m ? m[1].split('.').map(Number) : null;
}
function newestFirst(list) {
  return list.map(function (e, i) { return {e: e, i: i, v: versionParts(e.version)}; }).sort(function (a, b) {
    if (a.v && b.v) {
      for (var k = 0; k < Math.max(a.v.length, b.v.length); k++) {
        var d = (b.v[k] || 0) - (a.v[k] || 0);
        if (d) return d;
      }
    }
    return a.i - b.i;
  }).map(function (x) { return x.e; });
}
function renderNotes() {
  var body = clear($('notesBody'));
  var list = newestFirst((Array.isArray(S.changelog) ? S.changelog : []).filter(isObj));
  if (!list.length) { append(body, h('p', {class: 'muted', text: t('loading')})); return; }
  list.forEach(function (e, i) {
    var ver = str(e.version);
    append(body, h('div', {class: 'note'}, [
      h('div', {class: 'note-h'}, [ver ? h('b', {text: /^v/i.test(ver) ? ver : 'v' + ver}) : null,
        str(e.date) ? h('small', {text: str(e.date)}) : null, i === 0 ? h('span', {class: 'badge', text: t('badge_new')}) : null])
    ].concat(noteBlocks(str(e.text)))));
  });
}
function renderNews() {
  var box = clear($('news'));
  var items = (Array.isArray(S.news) ? S.news : []).filter(isObj).slice(0, 3);
  show($('newsCard'), items.length > 0);
  items.forEach(function (it, i) {
    var fallback = i % 2 === 0 ? 'assets/news-1.png' : 'assets/news-2.png';
    var img = h('img', {alt: '', src: imgUrl(it.image) || fallback});
    img.addEventListener('error', function () { if (img.getAttribute('src') !== fallback) img.setAttribute('src', fallback); });
    var url = webUrl(it.url);
    append(box, h('button', {class: 'news-card', type: 'button', on: {click: function () { if (url) openUrl(url); else openLink('news'); }}},
      [img, h('div', {class: 'nc'}, [h('small', {text: str(it.tag) || t('nav_news')}), h('b', {text: str(it.title)})])]));
  });
}
function renderFeatures() {
  var box = clear($('featureList'));
  var items = (Array.isArray(S.features) ? S.features : []).filter(function (it) { return isObj(it) && str(it.title) !== ''; }).slice(0, 4);
  show($('features'), items.length > 0);
  items.forEach(function (it) {
    var url = webUrl(it.url);
    var name = FEATURE_ICONS.indexOf(it.icon) >= 0 ? it.icon : 'sparkles';
    append(box, h(url ? 'button' : 'div', {class: 'feat', type: url ? 'button' : null, title: str(it.text) || null,
      on: url ? {click: function () { openUrl(url); }} : null}, [
      h('span', {class: 'fi'}, icon(name)), str(it.tag) ? h('small', {text: it.tag}) : null, h('b', {text: it.title}),
      str(it.text) ? h('p', {text: it.text}) : null, it.isNew === true ? h('span', {class: 'badge', text: t('badge_new')}) : null]));
  });
}
function renderStats() {
  var box = clear($('stats'));
  var items = (Array.isArray(S.stats) ? S.stats : []).filter(function (it) { return isObj(it) && str(it.label) !== ''; }).slice(0, 4);
  show(box, items.length > 0);
  items.forEach(function (it) {
    append(box, h('div', {class: 'orb', title: it.label}, [h('span', {class: 'glob'}, icon(own(ICONS, it.icon) ? it.icon : 'star')),
      h('div', {class: 'ov'}, [h('b', {text: fmtStat(it.value)}), h('small', {text: it.label})])]));
  });
}

/* Tips rotate every rotateSeconds (5...300 s) with a short fade. */
var tipIndex = 0, tipTimer = null, tipFadeTimer = 0;
function tipItems() {
  var tp = S.tips;
  return isObj(tp) && Array.isArray(tp.items) ? tp.items.filter(function (it) { return isObj(it) && str(it.text).trim() !== ''; }) : [];
}
function showTip(it) {
  var el = $('tipText');
  el.textContent = it.text;
  var url = webUrl(it.url);
  toggleClass(el, 'link', !!url);
  el.dataset.url = url;   // opened by the page-wide data-url handler
}
function renderTips() {
  if (tipTimer) tipTimer.stop();
  tipTimer = null;
  clearTimeout(tipFadeTimer);
  $('tipText').classList.remove('fade');
  var items = tipItems(), on = isObj(S.tips) && S.tips.enabled === true && items.length > 0;
  show($('tips'), on);
  if (!on) return;
  if (tipIndex >= items.length) tipIndex = 0;
  showTip(items[tipIndex]);
  if (items.length < 2) return;
  var secs = clamp(num(S.tips.rotateSeconds, 25), 5, 300);
  tipTimer = Motion.every(secs * 1000, function () {
    $('tipText').classList.add('fade');
    tipFadeTimer = setTimeout(function () {
      var now = tipItems();
      if (!now.length) return;
      tipIndex = (tipIndex + 1) % now.length;
      showTip(now[tipIndex]);
      $('tipText').classList.remove('fade');
    }, 350);
  }, false);
}

/* ================= motion: one switch for everything that moves ================= */
/* The page moves only while it is seen. Hidden (the window in the tray or minimised) or out of
   focus for more than BLUR_GRACE_MS, it is paused: every CSS animation stops where it is
   (html.motion-paused), canvas loops ask for no frames and the timers that redraw stop; all carry
   on from there once the page is seen again. Canvas loops draw at most 30 frames a second and
   one still frame under prefers-reduced-motion; canvases are sized by pixelRatio(): 1 under
   software rendering (the host marks <html data-rendering="software|hardware"> at document
   start), at most 2 under hardware rendering.
   The seasonal effects (festive.js) hook in the same way: their engine draws through
   Motion.loop(draw), or calls Motion.onChange(function (paused) { paused ? pause() : resume(); })
   and calls the function that returns, which unhooks it, when it is destroyed. */
var Motion = (function () {
  var BLUR_GRACE_MS = 5000, FRAME_MS = 1000 / 30, MAX_STEP_MS = 250;
  var hidden = false, blurred = false, blurTimer = 0, isPaused = false, listeners = [];
  var reduceQuery = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  function paused() { return isPaused; }
  function reduced() { return !!(reduceQuery && reduceQuery.matches); }
  function onReducedChange(fn, on) {
    if (reduceQuery && reduceQuery.addEventListener) reduceQuery[on ? 'addEventListener' : 'removeEventListener']('change', fn);
  }
  /* fn(paused) on each change; returns the function that unhooks fn. */
  function onChange(fn) {
    listeners.push(fn);
    return function () { var i = listeners.indexOf(fn); if (i >= 0) listeners.splice(i, 1); };
  }
  function update() {
    var p = hidden || blurred;
    if (p === isPaused) return;
    isPaused = p;
    document.documentElement.classList.toggle('motion-paused', p);
    listeners.slice().forEach(function (fn) { try { fn(p); } catch (e) { /* one listener must not stop the rest */ } });
  }
  function readVisibility() { hidden = document.visibilityState === 'hidden'; update(); }
  document.addEventListener('visibilitychange', readVisibility);
  window.addEventListener('blur', function () {
    clearTimeout(blurTimer);
    blurTimer = setTimeout(function () { blurred = true; update(); }, BLUR_GRACE_MS);
  });
  window.addEventListener('focus', function () { clearTimeout(blurTimer); blurred = false; update(); });
  readVisibility();

  /* Calls draw(t) at most 30 times a second while the page moves. t counts the milliseconds the
     loop has run, so an effect resumes where it stopped. Returns {stop}. */
  function loop(draw) {
    var raf = 0, due = -1, lastTs = -1, t = 0, stillDrawn = false, stopped = false;
    function frame(ts) {
      raf = requestAnimationFrame(frame);
      if (lastTs >= 0) {
        if (ts < due - 1) return;   // 1 ms early is on time: frames do not land exactly on the 30 Hz grid
        t += Math.min(ts - lastTs, MAX_STEP_MS);
      }
      // The next frame is due one period after this one was, or after now when the loop fell behind.
      due = lastTs >= 0 && ts - due < FRAME_MS ? due + FRAME_MS : ts + FRAME_MS;
      lastTs = ts;
      draw(t);
    }
    function halt() { cancelAnimationFrame(raf); raf = 0; }
    function schedule() {
      if (stopped || raf || isPaused) return;
      if (!reduced()) { lastTs = -1; raf = requestAnimationFrame(frame); return; }
      if (!stillDrawn) raf = requestAnimationFrame(function () { raf = 0; stillDrawn = true; draw(t); });
    }
    function restart() { halt(); stillDrawn = false; schedule(); }
    var unhook = onChange(function (p) { if (p) halt(); else schedule(); });
    onReducedChange(restart, true);
    schedule();
    return {stop: function () { stopped = true; halt(); unhook(); onReducedChange(restart, false); }};
  }

  /* setInterval that rests while the page is paused. catchUp: fn runs at once when it resumes
     (for clocks and countdowns). Returns {stop}. */
  function every(ms, fn, catchUp) {
    var id = 0;
    function start() { if (!id && !isPaused) id = setInterval(fn, ms); }
    function halt() { clearInterval(id); id = 0; }
    var unhook = onChange(function (p) {
      if (p) { halt(); return; }
      if (catchUp) fn();
      start();
    });
    start();
    return {stop: function () { halt(); unhook(); }};
  }

  /* Canvas pixels per CSS pixel. */
  function pixelRatio() {
    var cap = document.documentElement.dataset.rendering === 'hardware' ? 2 : 1;
    return Math.min(window.devicePixelRatio || 1, cap);
  }
  return {paused: paused, reduced: reduced, onChange: onChange, loop: loop, every: every, pixelRatio: pixelRatio};
})();
window.Motion = Motion;

/* ================= ambient effects and the festive layer ================= */
function mulberry32(a) {
  return function () {
    a |= 0; a = a + 0x6D2B79F5 | 0;
    var r = Math.imul(a ^ a >>> 15, 1 | a);
    r = r + Math.imul(r ^ r >>> 7, 61 | r) ^ r;
    return ((r ^ r >>> 14) >>> 0) / 4294967296;
  };
}
var starsDrawnFor = '';
/* Under software rendering the two twinkling star layers cover only the top of the window
   (STAR_SKY of its height, where the auroras are), so that their step repaints no more than the
   auroras' does; the stars below are drawn once on a still layer at the twinkle's mean brightness. */
var STAR_SKY = 0.45, STAR_MEAN = 0.68;
function drawStars() {
  var w = window.innerWidth, hgt = window.innerHeight, k = Motion.pixelRatio();
  var software = document.documentElement.dataset.rendering === 'software', sky = software ? STAR_SKY : 1;
  var key = w + 'x' + hgt + '@' + k + (software ? 's' : '');
  if (key === starsDrawnFor) return;
  starsDrawnFor = key;
  var rnd = mulberry32(7013), low = $('fxStarsLow');
  var lg = null;
  low.width = Math.round(w * k); low.height = software ? Math.round(hgt * k) : 1;
  if (software && (lg = low.getContext('2d'))) { lg.setTransform(k, 0, 0, k, 0, 0); lg.clearRect(0, 0, w, hgt); }
  [$('fxStars'), $('fxStars2')].forEach(function (c, layer) {
    c.width = Math.round(w * k); c.height = Math.round(hgt * sky * k);
    var g = c.getContext('2d');
    if (!g) return;
    g.setTransform(k, 0, 0, k, 0, 0);
    g.clearRect(0, 0, w, hgt);
    var n = Math.round(w * hgt / 9000);
    for (var i = 0; i < n; i++) {
      var x = rnd() * w, y = Math.pow(rnd(), 1.6) * hgt * 0.8, r = rnd() < 0.08 ? 1.3 : 0.7;
      var alpha = (0.3 + rnd() * 0.7) * (1 - y / hgt), to = y < hgt * sky ? g : lg;
      if (!to) continue;
      to.globalAlpha = to === g ? alpha : alpha * STAR_MEAN;
      to.fillStyle = layer ? '#f3e6c4' : '#dfe8ff';
      to.beginPath(); to.arc(x, y, r, 0, Math.PI * 2); to.fill();
    }
  });
}
var dustShown = -1;
function buildDust(n) {
  if (n === dustShown) return;
  dustShown = n;
  var box = clear($('fxDust')), rnd = mulberry32(4711);
  for (var i = 0; i < n; i++) {
    var d = h('i', {class: 'dust'}), size = 2 + rnd() * 2.5;
    d.style.left = (rnd() * 100).toFixed(2) + '%';
    d.style.width = d.style.height = size.toFixed(1) + 'px';
    d.style.animationDuration = (16 + rnd() * 18).toFixed(1) + 's';
    d.style.animationDelay = (-rnd() * 30).toFixed(1) + 's';
    d.style.setProperty('--dx', Math.round(rnd() * 120 - 60) + 'px');
    box.appendChild(d);
  }
}
function festiveReplacesFx() { return isObj(S.festive) && S.festive.replaceFx !== false; }
function renderFx() {
  var fx = isObj(S.fx) ? S.fx : {};
  var dust = fx.dust !== false ? clamp(Math.round(num(fx.dustCount, 16)), 0, 40) : 0;
  var on = fx.enabled === true && !festiveReplacesFx() && (fx.starfield !== false || fx.aurora !== false || dust > 0);
  show($('fxLayer'), on);
  if (!on) { clockAmbient(false); buildDust(0); return; }
  // Each part takes the layer's opacity into its own (--fx-opacity): an opacity on the layer
  // itself would paint every repaint inside it twice under software rendering.
  $('fxLayer').style.setProperty('--fx-opacity', String(clamp(num(fx.opacity, 70), 10, 100) / 100));
  show($('fxStars'), fx.starfield !== false);
  show($('fxStars2'), fx.starfield !== false);
  if (fx.starfield !== false) drawStars();
  show($('fxAurora1'), fx.aurora !== false);
  show($('fxAurora2'), fx.aurora !== false);
  buildDust(dust);
  clockAmbient(true);
}
/* Under software rendering every frame of a running CSS animation repaints its part of the window
   on the processor, and a repaint costs about 2 ms plus 25 ms for each million pixels it covers,
   whatever lies there. So the layer's animations do not run free there: a clock steps them, a few
   at a time. Each tick moves AMBIENT_MOTES dust motes (small repaints: more than ten changed
   rectangles in one repaint would make it one rectangle around them all, most of the window); every
   AMBIENT_SKY_EVERY-th tick moves the sky instead, both star layers and both auroras, which share
   the top of the window. Each animation advances by the time since its own last step (at most
   AMBIENT_MAX_STEP_MS), so everything keeps its speed, and all rest with Motion. Under hardware
   rendering (and in a plain browser) they run as CSS animations. */
var AMBIENT_TICK_MS = 500, AMBIENT_MOTES = 3, AMBIENT_SKY_EVERY = 6, AMBIENT_MAX_STEP_MS = 4000;
var ambientClock = null, ambientTick = 0, ambientMote = 0, ambientSteps = typeof WeakMap === 'function' ? new WeakMap() : null;
function stepGroup(list, now) {
  list.forEach(function (a) {
    var last = ambientSteps.get(a);
    ambientSteps.set(a, now);
    if (a.playState !== 'paused') a.pause();
    if (last === undefined) return;
    a.currentTime = (a.currentTime || 0) + Math.min(Math.max(now - last, 0), AMBIENT_MAX_STEP_MS);
  });
}
function stepAmbient(root) {
  var now = performance.now(), sky = [], motes = [];
  root.getAnimations({subtree: true}).forEach(function (a) {
    var el = a.effect && a.effect.target;
    (el && el.classList && el.classList.contains('dust') ? motes : sky).push(a);
  });
  // An animation seen for the first time is paused where it is and moves from its next step.
  sky.concat(motes).forEach(function (a) { if (!ambientSteps.has(a)) stepGroup([a], now); });
  if (ambientTick++ % AMBIENT_SKY_EVERY === 0 || !motes.length) { stepGroup(sky, now); return; }
  var group = [];
  for (var i = 0; i < Math.min(AMBIENT_MOTES, motes.length); i++) group.push(motes[(ambientMote + i) % motes.length]);
  ambientMote = (ambientMote + group.length) % motes.length;
  stepGroup(group, now);
}
/* After a rest every animation takes up where it stopped: the time at rest is not caught up. */
Motion.onChange(function (p) {
  if (p || !ambientClock || !ambientSteps) return;
  var now = performance.now();
  $('fxLayer').getAnimations({subtree: true}).forEach(function (a) { ambientSteps.set(a, now); });
});
function clockAmbient(on) {
  var root = $('fxLayer');
  var software = document.documentElement.dataset.rendering === 'software' && typeof root.getAnimations === 'function' && !!ambientSteps;
  if (!on || !software || Motion.reduced()) {
    if (ambientClock) { ambientClock.stop(); ambientClock = null; }
    return;
  }
  if (ambientClock) return;
  ambientTick = 0;
  stepAmbient(root);
  ambientClock = Motion.every(AMBIENT_TICK_MS, function () { stepAmbient(root); });
}
var festiveText = 'null';
function setFestive(cfg) {
  var text = JSON.stringify(cfg === undefined ? null : cfg);
  if (text === festiveText) return;
  festiveText = text;
  S.festive = isObj(cfg) && cfg.enabled !== false ? cfg : null;
  startFestive();
  renderFx();
}
function startFestive() {
  var eng = window.festiveEngine;
  if (eng && typeof eng.destroy === 'function') { try { eng.destroy(); } catch (e) { /* a broken engine must not stop the page */ } }
  if (S.festive && typeof window.festiveStart === 'function') {
    try { window.festiveStart($('festive'), S.festive, 'launcher'); } catch (e) { /* likewise */ }
    eng = window.festiveEngine;
    if (eng && Motion.paused() && typeof eng.pause === 'function') eng.pause(true);
  }
}
/* The seasonal layer rests with the page: hidden, minimised or long out of focus it draws nothing. */
Motion.onChange(function (p) {
  var eng = window.festiveEngine;
  if (eng && typeof eng.pause === 'function') { try { eng.pause(p); } catch (e) { /* a broken engine must not stop the page */ } }
});

/* ================= account panel ================= */
var ACCOUNT_PAGES = [['overview', 'nav_overview'], ['characters', 'nav_characters'], ['weekly', 'nav_weekly'],
  ['minigames', 'nav_minigames'], ['referral', 'nav_referral']];
function renderAccountPanel() {
  var cfg = S.accountConfig, u = S.user;
  var on = isObj(cfg) && cfg.enabled === true && isObj(u);
  show($('acctPanel'), on);
  toggleClass(document.querySelector('.row2'), 'acct-on', on);
  if (!on) return;
  $('acctPanelName').textContent = str(u.name);
  var body = clear($('acctPanelBody'));
  if (u.hasToken === false) {
    append(body, [h('p', {class: 'muted', text: t('relogin_hint')}),
      h('div', {}, h('button', {class: 'btn sm gold', type: 'button', text: t('signin'), on: {click: openLogin}}))]);
    return;
  }
  var a = S.account;
  if (!isObj(a)) { append(body, h('p', {class: 'muted', text: t('loading')})); return; }
  if (cfg.characters !== false && Array.isArray(a.characters)) {
    var chars = a.characters.filter(isObj).slice(0, 3);
    if (chars.length) {
      append(body, h('div', {class: 'chars', title: t('characters')}, chars.map(function (c) {
          return h('div', {class: 'char'}, [h('b', {text: str(c.name), title: str(c.name)}),
            typeof c.level === 'number' ? h('small', {text: 'Lv ' + Math.round(c.level)}) : null]);
        })));
    }
  }
  if (cfg.weekly !== false && isObj(a.weekly)) {
    var done = Math.max(0, num(a.weekly.done, 0)), total = Math.max(0, num(a.weekly.total, 0));
    var bar = h('i');
    bar.style.width = (total > 0 ? clamp(done * 100 / total, 0, 100) : 0) + '%';
    append(body, h('div', {}, [h('div', {class: 'ap-line'}, [h('span', {text: t('weekly_quests')}), h('b', {text: done + ' / ' + total})]),
      h('div', {class: 'meter'}, bar)]));
  }
  if (cfg.vote !== false && (isObj(a.vote) || typeof a.voteReady === 'boolean')) {
    var ready = isObj(a.vote) ? a.vote.ready === true : a.voteReady === true;
    var count = isObj(a.vote) && num(a.vote.total, 0) > 0 ? ' ' + Math.max(0, num(a.vote.done, 0)) + ' / ' + num(a.vote.total, 0) : '';
    append(body, h('div', {class: 'ap-line'}, [h('span', {text: t(ready ? 'vote_ready' : 'vote_done') + count}),
      ready ? h('button', {class: 'btn sm gold', type: 'button', text: t('nav_vote'), on: {click: function () { openSitePage('vote'); }}}) : null]));
  }
  append(body, h('div', {class: 'ap-links'}, ACCOUNT_PAGES.map(function (p) {
    return h('button', {class: 'link', type: 'button', text: t(p[1]), on: {click: function () { openSitePage(p[0], 'account'); }}});
  })));
}

/* ================= dialogs, menus and the site page pane ================= */
var openModals = [];
var paneSuppressCount = 0;
var paneOpen = false;
function paneSuppressed() { return paneSuppressCount > 0; }
/* Menus and dialogs that cover the pane count here; the host hides the pane while the count is above zero. */
function suppressPane(delta) {
  paneSuppressCount = Math.max(0, paneSuppressCount + delta);
  $('paneMsg').textContent = paneSuppressed() ? t('pane_hidden') : t('loading');
  Bridge.send('paneSuppress', {suppressed: paneSuppressed()});
}
function reportBusy() {
  Bridge.send('uiBusy', {busy: openModals.some(function (id) { return id !== 'usageModal' && id !== 'crashModal'; })});
}
function openModal(id) {
  var el = $(id);
  if (!el || openModals.indexOf(id) >= 0) return;
  openModals.push(id);
  el.style.zIndex = String(41 + openModals.length);
  el.classList.add('open');
  $('overlay').classList.add('on');
  reportBusy();
  suppressPane(1);
  // Menus give way to the dialog (after the count went up, so the pane never flickers back).
  closeLangMenu();
  closeSelectLists();
  setDrawer(false);
}
function closeModal(id) {
  var i = openModals.indexOf(id);
  if (i < 0) return;
  openModals.splice(i, 1);
  $(id).classList.remove('open');
  if (!openModals.length) $('overlay').classList.remove('on');
  reportBusy();
  suppressPane(-1);
}
function closeAllModals() { openModals.slice().forEach(closeModal); }
function closeTopModal() {
  var id = openModals[openModals.length - 1];
  if (id && $(id).querySelector('[data-close]')) closeModal(id);
}
function paneLabel(page) {
  var it = navItems().filter(function (n) { return (str(n.page) || n.key) === page; })[0];
  return it ? {key: it.key, label: navLabel(it)} : {key: pendingView || page, label: titleCase(page)};
}
function openEmbedded(p) {
  if (!isObj(p) || p.ext === true) return;
  var page = str(p.page) || S.openPageArg, info = paneLabel(page);
  S.openPageArg = page;
  S.view = info.key;
  pendingView = '';
  paneOpen = true;
  $('paneTitle').textContent = info.label;
  show($('home'), false);
  show($('paneBox'), true);
  renderNav();
  requestAnimationFrame(sendBounds);
}
function closeEmbedded() {
  paneOpen = false;
  S.openPageArg = '';
  if (S.view !== 'home' && !navItems().some(function (n) { return n.key === S.view && n.mode === 'native'; })) S.view = 'home';
  show($('paneBox'), false);
  show($('home'), true);
  renderNav();
}
function closePaneFromPage() {
  if (!paneOpen) return;
  closeEmbedded();
  Bridge.send('closePage');
}
/* The pane box in physical pixels. */
function sendBounds() {
  if (!paneOpen) return;
  var r = $('paneArea').getBoundingClientRect(), k = window.devicePixelRatio || 1;
  Bridge.send('embedBounds', {x: Math.round(r.left * k), y: Math.round(r.top * k), w: Math.round(r.width * k), h: Math.round(r.height * k)});
}

/* ================= toast ================= */
var toastTimer = 0;
function toast(msg, isError) {
  var text = typeof msg === 'string' ? msg : isObj(msg) ? str(msg.text || msg.message) : msg == null ? '' : String(msg);
  if (!text) return;
  var el = $('toast');
  el.textContent = text;
  toggleClass(el, 'err', !!isError);
  el.classList.add('on');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(function () { el.classList.remove('on'); }, isError ? 4200 : 2600);
}

/* ================= styled selects ================= */
ICONS.chevron = ['M6 9l6 6 6-6'];
function closeSelectLists(except) {
  document.querySelectorAll('.cselect .cs-list').forEach(function (l) { if (l !== except) l.remove(); });
}
function openSelectList(wrap) {
  var sel = wrap.querySelector('select'), old = wrap.querySelector('.cs-list');
  closeSelectLists();
  if (old) return;
  var list = h('div', {class: 'cs-list', role: 'listbox'});
  Array.prototype.forEach.call(sel.options, function (o) {
    append(list, h('button', {type: 'button', role: 'option', class: o.value === sel.value ? 'cur' : null, 'data-value': o.value, text: o.textContent,
      on: {click: function (e) {
        e.stopPropagation();
        closeSelectLists();
        if (sel.value !== o.value) { sel.value = o.value; sel.dispatchEvent(new Event('change')); }
        refreshCustomSelects();
      }}}));
  });
  wrap.appendChild(list);
  // A list that would run out of its dialog (or the window) opens upwards instead.
  var box = wrap.closest('.m-body'), limit = box ? box.getBoundingClientRect().bottom : window.innerHeight;
  if (list.getBoundingClientRect().bottom > limit) list.classList.add('up');
}
/* Re-draws the styled selects from their select elements (after the host or the page changed a value). */
function refreshCustomSelects() {
  document.querySelectorAll('.cselect').forEach(function (wrap) {
    var sel = wrap.querySelector('select'), btn = wrap.querySelector('.cs-btn');
    if (!btn) {
      btn = h('button', {class: 'cs-btn', type: 'button', 'aria-haspopup': 'listbox'});
      btn.addEventListener('click', function (e) { e.stopPropagation(); openSelectList(wrap); });
      wrap.appendChild(btn);
    }
    var o = sel.options[sel.selectedIndex];
    clear(btn);
    append(btn, [span('', o ? o.textContent : '—'), icon('chevron')]);
  });
}
window.refreshCustomSelects = refreshCustomSelects;

/* ================= settings, sign-in, consent and crash dialogs ================= */
function isOn(id) { return $(id).classList.contains('on'); }
function sendSettings() {
  Bridge.send('applySettings', {
    language: $('setLang').value || S.lang, downloadLimitMBps: Number($('setLimit').value) || 0,
    closeOnLaunch: isOn('tglClose'), startWithWindows: isOn('tglStartup'), notifyEvents: isOn('tglNotify'),
    sendCrashReports: isOn('tglCrash'), usageData: isOn('tglUsage')
  });
}
function openLogin() {
  resetLoginButton();
  $('loginErr').textContent = '';
  openModal('loginModal');
  setTimeout(function () { $('loginUser').focus(); }, 30);
}
function resetLoginButton() { $('loginBtn').disabled = false; $('loginBtn').textContent = t('signin'); }
function submitLogin() {
  var user = $('loginUser').value.trim(), pass = $('loginPass').value;
  if (!user || !pass) { $('loginErr').textContent = t('enter_creds'); return; }
  $('loginErr').textContent = '';
  $('loginBtn').disabled = true;
  $('loginBtn').textContent = t('signing_in');
  Bridge.send('login', {username: user, password: pass, remember: isOn('loginRemember')});
}
function answerUsage(allow) {
  toggleClass($('tglUsage'), 'on', allow);
  closeModal('usageModal');
  Bridge.send('usageConsent', {allow: allow});
}
function answerCrash(restart) {
  closeModal('crashModal');
  Bridge.send('crashResume', {restart: restart});
}

/* ================= the host API ================= */
var STATUS_TEXT = ['state', 'file', 'message', 'detail', 'errorKey', 'installPath', 'installError'];
var STATUS_NUM = ['progress', 'downloadedBytes', 'totalBytes', 'speedBps', 'etaSeconds', 'fileIndex', 'fileCount', 'clients', 'installNeedBytes'];
var PROGRESS_KEYS = ['progress', 'downloadedBytes', 'totalBytes', 'speedBps', 'etaSeconds', 'fileIndex', 'fileCount', 'file'];
function mergeKeys(o, textKeys, numKeys) {
  textKeys.forEach(function (k) { if (typeof o[k] === 'string') S[k] = o[k]; });
  numKeys.forEach(function (k) { if (typeof o[k] === 'number' && isFinite(o[k])) S[k] = o[k]; });
}
/* The game settings and hero dialogs hook in here: they re-check themselves on status, client and language changes. */
var PageHooks = {status: [], clients: [], language: []};
function runHooks(name) { PageHooks[name].forEach(function (fn) { try { fn(); } catch (e) { /* one dialog must not break the rest */ } }); }
function renderAll() {
  renderPill(); renderNav(); renderAccount(); renderDiscord(); renderDock(); renderSeason(); renderNotes(); renderNews();
  renderFeatures(); renderStats(); renderTips(); renderAccountPanel(); renderVersions(); renderDrawer();
  if (paneOpen) $('paneTitle').textContent = paneLabel(S.openPageArg).label;
  $('paneMsg').textContent = paneSuppressed() ? t('pane_hidden') : t('loading');
  runHooks('language');
}

var LauncherUI = {
  setStatus: function (o) {
    if (!isObj(o)) return;
    var hasState = typeof o.state === 'string';
    if (hasState && o.state !== 'running') { S.update = null; }
    if ((typeof o.clients === 'number' && o.clients !== S.clients) || (hasState && o.state !== 'running')) clearLaunching();
    if (Object.prototype.hasOwnProperty.call(o, 'installFreeBytes')) {
      S.installFreeBytes = typeof o.installFreeBytes === 'number' && isFinite(o.installFreeBytes) ? o.installFreeBytes : null;
    }
    mergeKeys(o, STATUS_TEXT, STATUS_NUM);
    if (hasState && o.state !== 'running') setDrawer(false);
    renderDock();
    renderPill();
    runHooks('status');
  },
  setClients: function (list) {
    S.clientList = Array.isArray(list) ? list.filter(isObj) : [];
    S.clients = S.clientList.length;
    if (S.armClose && !S.clientList.some(function (c) { return num(c.pid, 0) === S.armClose.pid; })) S.armClose = null;
    if (S.state === 'running') renderDock();
    runHooks('clients');
  },
  updateReady: function (o) {
    S.update = isObj(o) ? o : null;
    if (S.state === 'running') renderDock();
  },
  setProgress: function (o) {
    if (!isObj(o)) return;
    mergeKeys(o, ['file'], PROGRESS_KEYS.filter(function (k) { return k !== 'file'; }));
    if (S.state === 'downloading' || S.state === 'paused' || S.state === 'verifying') renderDock();
  },
  setUser: function (u) {
    S.user = isObj(u) ? u : null;
    if (!S.user) S.account = null;
    renderAccount();
    renderAccountPanel();
    if (S.state === 'running') renderDock();
    $('loginPass').value = '';
    resetLoginButton();
    closeModal('loginModal');
  },
  loginFailed: function (msg) {
    $('loginErr').textContent = str(msg) || t('signin_failed');
    resetLoginButton();
  },
  setServer: function (sv) {
    if (!isObj(sv)) return;
    if (typeof sv.online === 'boolean') S.server.online = sv.online;
    if ('players' in sv) S.server.players = typeof sv.players === 'number' && isFinite(sv.players) ? sv.players : null;
    if ('maintenanceUntil' in sv) S.server.maintenanceUntil = typeof sv.maintenanceUntil === 'string' ? sv.maintenanceUntil : null;
    renderPill();
    updateMaintCountdown();
  },
  setSeason: function (s) { S.season = isObj(s) ? s : null; renderSeason(); },
  setNews: function (a) { S.news = Array.isArray(a) ? a : []; renderNews(); },
  setChangelog: function (a) { S.changelog = Array.isArray(a) ? a : []; renderNotes(); },
  setFeatures: function (a) { S.features = Array.isArray(a) ? a : []; renderFeatures(); },
  setStats: function (a) { S.stats = Array.isArray(a) ? a : []; renderStats(); },
  setTips: function (o) {
    if (!isObj(o)) return;
    S.tips = {enabled: o.enabled === true, rotateSeconds: num(o.rotateSeconds, 25), notify: o.notify === true,
      items: Array.isArray(o.items) ? o.items : []};
    renderTips();
  },
  setFx: function (o) {
    if (!isObj(o)) return;
    S.fx = {enabled: o.enabled === true, starfield: o.starfield !== false, aurora: o.aurora !== false, dust: o.dust !== false,
      dustCount: num(o.dustCount, 16), opacity: num(o.opacity, 70)};
    renderFx();
  },
  setFestive: function (o) { setFestive(o); },
  setNav: function (list) {
    // An empty list (or one without a usable item) keeps the sidebar as it is.
    if (!Array.isArray(list) || !list.some(function (it) { return isObj(it) && typeof it.key === 'string' && it.key !== ''; })) return;
    S.nav = list.filter(isObj);
    renderNav();
  },
  setDiscord: function (o) { S.discord = isObj(o) ? o : null; renderDiscord(); },
  setBackground: function (u) { setBackground(u); },
  setAccountConfig: function (o) {
    if (!isObj(o)) return;
    S.accountConfig = {enabled: o.enabled === true, characters: o.characters !== false, weekly: o.weekly !== false, vote: o.vote !== false};
    renderAccountPanel();
  },
  setAccountPanel: function (a) { S.account = isObj(a) ? a : null; renderAccountPanel(); },
  setVersions: function (o) {
    if (isObj(o)) {
      if (typeof o.client === 'string') S.clientVersion = o.client;
      if (typeof o.launcher === 'string') S.launcherVersion = o.launcher;
    }
    versionsSeen = true;
    renderVersions();
    renderNotes();
    if (S.state === 'ready') renderDock();
  },
  setLinks: function (l) {
    if (!isObj(l)) return;
    Object.keys(l).forEach(function (k) { var u = webUrl(l[k]); if (u) S.links[k] = u; });
  },
  setGamePath: function (p) { var s = str(p); $('gamePath').textContent = s || '—'; $('gamePath').title = s; },
  setEmbedding: function (ok) { S.embeddingAvailable = ok === true; renderNav(); },
  openEmbedded: function (p) { openEmbedded(p); },
  closeEmbedded: function () { closeEmbedded(); },
  setLanguage: function (code) { switchLanguage(code); },
  updateAvailable: function (o) { if (isObj(o) && o.launcher === false) return; show($('updBar'), true); },
  toast: function (msg) { toast(msg, false); },
  cacheCleared: function (n) { var texts = own(CACHE_TOASTS, S.lang) || CACHE_TOASTS.en; toast(texts[num(n, 0) > 0 ? 0 : 1], false); },
  setGameConfig: function (o) { GameSettings.setConfig(o); },
  gameConfigResult: function (r) { GameSettings.result(r); },
  askUsage: function () { openModal('usageModal'); },
  askCrashResume: function () { openModal('crashModal'); },
  heroResult: function (r) { HeroDialog.result(r); },
  heroForgot: function () { HeroDialog.forgot(); },
  setHero: function (o) { HeroDialog.setHero(o); }
};
window.LauncherUI = LauncherUI;

/* ================= boot ================= */
function wire() {
  document.addEventListener('click', function (e) {
    // The path as it was when the click began: handlers may have re-drawn the clicked element.
    var path = e.composedPath();
    var inside = function (el) { return path.indexOf(el) >= 0; };
    var el = e.target.closest ? e.target.closest('[data-link],[data-url],[data-close]') : null;
    if (el && el.hasAttribute('data-link')) openLink(el.getAttribute('data-link'));
    else if (el && el.hasAttribute('data-url')) openUrl(el.getAttribute('data-url'));
    else if (el && el.hasAttribute('data-close')) { var m = el.closest('.modal'); if (m) closeModal(m.id); }
    if (S.drawer && !inside($('drawer'))) setDrawer(false);
    if (langMenuOpen && !inside($('langMenu')) && !inside($('langBtn'))) closeLangMenu();
    if (!path.some(function (n) { return n.classList && n.classList.contains('cselect'); })) closeSelectLists();
  });
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape') return;
    if (document.querySelector('.cs-list')) closeSelectLists();
    else if (langMenuOpen) closeLangMenu();
    else if (S.drawer) setDrawer(false);
    else closeTopModal();
  });
  $('overlay').addEventListener('click', closeTopModal);
  $('langBtn').addEventListener('click', function (e) { e.stopPropagation(); openLangMenu(); });
  $('settingsBtn').addEventListener('click', function () { openModal('settingsModal'); });
  $('minBtn').addEventListener('click', function () { Bridge.send('minimize'); });
  $('closeBtn').addEventListener('click', function () { Bridge.send('close'); });
  $('updNow').addEventListener('click', function () { show($('updBar'), false); Bridge.send('applyUpdate'); });
  $('playBtn').addEventListener('click', onPlayClick);
  holdable($('playBtn'), 1100, function () { return playMode === 'hold'; }, function () { Bridge.send('updateCloseAll'); });
  holdable($('closeAllBtn'), 1100, function () { return S.drawer; }, function () { setDrawer(false); Bridge.send('closeAllClients'); });
  $('seasonDetails').addEventListener('click', function () {
    var u = isObj(S.season) ? webUrl(S.season.detailsUrl) : '';
    if (u) openUrl(u); else openLink('events');
  });
  $('paneBack').addEventListener('click', function () { S.view = 'home'; closePaneFromPage(); });
  // settings dialog
  $('setLang').addEventListener('change', function () { switchLanguage($('setLang').value); sendSettings(); });
  $('setLimit').addEventListener('change', function () { refreshCustomSelects(); sendSettings(); });
  ['tglClose', 'tglStartup', 'tglNotify', 'tglCrash', 'tglUsage'].forEach(function (id) {
    $(id).addEventListener('click', function () { $(id).classList.toggle('on'); sendSettings(); });
  });
  $('browseGame').addEventListener('click', function () { Bridge.send('chooseGamePath'); });
  $('repairBtn').addEventListener('click', repair);
  $('clearCacheBtn').addEventListener('click', function () { Bridge.send('clearCache'); });
  $('checkUpdBtn').addEventListener('click', function () { Bridge.send('checkLauncherUpdate'); });
  // sign-in
  $('loginBtn').addEventListener('click', submitLogin);
  $('loginRememberRow').addEventListener('click', function () { $('loginRemember').classList.toggle('on'); });
  ['loginUser', 'loginPass'].forEach(function (id) {
    $(id).addEventListener('keydown', function (e) { if (e.key === 'Enter') submitLogin(); });
  });
  // consent and crash questions
  $('usageAllow').addEventListener('click', function () { answerUsage(true); });
  $('usageDeny').addEventListener('click', function () { answerUsage(false); });
  $('crashYes').addEventListener('click', function () { answerCrash(true); });
  $('crashNo').addEventListener('click', function () { answerCrash(false); });
  // the pane follows the window; stars are redrawn for the new size
  var resizeFrame = 0;
  window.addEventListener('resize', function () {
    cancelAnimationFrame(resizeFrame);
    resizeFrame = requestAnimationFrame(function () { sendBounds(); if (!$('fxLayer').classList.contains('hidden')) drawStars(); });
  });
  if (window.matchMedia) {
    var mq = window.matchMedia('(prefers-reduced-motion: reduce)');
    if (mq.addEventListener) mq.addEventListener('change', startFestive);
  }
  Motion.every(1000, updateMaintCountdown, true);
  Motion.every(30000, function () { if (S.drawer) renderDrawer(); }, true);
}
function boot() {
  fillIcons(document);
  LANGS.forEach(function (l) { append($('setLang'), h('option', {value: l[0], text: l[1]})); });
  wire();
  GameSettings.init();
  HeroDialog.init();
  renderAccount(); renderPill(); renderDock(); renderNotes(); renderNews(); renderSeason(); renderNav();
  switchLanguage('en');
  refreshCustomSelects();
  $('launcherVer').textContent = 'LAUNCHER';
  if (Bridge.hosted) Bridge.send('uiReady');
  else MockHost.start();
}
boot();
