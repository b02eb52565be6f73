// Stands in for the host when the page is opened in a plain browser: demo feeds, a demo update
// run, and answers to the page's commands. Loaded before launcher.js, whose boot starts it when
// there is no host channel.
'use strict';
var MockHost = {
  timers: [], clients: [], nextPid: 4120, patch: null, paused: false, installed: '1.41',
  later: function (ms, fn) { this.timers.push(setTimeout(fn, ms)); },
  stop: function () { this.timers.forEach(function (id) { clearTimeout(id); clearInterval(id); }); this.timers = []; },
  start: function () {
    var L = LauncherUI, q = new URLSearchParams(location.search), self = this;
    L.setEmbedding(false);
    L.setVersions({client: this.installed, launcher: '2.7.9'});
    L.setGamePath('/home/player/Games/Varnok');
    L.setUser(null);
    if (q.get('lang')) L.setLanguage(q.get('lang'));
    L.setStatus({state: 'checking'});
    this.feeds();
    L.heroResult(this.heroReply('state', 0, {on: true, days: 14, guestHours: 48, guests: true}));
    if (q.get('hero') === '1') HeroDialog.open();
    this.later(1200, function () { self.runPatch(false); });
  },
  feeds: function () {
    var L = LauncherUI, now = Date.now();
    L.setServer({online: true, players: 1843});
    L.setStats([{label: 'Heroes created', value: 184230, icon: 'shield'}, {label: 'Quests completed', value: 12874411, icon: 'trophy'},
      {label: 'Guilds', value: 3120, icon: 'star'}, {label: 'Events this year', value: 14, icon: 'calendar'}]);
    L.setNews([
      {tag: 'NEWS', title: 'The Frostpeak Pass is open again', image: 'assets/news-1.png', url: SITE + '/news/frostpeak-pass'},
      {tag: 'EVENT', title: 'Rune stones wake under the winter aurora', image: 'assets/news-2.png', url: SITE + '/news/rune-stones'},
      {tag: 'GUILDS', title: 'Keep sieges: the northern march is contested', image: 'assets/news-3.png', url: SITE + '/news/keep-sieges'}]);
    L.setChangelog([
      {version: '1.41', date: 'November 2026', text: 'Fixes:\n- Mounts no longer sink into the bridge at Kaldor Ford.\n- The auction house sorts by price again.'},
      {version: '1.42', date: 'December 2026', text: 'Frostpeak Pass:\n- The pass road is cleared and the toll keep has new merchants.\n- Snow wolves now hunt in packs above the tree line.\nBalance:\n* Runeblades gain 5 % critical damage.\n* Shield Wall lasts 2 seconds longer.\nThe launcher now resumes interrupted downloads where they stopped.'}]);
    L.setSeason({kicker: 'WINTER SEASON', title: 'The Long Night of Varnok',
      description: 'When the aurora burns over the northern peaks, the rune gates wake. Hold the keep through the longest night and claim the Frostbound relics.',
      startsAt: new Date(now + ((3 * 24 + 7) * 60 + 42) * 60000).toISOString(), detailsUrl: SITE + '/events/long-night', background: null});
    L.setFeatures([
      {tag: 'NEW', title: 'Rune forging', text: 'Bind up to three runes to your weapon and reforge them at any smith.', icon: 'sparkles', url: SITE + '/news/rune-forging', isNew: true},
      {tag: 'PVP', title: 'Keep sieges', text: 'Every Saturday evening the guilds fight for the keeps of the northern march.', icon: 'shield', url: SITE + '/events', isNew: false},
      {tag: 'REWARDS', title: 'Daily gifts', text: 'Log in every day to fill your gift chest; the seventh day brings a rare mount.', icon: 'gift', isNew: false},
      {tag: 'EVENTS', title: 'Winter market', text: 'Trade frost crystals for festive gear in the capital square.', icon: 'coins', isNew: false}]);
    L.setTips({enabled: true, rotateSeconds: 12, items: [{text: 'Hold Shift while you loot to move everything into your bag at once.'},
      {text: 'Runes of the same colour in one weapon strengthen each other.'},
      {text: 'Vote for Varnok every day to earn Korrim coins.', url: SITE + '/user/vote-for-prize'}]});
    L.setFx({enabled: true, starfield: true, aurora: true, dust: true, dustCount: 16, opacity: 70});
    L.setFestive({enabled: false});
    L.setNav([{key: 'home', mode: 'native', enabled: true}, {key: 'news', mode: 'external', url: SITE + '/news', enabled: true},
      {key: 'changelog', mode: 'external', url: SITE + '/news', enabled: true}, {key: 'events', mode: 'external', url: SITE + '/events', enabled: true},
      {key: 'shop', mode: 'external', url: SITE + '/user/korrim-shop', enabled: true}, {key: 'vote', mode: 'external', url: SITE + '/user/vote-for-prize', enabled: true},
      {key: 'support', mode: 'external', url: COMMUNITY, enabled: true}]);
    L.setAccountConfig({enabled: true, characters: true, weekly: true, vote: true});
    L.setDiscord({membersOnline: 612});
  },
  /* A demo update: a short check, a download of 48 files, a verification, then ready. */
  runPatch: function (repairOnly) {
    var L = LauncherUI, self = this, total = 1.24e9, count = 48, done = 0, verified = 0, speed = 0;
    var files = ['data/world/frostpeak.pak', 'data/sound/winter_theme.ogg', 'data/chars/runeblade.mdl', 'bin/Varnok.exe', 'data/ui/market.pak'];
    clearInterval(this.patch);
    this.paused = false;
    L.setStatus({state: 'checking'});
    var status = function (state) {
      L.setStatus({state: state, progress: state === 'ready' ? 100 : done * 100 / total, downloadedBytes: done, totalBytes: total,
        file: files[Math.floor(done / total * count) % files.length], fileIndex: Math.min(count, Math.floor(done / total * count) + 1),
        fileCount: count, message: '', detail: ''});
    };
    var verify = function () {
      L.setStatus({state: 'verifying', progress: 0, downloadedBytes: 0, totalBytes: 0, file: files[0], fileIndex: 1, fileCount: count, message: '', detail: ''});
      self.patch = setInterval(function () {
        verified = Math.min(count, verified + 2);
        L.setProgress({progress: verified * 100 / count, file: files[verified % files.length], fileIndex: verified, fileCount: count});
        if (verified >= count) {
          clearInterval(self.patch);
          self.installed = '1.42';
          done = total;
          status('ready');
          L.setVersions({client: self.installed, launcher: '2.7.9'});
        }
      }, 120);
      self.timers.push(self.patch);
    };
    this.later(900, function () {
      if (repairOnly) { verify(); return; }
      status('downloading');
      self.patch = setInterval(function () {
        if (self.paused) return;
        var instant = 45e6 + Math.random() * 25e6;
        speed = speed ? 0.3 * instant + 0.7 * speed : instant;
        done = Math.min(total, done + instant / 4);
        var p = {progress: done * 100 / total, file: files[Math.floor(done / total * count) % files.length],
          fileIndex: Math.min(count, Math.floor(done / total * count) + 1), fileCount: count, downloadedBytes: done, totalBytes: total, speedBps: speed};
        if (speed > 1024) p.etaSeconds = (total - done) / speed;
        L.setProgress(p);
        if (done >= total) { clearInterval(self.patch); verify(); }
      }, 250);
      self.timers.push(self.patch);
      self.status = status;
    });
  },
  publishClients: function () {
    var L = LauncherUI;
    if (this.clients.length) {
      L.setStatus({state: 'running', clients: this.clients.length, message: ''});
      L.setClients(this.clients.slice());
    } else {
      L.setStatus({state: 'ready', progress: 100, message: '', detail: ''});
      L.setClients([]);
    }
    L.updateReady(null);
  },
  /* The game's settings file: one that exists, on a display with three resolutions. */
  config: {WIDTH: 1600, HEIGHT: 900, BPP: 32, FREQUENCY: 60, SOFTWARE_CURSOR: 0, MUSIC_VOLUME: 0.8, VOICE_VOLUME: 4, GAMMA: 3,
    FOG_MODE_ON: 1, WINDOWED: 1, EFFECT_LEVEL: 0, DROP_ITEM_LEVEL: 1, PET_STATUS: 0, NPC_NAME_STATUS: 0, USE_DEFAULT_IME: 0,
    SHADOW_TARGET_LEVEL: 3, SHADOW_QUALITY_LEVEL: 2},
  gameConfig: function () {
    return {ok: true, exists: true, values: Object.assign({}, this.config), running: this.clients.length, classic: true,
      modes: [{w: 2560, h: 1440, hz: [144, 60]}, {w: 1920, h: 1080, hz: [144, 120, 60]}, {w: 1280, h: 720, hz: [60]}],
      desktop: {w: 1920, h: 1080, hz: 144}, path: '/home/player/Games/Varnok/UserData/kaldor.cfg'};
  },
  saveGameConfig: function (values) {
    var L = LauncherUI;
    if (this.clients.length) { L.gameConfigResult({op: 'save', ok: false, error: 'running'}); return; }
    var bad = Object.keys(isObj(values) ? values : {}).filter(function (k) { return typeof values[k] !== 'number' || !(k in MockHost.config); })[0];
    if (bad) { L.gameConfigResult({op: 'save', ok: false, error: 'invalid', detail: 'unknown key ' + bad}); return; }
    Object.assign(this.config, values);
    L.gameConfigResult({op: 'save', ok: true});
    L.setGameConfig(this.gameConfig());
  },
  /* The game's hero service: a few names taken, held or refused, a guest hold for 48 hours. */
  heroHold: null,
  heroReply: function (op, seq, extra) {
    var r = Object.assign({op: op, seq: seq, offer: true, signedIn: !!(S.user && S.user.hasToken), ok: true}, extra);
    if (r.ok && this.heroHold) r.hold = Object.assign({}, this.heroHold);
    return r;
  },
  hero: function (p) {
    var L = LauncherUI, seq = num(p.seq, 0), name = str(p.name), verdict;
    var known = {eldrik: 'taken', mirela: 'held', admin: 'banned', varnok: 'banned'};
    verdict = !/^[A-Za-z0-9]{2,12}$/.test(name) ? 'bad' : own(known, name.toLowerCase()) || 'free';
    switch (p.op) {
      case 'quiz': L.heroResult(this.heroReply('quiz', seq, {suggest: (p.power === 'magic' ? 2 : 0) + (p.role === 'support' || (p.power !== 'magic' && p.range === 'far') ? 1 : 0)})); break;
      case 'check': L.heroResult(this.heroReply('check', seq, {name: verdict})); break;
      case 'reserve':
        if (verdict !== 'free') { L.heroResult(this.heroReply('reserve', seq, {ok: false, code: verdict})); break; }
        this.heroHold = {name: name, job: num(p.job, 0), gender: num(p.gender, 0), expires: Math.floor(Date.now() / 1000) + 48 * 3600,
          bound: !!(S.user && S.user.hasToken)};
        L.heroResult(this.heroReply('reserve', seq, {}));
        break;
      case 'release': this.heroHold = null; L.heroResult(this.heroReply('release', seq, {})); break;
      default: L.heroResult(this.heroReply(str(p.op), seq, {on: true, days: 14, guestHours: 48, guests: true})); break;
    }
  },
  handle: function (cmd, p) {
    var L = LauncherUI, self = this;
    switch (cmd) {
      case 'play': case 'crashResume':
        if (cmd === 'crashResume' && !p.restart) break;
        if (S.state !== 'ready' && S.state !== 'running') break;
        this.later(900, function () { self.clients.push({pid: self.nextPid++, since: Date.now(), hung: false, outdated: false}); self.publishClients(); });
        break;
      case 'closeClient': this.clients = this.clients.filter(function (c) { return c.pid !== p.pid; }); this.publishClients(); break;
      case 'closeAllClients': this.clients = []; this.publishClients(); break;
      case 'updateCloseAll': this.clients = []; this.publishClients(); this.runPatch(false); break;
      case 'focusClient': L.toast('Client ' + p.pid + ' is in front now.'); break;
      case 'pause': if (this.status && S.state === 'downloading') { this.paused = true; this.status('paused'); } break;
      case 'resume': if (this.status && S.state === 'paused') { this.paused = false; this.status('downloading'); } break;
      case 'retry': case 'applyUpdate': case 'checkLauncherUpdate':
        if (cmd === 'checkLauncherUpdate') $('setVer').textContent = 'Checking for launcher updates…';
        if (S.state !== 'downloading' && S.state !== 'verifying' && S.state !== 'running') this.runPatch(false);
        break;
      case 'repair': if (S.state === 'ready' || S.state === 'error') this.runPatch(true); break;
      case 'clearCache': this.later(300, function () { L.cacheCleared(S.state === 'ready' ? 0 : 3); }); break;
      case 'login':
        this.later(700, function () {
          if (p.password === 'wrong') { L.loginFailed('Wrong username or password.'); return; }
          L.setUser({name: p.username, coins: 1250, hasToken: true});
          L.setAccountPanel({coins: 1250, characters: [{name: 'Eldrik', level: 87}, {name: 'Mirela', level: 64}, {name: 'Tovak', level: 31}],
            weekly: {done: 4, total: 7}, vote: {ready: true, done: 2, total: 3}});
          if (self.heroHold) { self.heroHold.bound = true; L.heroResult(self.heroReply('bind', 0, {})); }
        });
        break;
      case 'logout': L.setAccountPanel(null); this.heroHold = null; L.heroForgot(); break;
      case 'chooseGamePath': L.setGamePath('/home/player/Games/Varnok'); break;
      case 'chooseInstallPath': L.setStatus({state: 'install', installPath: '/home/player/Games/Varnok', installError: ''}); break;
      case 'installConfirm': L.toast('The demo does not install anything.'); break;
      case 'gameConfigLoad': this.later(300, function () { L.setGameConfig(self.gameConfig()); }); break;
      case 'gameConfigSave': this.later(300, function () { self.saveGameConfig(p.values); }); break;
      case 'gameConfigClassic': L.gameConfigResult({op: 'classic', ok: false}); break;
      case 'hero': this.later(350, function () { self.hero(p); }); break;
      case 'openExternal': L.toast('Opens in your browser: ' + p.url); break;
      case 'openPage': case 'openPageExternal': L.toast('The site page "' + p.page + '" opens in the launcher host.'); break;
      case 'minimize': case 'close': L.toast('The window buttons work in the launcher.'); break;
      default: break;
    }
  }
};

