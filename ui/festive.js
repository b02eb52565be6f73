// Seasonal effects of the launcher page: weather riding a simulated wind, garlands along the title
// bar, snow and leaves settling on the dock, props, panel accents, flyers and cobwebs. Plain
// canvases, no library. The page calls festiveStart(host, config, "launcher") whenever the festive
// configuration changes; the running engine sits in festiveEngine and offers destroy() and
// pause(on). Every member of the configuration is read defensively: the feed may carry anything.
(function () {
  'use strict';

  /* ================= small helpers ================= */
  var TAU = Math.PI * 2;
  function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }
  function num(v, d) { return typeof v === 'number' && isFinite(v) ? v : d; }
  function obj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
  function word(v, list, d) { return typeof v === 'string' && list.indexOf(v) >= 0 ? v : d; }
  function lerp(a, b, t) { return a + (b - a) * t; }
  function smoothstep(x) { x = clamp(x, 0, 1); return x * x * (3 - 2 * x); }
  var rand = Math.random;
  function rr(a, b) { return a + (b - a) * rand(); }
  function jitter() { return 1 + (rand() * 2 - 1) * 0.15; }
  function gauss() {
    var u = 1 - rand(), v = rand();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(TAU * v);
  }
  function mulberry32(a) {
    return function () {
      a |= 0; a = a + 0x6D2B79F5 | 0;
      var r = Math.imul(a ^ a >>> 15, 1 | a);
      r = r + Math.imul(r ^ r >>> 7, 61 | r) ^ r;
      return ((r ^ r >>> 14) >>> 0) / 4294967296;
    };
  }
  // The three fixed seeds: the noise field, the sprite shapes and the garland layout look the
  // same on every start.
  var SEED_NOISE = 20261031, SEED_SPRITES = 97, SEED_GARLAND = 4242;

  /* ================= 3-D simplex noise (the reference algorithm) ================= */
  var GRAD3 = [1, 1, 0, -1, 1, 0, 1, -1, 0, -1, -1, 0, 1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, -1, 0, 1, 1, 0, -1, 1, 0, 1, -1, 0, -1, -1];
  function makeNoise(rnd) {
    var p = new Uint8Array(256), perm = new Uint8Array(512), mod12 = new Uint8Array(512), i;
    for (i = 0; i < 256; i++) p[i] = i;
    for (i = 255; i > 0; i--) { var j = Math.floor(rnd() * (i + 1)), t = p[i]; p[i] = p[j]; p[j] = t; }
    for (i = 0; i < 512; i++) { perm[i] = p[i & 255]; mod12[i] = perm[i] % 12; }
    var F3 = 1 / 3, G3 = 1 / 6;
    function corner(g, x, y, z) {
      var t = 0.6 - x * x - y * y - z * z;
      if (t < 0) return 0;
      t *= t;
      g *= 3;
      return t * t * (GRAD3[g] * x + GRAD3[g + 1] * y + GRAD3[g + 2] * z);
    }
    // About -1…1: the sum of the four corners scaled by 32.
    return function (xin, yin, zin) {
      var s = (xin + yin + zin) * F3;
      var i = Math.floor(xin + s), j = Math.floor(yin + s), k = Math.floor(zin + s);
      var t = (i + j + k) * G3;
      var x0 = xin - (i - t), y0 = yin - (j - t), z0 = zin - (k - t);
      var i1, j1, k1, i2, j2, k2;
      if (x0 >= y0) {
        if (y0 >= z0) { i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 1; k2 = 0; }
        else if (x0 >= z0) { i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 0; k2 = 1; }
        else { i1 = 0; j1 = 0; k1 = 1; i2 = 1; j2 = 0; k2 = 1; }
      } else {
        if (y0 < z0) { i1 = 0; j1 = 0; k1 = 1; i2 = 0; j2 = 1; k2 = 1; }
        else if (x0 < z0) { i1 = 0; j1 = 1; k1 = 0; i2 = 0; j2 = 1; k2 = 1; }
        else { i1 = 0; j1 = 1; k1 = 0; i2 = 1; j2 = 1; k2 = 0; }
      }
      var ii = i & 255, jj = j & 255, kk = k & 255;
      return 32 * (corner(mod12[ii + perm[jj + perm[kk]]], x0, y0, z0) +
        corner(mod12[ii + i1 + perm[jj + j1 + perm[kk + k1]]], x0 - i1 + G3, y0 - j1 + G3, z0 - k1 + G3) +
        corner(mod12[ii + i2 + perm[jj + j2 + perm[kk + k2]]], x0 - i2 + 2 * G3, y0 - j2 + 2 * G3, z0 - k2 + 2 * G3) +
        corner(mod12[ii + 1 + perm[jj + 1 + perm[kk + 1]]], x0 - 1 + 3 * G3, y0 - 1 + 3 * G3, z0 - 1 + 3 * G3));
    };
  }
  var noise = makeNoise(mulberry32(SEED_NOISE));

  /* ================= profiles ================= */
  var PROFILES = {
    launcher: {
      backCap: 1.5, frontCap: 2, backZ: 0, frontZ: 12, webZ: 17,
      top: '#topbar', footer: '#dock', panel: '#notes', panelHead: '#notes .card-head',
      panelTitle: '#notes .card-head b', panelActions: '#clientVer', panel2: '#features',
      side: '#sidebar', play: '#playBtn',
      // The page's text and controls, and the site pane: no prop is drawn over them.
      clear: '#nav .nav-item > *, #sidebar .discord > *, #acctCard > *, #launcherVer, #season .s-body > *, #season .count > div, ' +
        '.card-head > *, #notesBody, #notes .card-foot > *, #news > *, #acctPanelBody > *, #featureList > *, #stats > *, #tips > *, ' +
        '#paneBox, #playBtn > span, #playBtn > small',
      propScale: 0.75, ghostClearance: 8, fps: 30
    }
  };

  /* ================= the configuration, read member by member ================= */
  var WEATHER = ['none', 'leaves', 'snow', 'petals', 'confetti', 'hearts', 'embers', 'fireflies'];
  var NAV = ['none', 'leafgarland', 'spooky', 'icicles', 'lights', 'tinsel', 'redlanterns', 'hearts', 'bunting', 'festoon'];
  var FOOTER = ['none', 'pumpkins', 'snow', 'gifts', 'eggs'];
  var PANELS = ['none', 'spooky', 'snow', 'lantern'];
  var FLYERS = ['none', 'spooky', 'ghosts', 'bats', 'sleigh', 'fireworks', 'butterflies', 'shootingstars'];
  function readConfig(c) {
    var w = obj(c.weather), wind = obj(c.wind), fl = obj(c.flyers);
    return {
      event: String(c.event),
      year: Math.round(num(c.year, 2027)),
      weather: {
        type: word(w.type, WEATHER, 'none'),
        dir: w.direction === 'up' ? -1 : 1,
        density: clamp(num(w.density, 100) / 100, 0, 3),
        size: clamp(num(w.size, 100) / 100, 0.3, 3),
        speed: clamp(num(w.speed, 100) / 100, 0.2, 3)
      },
      wind: {
        k: clamp(num(wind.strength, 100) / 100, 0, 3),
        gk: clamp(num(wind.gusts, 100) / 100, 0, 3),
        swirls: wind.swirls !== false,
        streaks: wind.streaks === true,
        cursor: wind.cursor !== false
      },
      nav: word(c.nav, NAV, 'none'),
      footer: word(c.footer, FOOTER, 'none'),
      panels: word(c.panels, PANELS, 'none'),
      flyers: word(fl.type, FLYERS, 'none'),
      rate: clamp(num(fl.rate, 100) / 100, 0.1, 3),
      collect: c.collect !== false,
      cobwebs: c.cobwebs === true
    };
  }

  /* ================= palettes, one per event ================= */
  var PALETTES = {
    autumn: {leaves: ['#c8501e', '#e07b26', '#d9a232', '#a63c1c', '#8c5a22'], petals: ['#f0c27a', '#e89a5c'],
      confetti: ['#e07b26', '#d9a232', '#a63c1c'], hearts: ['#d0562c'], embers: '#ff8a3a', fireworks: ['#ffb347', '#ff7a3a'],
      bunting: ['#c8501e', '#d9a232', '#7a4a1e'], lights: ['#ffb347', '#ff8a3a', '#ffd36e']},
    halloween: {leaves: ['#d2661e', '#a8431a', '#6e2b14', '#c7902b'], petals: ['#b07ad8', '#8a5cc8'],
      confetti: ['#ff7a1a', '#7a3ad0', '#2b2b2b'], hearts: ['#ff7a1a'], embers: '#ff7a1a', fireworks: ['#ff7a1a', '#a46cff', '#7dff6a'],
      bunting: ['#ff7a1a', '#2a2233', '#7a3ad0'], lights: ['#ff7a1a', '#a46cff', '#7dff6a']},
    winter: {leaves: ['#9fb8c8', '#c8d8e4'], petals: ['#dfeeff', '#bcd6f0'], confetti: ['#bcd6f0', '#ffffff', '#86b6ee'],
      hearts: ['#bcd6f0'], embers: '#9fd0ff', fireworks: ['#bfe3ff', '#ffffff', '#86b6ee'],
      bunting: ['#86b6ee', '#e4f0ff', '#3c6a9c'], lights: ['#bfe3ff', '#ffffff', '#86e0ff']},
    christmas: {leaves: ['#2f7a3a', '#b3202a', '#d8b04a'], petals: ['#ffffff', '#f2d6d6'], confetti: ['#d92b35', '#2f9a45', '#f3d38a'],
      hearts: ['#d92b35'], embers: '#ffcf6e', fireworks: ['#ff4a4a', '#4aff7a', '#ffd36e'],
      bunting: ['#d92b35', '#2f8a45', '#f3d38a'], lights: ['#ff4a4a', '#4adf6a', '#ffd36e', '#5aa8ff']},
    newyear: {leaves: ['#d8b04a', '#c0c8d8'], petals: ['#f3d38a', '#ffffff'], confetti: ['#f3d38a', '#e8b04a', '#c0c8d8', '#ffffff', '#8fb8ff'],
      hearts: ['#f3d38a'], embers: '#ffd36e', fireworks: ['#ffd36e', '#ffffff', '#8fb8ff', '#ff8ad8'],
      bunting: ['#e8b04a', '#1f2a44', '#c0c8d8'], lights: ['#ffd36e', '#ffffff', '#8fb8ff']},
    lunar: {leaves: ['#d8b04a', '#c8301e'], petals: ['#ffb7c5', '#ff8fa8', '#ffd6df'], confetti: ['#d62828', '#f3c443', '#ff8a3a'],
      hearts: ['#d62828'], embers: '#ff6a3a', fireworks: ['#ff4a3a', '#ffd36e', '#ff8a3a'],
      bunting: ['#d62828', '#f3c443', '#a01818'], lights: ['#ff4a3a', '#ffd36e', '#ff8a3a']},
    valentine: {leaves: ['#c8305a', '#e8789a'], petals: ['#ff9ab8', '#ffc6d6', '#e8587e'], confetti: ['#ff5a8a', '#ffc6d6', '#ffffff'],
      hearts: ['#ff4a7a', '#ff8aa8', '#e8305e'], embers: '#ff7a9a', fireworks: ['#ff5a8a', '#ffc6d6', '#ffffff'],
      bunting: ['#ff5a8a', '#ffc6d6', '#c8305a'], lights: ['#ff5a8a', '#ffc6d6', '#ffe0ea']},
    spring: {leaves: ['#7ab84a', '#a8d86a', '#5a9a3a'], petals: ['#ffc6d6', '#ffffff', '#ffe08a', '#d8b8ff'],
      confetti: ['#8ad86a', '#ffe08a', '#ff9ab8'], hearts: ['#ff9ab8'], embers: '#ffe08a', fireworks: ['#8ad86a', '#ffe08a', '#ff9ab8'],
      bunting: ['#8ad86a', '#ffe08a', '#ff9ab8', '#8ac8ff'], lights: ['#ffe08a', '#8ad86a', '#ff9ab8']},
    summer: {leaves: ['#4a9a3a', '#7ac84a'], petals: ['#ffe08a', '#ffb347', '#ffffff'], confetti: ['#ffb347', '#4ac8e8', '#ffe08a'],
      hearts: ['#ff7a5a'], embers: '#ffb347', fireworks: ['#ffb347', '#4ac8e8', '#ff5a8a'],
      bunting: ['#ff7a5a', '#4ac8e8', '#ffe08a'], lights: ['#ffe08a', '#ffb347', '#4ac8e8']},
    celebration: {leaves: ['#d8b04a', '#c8501e'], petals: ['#f3d38a', '#ffffff'], confetti: ['#ff5a5a', '#ffd36e', '#5ad8a8', '#5aa8ff', '#d88aff'],
      hearts: ['#ff5a8a'], embers: '#ffd36e', fireworks: ['#ff5a5a', '#ffd36e', '#5ad8a8', '#5aa8ff'],
      bunting: ['#ff5a5a', '#ffd36e', '#5ad8a8', '#5aa8ff'], lights: ['#ff5a5a', '#ffd36e', '#5ad8a8', '#5aa8ff']}
  };
  function paletteOf(event) { return PALETTES[event] || PALETTES.celebration; }

  // A layer's own coordinates are the window's: its canvas may start below the window's top.
  function base(L) { L.g.setTransform(L.k, 0, 0, L.k, -L.x * L.k, -L.y * L.k); }

  /* ================= sprites (shapes from the fixed seed) ================= */
  function canvas(w, h) {
    var c = document.createElement('canvas');
    c.width = Math.max(1, Math.ceil(w)); c.height = Math.max(1, Math.ceil(h));
    return c;
  }
  // A soft copy: the sprite drawn a few times around itself at low alpha (no canvas filter
  // needed, which not every engine has).
  function blurred(src, r) {
    var c = canvas(src.width + r * 2, src.height + r * 2), g = c.getContext('2d'), n = 0, x, y;
    for (y = -r; y <= r; y += r) for (x = -r; x <= r; x += r) n++;
    g.globalAlpha = 1.6 / n;
    for (y = -r; y <= r; y += r) for (x = -r; x <= r; x += r) g.drawImage(src, r + x, r + y);
    return c;
  }
  function heartPath(g, s) {
    g.beginPath();
    g.moveTo(0, s * 0.35);
    g.bezierCurveTo(-s * 0.9, -s * 0.2, -s * 0.45, -s * 0.85, 0, -s * 0.4);
    g.bezierCurveTo(s * 0.45, -s * 0.85, s * 0.9, -s * 0.2, 0, s * 0.35);
    g.closePath();
  }
  function starPath(g, r, points, inner) {
    g.beginPath();
    for (var i = 0; i < points * 2; i++) {
      var a = -Math.PI / 2 + i * Math.PI / points, rad = i % 2 ? r * inner : r;
      g[i ? 'lineTo' : 'moveTo'](Math.cos(a) * rad, Math.sin(a) * rad);
    }
    g.closePath();
  }
  // Sprites are drawn at 64 px and scaled down when used.
  var SPRITE = 64;
  function leafSprite(rnd, colour) {
    var c = canvas(SPRITE, SPRITE), g = c.getContext('2d'), lobes = 3 + Math.floor(rnd() * 3);
    g.translate(SPRITE / 2, SPRITE / 2);
    g.fillStyle = colour;
    g.beginPath();
    if (rnd() < 0.5) {  // maple-like, lobed
      for (var i = 0; i <= lobes * 2; i++) {
        var a = -Math.PI / 2 + (i / (lobes * 2)) * Math.PI * 1.6 - Math.PI * 0.3, r = i % 2 ? 11 : 26 - rnd() * 5;
        g.lineTo(Math.cos(a) * r, Math.sin(a) * r);
      }
      g.lineTo(0, 26);
    } else {  // oval with a point
      g.moveTo(0, -28);
      g.bezierCurveTo(18 + rnd() * 6, -14, 14, 16, 0, 28);
      g.bezierCurveTo(-14, 16, -18 - rnd() * 6, -14, 0, -28);
    }
    g.fill();
    g.strokeStyle = 'rgba(60,25,10,.45)'; g.lineWidth = 1.6;
    g.beginPath(); g.moveTo(0, -22); g.lineTo(0, 30); g.stroke();
    return c;
  }
  function petalSprite(rnd, colour) {
    var c = canvas(SPRITE, SPRITE), g = c.getContext('2d');
    g.translate(SPRITE / 2, SPRITE / 2);
    var grd = g.createRadialGradient(0, -6, 2, 0, 0, 28);
    grd.addColorStop(0, '#ffffff'); grd.addColorStop(0.35, colour); grd.addColorStop(1, colour);
    g.fillStyle = grd;
    g.beginPath();
    g.moveTo(0, 26);
    g.bezierCurveTo(-22 - rnd() * 4, 6, -14, -24, 0, -18 + rnd() * 4);
    g.bezierCurveTo(14, -24, 22 + rnd() * 4, 6, 0, 26);
    g.fill();
    return c;
  }
  function flakeSprite() {
    var c = canvas(SPRITE, SPRITE), g = c.getContext('2d');
    var grd = g.createRadialGradient(32, 32, 0, 32, 32, 32);
    grd.addColorStop(0, 'rgba(255,255,255,1)'); grd.addColorStop(0.45, 'rgba(245,250,255,.85)'); grd.addColorStop(1, 'rgba(230,240,255,0)');
    g.fillStyle = grd; g.fillRect(0, 0, SPRITE, SPRITE);
    return c;
  }
  function stellarSprite(rnd) {
    var c = canvas(SPRITE, SPRITE), g = c.getContext('2d');
    g.translate(32, 32);
    g.strokeStyle = 'rgba(240,248,255,.95)'; g.lineCap = 'round'; g.lineWidth = 2.6;
    var branch = 0.35 + rnd() * 0.3;
    for (var i = 0; i < 6; i++) {
      g.save(); g.rotate(i * Math.PI / 3);
      g.beginPath(); g.moveTo(0, 0); g.lineTo(0, -28);
      g.moveTo(0, -28 * branch); g.lineTo(-8, -28 * branch - 8); g.moveTo(0, -28 * branch); g.lineTo(8, -28 * branch - 8);
      g.moveTo(0, -28 * (branch + 0.3)); g.lineTo(-5, -28 * (branch + 0.3) - 5); g.moveTo(0, -28 * (branch + 0.3)); g.lineTo(5, -28 * (branch + 0.3) - 5);
      g.stroke(); g.restore();
    }
    return c;
  }
  function heartSprite(colour) {
    var c = canvas(SPRITE, SPRITE), g = c.getContext('2d');
    g.translate(32, 34);
    var grd = g.createLinearGradient(0, -28, 0, 24);
    grd.addColorStop(0, '#ffffff'); grd.addColorStop(0.25, colour); grd.addColorStop(1, colour);
    g.fillStyle = grd; heartPath(g, 40); g.fill();
    return c;
  }
  function glowSprite(colour) {
    var c = canvas(SPRITE, SPRITE), g = c.getContext('2d');
    var grd = g.createRadialGradient(32, 32, 0, 32, 32, 32);
    grd.addColorStop(0, '#ffffff'); grd.addColorStop(0.12, colour); grd.addColorStop(0.4, colour + '55'); grd.addColorStop(1, colour + '00');
    g.fillStyle = grd; g.fillRect(0, 0, SPRITE, SPRITE);
    return c;
  }
  function makeSprites(type, pal) {
    var rnd = mulberry32(SEED_SPRITES), s = {plain: [], soft: [], stellar: []}, i;
    if (type === 'leaves') for (i = 0; i < 6; i++) s.plain.push(leafSprite(rnd, pal.leaves[i % pal.leaves.length]));
    if (type === 'petals') for (i = 0; i < 4; i++) s.plain.push(petalSprite(rnd, pal.petals[i % pal.petals.length]));
    if (type === 'snow') { s.plain.push(flakeSprite()); for (i = 0; i < 3; i++) s.stellar.push(stellarSprite(rnd)); }
    if (type === 'hearts') pal.hearts.forEach(function (c) { s.plain.push(heartSprite(c)); });
    if (type === 'embers') s.plain.push(glowSprite(pal.embers));
    if (type === 'fireflies') s.plain.push(glowSprite('#d8ff6a'));
    s.soft = s.plain.map(function (sp) { return blurred(sp, 4); });
    s.shadow = s.plain.map(function (sp) {
      var c = canvas(sp.width, sp.height), g = c.getContext('2d');
      g.drawImage(sp, 0, 0); g.globalCompositeOperation = 'source-in'; g.fillStyle = '#000'; g.fillRect(0, 0, c.width, c.height);
      return c;
    });
    s.stellarSoft = s.stellar.map(function (sp) { return blurred(sp, 4); });
    return s;
  }

  /* ================= the wind field (CSS pixels per second) ================= */
  function Wind(cfg, env) {
    this.k = cfg.k; this.gk = cfg.gk;
    this.swirlsOn = cfg.swirls && cfg.k > 0;
    this.cursorOn = cfg.cursor && env.finePointer;
    this.prevailing = rand() < 0.5 ? -1 : 1;
    this.flipIn = rr(22, 50);
    this.mx = 30 * this.k * this.prevailing; this.my = 0;
    this.gusts = []; this.vortices = [];
    this.nextGust = rr(2.5, 6);
    this.nextSwirl = rr(6, 14);
    this.t = 0;
    this.gustSum = 0;
    this.ptr = {x: 0, y: 0, vx: 0, vy: 0, at: -1, on: false};
    this.out = {x: 0, y: 0};
    this.onGust = null; this.onSwirl = null;
  }
  Wind.prototype.update = function (dt, W, H) {
    var k = this.k;
    this.t += dt;
    this.flipIn -= dt;
    if (this.flipIn <= 0) {
      if (rand() < 0.55) this.prevailing = -this.prevailing;
      this.flipIn = rr(20, 55);
    }
    // Ornstein-Uhlenbeck breeze around the prevailing mean.
    var mu = 30 * k * this.prevailing, sq = Math.sqrt(dt), lim = 110 * k + 8;
    this.mx = clamp(this.mx + 0.22 * (mu - this.mx) * dt + 15 * Math.sqrt(k + 0.04) * sq * gauss(), -lim, lim);
    this.my = clamp(this.my - 0.5 * this.my * dt + 4 * sq * gauss(), -10, 10);
    // Gusts: fronts that sweep across the window.
    if (this.gk > 0) {
      this.nextGust -= dt;
      if (this.nextGust <= 0) {
        this.nextGust = rr(4, 11) / this.gk;
        var dir = Math.abs(this.mx) > 5 ? (this.mx > 0 ? 1 : -1) : (rand() < 0.5 ? -1 : 1), w = rr(190, 400);
        var g = {dir: dir, w: w, front: dir > 0 ? -2 * w : W + 2 * w, speed: rr(360, 620),
          amp: rr(70, 150) * (0.45 + 0.55 * k) * Math.min(1.8, 0.55 + 0.45 * this.gk), slant: rr(-0.35, 0.35), lift: rr(0.4, 0.85)};
        this.gusts.push(g);
        if (this.onGust) this.onGust(g);
      }
    }
    for (var i = this.gusts.length - 1; i >= 0; i--) {
      var gu = this.gusts[i];
      gu.front += gu.dir * gu.speed * dt;
      if (gu.dir > 0 ? gu.front > W + 2.5 * gu.w : gu.front < -2.5 * gu.w) this.gusts.splice(i, 1);
    }
    // Swirls: Lamb-Oseen vortices born upwind.
    if (this.swirlsOn) {
      this.nextSwirl -= dt;
      if (this.nextSwirl <= 0) {
        var kk = Math.min(k, 1.6);
        this.nextSwirl = rr(14, 30) / Math.max(0.5, kk);
        var up = this.mx >= 0 ? 1 : -1;
        var v = {x: up > 0 ? rr(0, W * 0.3) : rr(W * 0.7, W), y: H * rr(0.22, 0.8),
          G: (rand() < 0.5 ? -1 : 1) * rr(50000, 90000) * (0.55 + 0.45 * kk), rc: rr(55, 100), up: rr(25, 55),
          age: 0, life: rr(6, 11), ox: rr(-12, 12), oy: rr(-8, 8), env: 0};
        this.vortices.push(v);
        if (this.onSwirl) this.onSwirl(v);
      }
    }
    for (i = this.vortices.length - 1; i >= 0; i--) {
      var vo = this.vortices[i];
      vo.age += dt;
      if (vo.age >= vo.life) { this.vortices.splice(i, 1); continue; }
      vo.env = Math.pow(Math.sin(Math.PI * vo.age / vo.life), 0.7);
      vo.x += (0.85 * this.mx + vo.ox) * dt;
      vo.y += (0.85 * this.my + vo.oy) * dt;
    }
    // The pointer's own speed fades when it stops moving.
    var p = this.ptr, decay = Math.exp(-5 * dt);
    p.vx *= decay; p.vy *= decay;
    this.H = H;
  };
  Wind.prototype.pointerMove = function (x, y, nowMs) {
    var p = this.ptr;
    if (p.on && p.at >= 0 && nowMs - p.at < 200 && nowMs > p.at) {
      var s = 1000 / (nowMs - p.at);
      p.vx = 0.5 * p.vx + 0.5 * clamp((x - p.x) * s, -1400, 1400);
      p.vy = 0.5 * p.vy + 0.5 * clamp((y - p.y) * s, -1400, 1400);
    }
    p.x = x; p.y = y; p.at = nowMs; p.on = true;
  };
  Wind.prototype.pointerGone = function () { var p = this.ptr; p.on = false; p.vx = 0; p.vy = 0; p.at = -1; };
  // Curl of a noise potential: the air only swirls, it never piles up.
  // The gradient of the noise is about 2 on average; 0.4 makes the field's speed about T.
  function curl(x, y, t, scale, tf, out) {
    var h = 0.01, sx = x / scale, sy = y / scale, st = t * tf;
    out.x = 0.4 * (noise(sx, sy + h, st) - noise(sx, sy - h, st)) / (2 * h);
    out.y = -0.4 * (noise(sx + h, sy, st) - noise(sx - h, sy, st)) / (2 * h);
  }
  var curlOut = {x: 0, y: 0};
  // Air velocity at (x, y); near particles feel a second, finer octave. The result object is
  // reused: copy what you need before the next call.
  Wind.prototype.at = function (x, y, near) {
    var o = this.out, t = this.t, sum = 0, i;
    o.x = this.mx; o.y = this.my;
    for (i = 0; i < this.gusts.length; i++) {
      var g = this.gusts[i], d = (x - g.front - g.slant * (y - this.H / 2)) * g.dir;
      if (Math.abs(d) > 3 * g.w) continue;
      var pulse = Math.exp(-d * d / (g.w * g.w)) * (0.72 + 0.28 * noise(x / 300, y / 300, t * 0.4));
      sum += pulse;
      o.x += g.dir * g.amp * pulse;
      o.y -= g.amp * g.lift * (0.55 + 0.45 * Math.tanh(2 * d / g.w)) * pulse;
    }
    var T = (9 + 0.42 * Math.abs(this.mx)) * (0.35 + 0.65 * Math.min(this.k, 2)) * (1 + 1.3 * Math.min(sum, 1));
    curl(x, y, t, 430, 0.055, curlOut);
    o.x += T * curlOut.x; o.y += T * curlOut.y;
    if (near) {
      curl(x, y, t, 150, 0.13, curlOut);
      o.x += T * 0.5 * curlOut.x; o.y += T * 0.5 * curlOut.y;
    }
    for (i = 0; i < this.vortices.length; i++) {
      var v = this.vortices[i], rx = x - v.x, ry = y - v.y, r2 = rx * rx + ry * ry;
      if (r2 > 36 * v.rc * v.rc || r2 < 1) continue;
      var r = Math.sqrt(r2), core = Math.exp(-r2 / (v.rc * v.rc));
      var vt = v.G / (TAU * r) * (1 - core) * v.env;
      o.x += -ry / r * vt;
      o.y += rx / r * vt - v.up * core * v.env;
    }
    if (this.cursorOn && this.ptr.on) {
      var p = this.ptr, px = x - p.x, py = y - p.y, pr2 = px * px + py * py;
      if (pr2 < 40000) {
        var f = 0.85 * Math.exp(-pr2 / 10000);
        o.x += f * p.vx; o.y += f * p.vy;
      }
    }
    this.gustSum = sum;
    return o;
  };

  /* ================= weather particles ================= */
  // Base counts at 100 % on 1920 × 1080; sizes, terminal speeds and relaxation times by depth.
  var KINDS = {
    leaves: {base: 34, size: [15, 29], vt: [36, 70], tau: [0.35, 0.7], near: 0.05, sway: [14, 40], spin: [0.5, 2.1], rests: 16},
    petals: {base: 46, size: [9, 15], vt: [30, 52], tau: [0.28, 0.5], near: 0.06, sway: [10, 26], spin: [0.6, 1.8], rests: 26},
    confetti: {base: 58, size: [5, 9], vt: [52, 88], tau: [0.22, 0.4], near: 0.04, sway: [0, 0], spin: [4, 10], rests: 40},
    snow: {base: 210, size: [1.5, 4.3], vt: [22, 60], tau: [0.12, 0.3], near: 0.035, sway: [0, 0], spin: [0, 0]},
    hearts: {base: 20, size: [12, 24], vt: [24, 44], tau: [0.6, 0.6], near: 0, sway: [6, 14], spin: [0, 0]},
    embers: {base: 48, size: [0.7, 1.3], vt: [30, 62], tau: [0.25, 0.25], near: 0, sway: [0, 0], spin: [0, 0]},
    fireflies: {base: 36, size: [0.75, 1.2], vt: [0, 0], tau: [0.9, 0.9], near: 0, sway: [0, 0], spin: [0, 0]}
  };
  var FULL_HD = 1920 * 1080, FADE_IN = 0.8, GLOW_PX = 16;

  // type: the configured weather, or "leaves" for the garland's loose leaves.
  function Weather(E, type) {
    var c = E.cfg.weather;
    this.E = E;
    this.type = type || c.type;
    this.kind = KINDS[this.type] || null;
    this.dir = type ? 1 : c.dir;
    this.far = []; this.near = [];
    this.sprites = this.kind ? makeSprites(this.type, E.palette) : null;
    this.newYear = E.cfg.event === 'newyear';
  }
  Weather.prototype.counts = function () {
    var E = this.E, c = E.cfg.weather, k = this.kind;
    if (!k || E.reduced) return {far: 0, near: 0};
    var narrow = E.W < 760;
    var n = Math.round(k.base * Math.pow(clamp(E.W * E.H / FULL_HD, 0.3, 1.8), 0.8) * c.density * E.quality * (narrow ? 0.6 : 1));
    var near = k.near > 0 && c.density > 0 ? Math.max(1, Math.round(n * k.near)) : 0;
    if (narrow) near = Math.min(near, 1);
    return {far: n, near: near};
  };
  // Matches the population to the counts, keeping the far list sorted far to near.
  Weather.prototype.populate = function () {
    var want = this.counts(), self = this;
    [['far', false], ['near', true]].forEach(function (pair) {
      var list = self[pair[0]], n = want[pair[0]];
      while (list.length > n) list.splice(Math.floor(rand() * list.length), 1);
      while (list.length < n) { var p = self.make(pair[1]); self.place(p, true); list.push(p); }
    });
    this.far.sort(function (a, b) { return a.z - b.z; });
  };
  Weather.prototype.make = function (near) {
    var k = this.kind, c = this.E.cfg.weather, z = near ? 1 : Math.pow(rand(), 0.85);
    var p = {near: near, z: z, x: 0, y: 0, vx: 0, vy: 0, age: 0, life: Infinity, turb: 0, stellar: false, rest: false,
      rot: rand() * TAU, spin: rr(k.spin[0], k.spin[1]) * (rand() < 0.5 ? -1 : 1), ph: rand() * TAU, phV: rr(0.8, 1.6),
      sway: rr(k.sway[0], k.sway[1]), sprite: 0, shape: 0, colour: '', omega: 0, theta: rand() * TAU, flash: 0};
    var size = lerp(k.size[0], k.size[1], z), vt = lerp(k.vt[0], k.vt[1], z), tau = lerp(k.tau[0], k.tau[1], z);
    if (this.type === 'snow' && !near && rand() < 0.07) {
      p.stellar = true; size = rr(8, 14); vt = rr(34, 50); tau = 0.35;
    }
    p.size = size * c.size * jitter();
    p.vt = vt * c.speed * jitter();
    p.tau = tau;
    p.alpha = 1;
    if (near) {
      p.size *= rr(2, 2.8); p.vt *= 1.7;
      p.alpha = this.type === 'snow' ? rr(0.25, 0.4) : rr(0.4, 0.55);
    }
    var spr = this.sprites;
    if (spr) p.sprite = Math.floor(rand() * (p.stellar ? spr.stellar.length : Math.max(1, spr.plain.length)));
    if (this.type === 'confetti') {
      var pal = this.E.palette.confetti;
      p.colour = pal[Math.floor(rand() * pal.length)];
      var r = rand();
      p.shape = r < 0.22 ? 1 : this.newYear && r < 0.34 ? 2 : 0;  // 1 disc, 2 star, 0 strip
    }
    if (this.type === 'embers') p.life = rr(3, 7);
    if (this.type === 'fireflies') p.omega = TAU / rr(1.7, 2.6);
    return p;
  };
  // Puts a particle where it comes in: anywhere on screen at the start, else at the entry edge.
  Weather.prototype.place = function (p, initial) {
    var E = this.E, W = E.W, H = E.H, wind = E.wind;
    if (p.loose) { p.dead = true; return; }  // a leaf let go by the garland leaves for good
    p.age = 0; p.turb = 0; p.rest = false;
    if (this.type === 'embers') p.life = rr(3, 7);
    if (initial || this.type === 'fireflies') {
      p.x = rand() * W; p.y = rand() * H;
    } else {
      var drift = wind.mx * H / Math.max(20, p.vt), side = clamp(Math.abs(drift) / (Math.abs(drift) + W), 0, 0.6);
      if (rand() < side) {
        p.x = wind.mx > 0 ? -20 : W + 20;
        p.y = rand() * H * 0.85;
      } else {
        p.x = rand() * W;
        p.y = this.dir > 0 ? -20 - rand() * 30 : H + 20 + rand() * 30;
      }
    }
    p.vx = wind.mx; p.vy = this.dir * p.vt;
  };
  // A particle to throw back into the air: of six random ones, the one furthest along its fall.
  Weather.prototype.reuse = function () {
    var list = this.far, best = null;
    if (!list.length) return null;
    for (var i = 0; i < 6; i++) {
      var p = list[Math.floor(rand() * list.length)];
      if (!best || (this.dir > 0 ? p.y > best.y : p.y < best.y)) best = p;
    }
    return best;
  };
  Weather.prototype.scroll = function (dy) {
    this.far.forEach(function (p) { p.y -= dy * (0.06 + 0.28 * p.z); });
    this.near.forEach(function (p) { p.y -= dy * 0.34; });
  };
  Weather.prototype.update = function (dt) {
    if (!this.kind) return;
    var E = this.E, wind = E.wind, W = E.W, H = E.H, dir = this.dir, fire = this.type === 'fireflies', self = this;
    if (fire) this.sync(dt);
    function step(p) {
      p.age += dt;
      var a = wind.at(p.x, p.y, p.near), ax = a.x, ay = a.y;
      if (fire) {
        var wx = noise(p.x / 260, p.y / 260, wind.t * 0.08 + p.z * 9) * 38, wy = noise(p.x / 260 + 40, p.y / 260, wind.t * 0.08) * 30;
        var kf = 1 - Math.exp(-dt / p.tau);
        p.vx += (wx + ax * 0.25 - p.vx) * kf; p.vy += (wy + ay * 0.25 - p.vy) * kf;
        if (p.x < 20) p.vx += 40 * dt; else if (p.x > W - 20) p.vx -= 40 * dt;
        if (p.y < 60) p.vy += 40 * dt; else if (p.y > H - 140) p.vy -= 40 * dt;
      } else {
        var tx = ax, ty = ay + dir * p.vt;
        p.vx += (tx - p.vx) * (1 - Math.exp(-dt / p.tau));
        p.vy += (ty - p.vy) * (1 - Math.exp(-dt / (1.3 * p.tau)));
        var rel = Math.sqrt((tx - p.vx) * (tx - p.vx) + (ty - p.vy) * (ty - p.vy));
        p.turb += (clamp((rel - 10) / 70, 0, 1) - p.turb) * Math.min(1, dt * 3);
      }
      var prevY = p.y;
      p.x += p.vx * dt; p.y += p.vy * dt;
      p.rot += p.spin * (1 + 2.5 * p.turb) * dt;
      p.ph += p.phV * (1 + 1.5 * p.turb) * dt;
      if (p.age > p.life) return self.place(p, false);
      if (!p.near && E.surfaces.meet(p, prevY, self)) return self.place(p, false);
      if (fire) { p.x = clamp(p.x, 0, W); p.y = clamp(p.y, 0, H); return; }
      if ((dir > 0 ? p.y > H + 50 : p.y < -50) || p.x < -170 || p.x > W + 170) self.place(p, false);
    }
    this.far.forEach(step);
    this.near.forEach(step);
  };
  // Fireflies flash in local step: Kuramoto coupling with the neighbours within 260 px.
  Weather.prototype.sync = function (dt) {
    var list = this.far, n = list.length, i, j;
    for (i = 0; i < n; i++) {
      var a = list[i], s = 0, m = 0;
      for (j = 0; j < n; j++) {
        if (i === j) continue;
        var b = list[j], dx = b.x - a.x, dy = b.y - a.y;
        if (dx * dx + dy * dy < 67600) { s += Math.sin(b.theta - a.theta); m++; }
      }
      a.dtheta = a.omega + (m ? 0.5 / m * s : 0);
    }
    for (i = 0; i < n; i++) { list[i].theta = (list[i].theta + list[i].dtheta * dt) % TAU; list[i].flash = Math.pow(Math.sin(list[i].theta), 4); }
  };
  Weather.prototype.draw = function (L, list) {
    var g = L.g, spr = this.sprites, type = this.type, t = this.E.wind.t, plain = false;
    if (!spr) return;
    for (var i = 0; i < list.length; i++) {
      var p = list[i], fade = Math.min(1, p.age / FADE_IN) * p.alpha;
      if (fade <= 0.01) continue;
      var s = p.size, img;
      if (type === 'snow') {
        img = p.stellar ? (p.near ? spr.stellarSoft : spr.stellar)[p.sprite] : (p.near ? spr.soft : spr.plain)[0];
        g.globalAlpha = fade * (p.stellar ? 0.9 : 0.55 + 0.45 * p.z);
        if (p.stellar || p.near) {
          base(L);
          g.translate(p.x, p.y); g.rotate(p.rot * 0.2);
          g.drawImage(img, -s / 2, -s / 2, s, s);
          plain = false;
        } else {
          if (!plain) { base(L); plain = true; }  // most flakes: no transform of their own
          g.drawImage(img, p.x - s, p.y - s, s * 2, s * 2);
        }
        continue;
      }
      base(L);
      if (type === 'leaves' || type === 'petals') {
        var x = p.x + p.sway * Math.sin(p.ph), rot = p.rot + 0.5 * Math.sin(p.ph);
        var sx = type === 'petals' ? 0.35 + 0.65 * Math.abs(Math.cos(p.rot * 0.7)) : Math.cos(p.rot * 0.7);
        var far = type === 'leaves' && p.z < 0.28;
        img = (p.near || far ? spr.soft : spr.plain)[p.sprite];
        if (!p.near && p.z > 0.3) {  // a shadow on the page behind
          g.save();
          g.globalAlpha = fade * 0.32;
          g.translate(x + 4 + 9 * p.z, p.y + 6 + 13 * p.z); g.rotate(rot); g.scale(sx || 0.05, 1);
          g.drawImage(spr.shadow[p.sprite], -s / 2, -s / 2, s, s);
          g.restore();
        }
        g.globalAlpha = fade;
        g.translate(x, p.y); g.rotate(rot); g.scale(sx || 0.05, 1);
        g.drawImage(img, -s / 2, -s / 2, s, s);
      } else if (type === 'confetti') {
        var flip = Math.cos(p.rot);
        g.globalAlpha = fade;
        g.translate(p.x, p.y); g.rotate(p.ph);
        g.fillStyle = flip > 0.86 ? '#ffffff' : p.colour;  // the glint when it faces the light
        if (p.shape === 1) { g.scale(1, Math.abs(flip) + 0.08); g.beginPath(); g.arc(0, 0, s * 0.45, 0, TAU); g.fill(); }
        else if (p.shape === 2) { g.scale(Math.abs(flip) + 0.1, 1); starPath(g, s * 0.6, 5, 0.45); g.fill(); }
        else g.fillRect(-s / 2, -s * 0.2 * (Math.abs(flip) + 0.1), s, s * 0.4 * (Math.abs(flip) + 0.1));
      } else if (type === 'hearts') {
        var beat = 1 + 0.09 * Math.pow(Math.max(0, Math.sin(t * 7 + p.ph)), 8);
        g.globalAlpha = fade * 0.9;
        g.translate(p.x + p.sway * Math.sin(p.ph), p.y); g.rotate(0.25 * Math.sin(p.ph * 0.7));
        g.drawImage(spr.plain[p.sprite], -s / 2 * beat, -s / 2 * beat, s * beat, s * beat);
      } else if (type === 'embers' || type === 'fireflies') {
        var glow = type === 'embers' ? (0.55 + 0.45 * noise(p.x * 0.02, t * 4, p.z * 30)) * Math.min(1, (p.life - p.age) / 1.2)
          : 0.08 + 0.92 * p.flash;
        g.globalCompositeOperation = 'lighter';
        g.globalAlpha = clamp(fade * glow, 0, 1);
        var r = s * GLOW_PX;
        g.drawImage(spr.plain[0], p.x - r / 2, p.y - r / 2, r, r);
        g.globalCompositeOperation = 'source-over';
      }
    }
    g.globalAlpha = 1;
    base(L);
  };

  /* ================= surfaces: snow piles and resting leaves ================= */
  var CELL = 3, REPOSE = 0.85 * CELL, SPREAD = [0.1, 0.2, 0.4, 0.2, 0.1];
  // A height map of 3-pixel cells along the top edge of an element; heights in CSS pixels.
  function Pile(name, cap, taper) {
    this.name = name; this.cap = cap; this.taper = taper;
    this.x0 = 0; this.y = 0; this.n = 0; this.h = new Float32Array(0); this.visible = false;
    this.room = null;  // per cell, the height left below the page's text above the pile; null: all of the cap
  }
  // Follows the element's top edge; a new width resamples the heights.
  Pile.prototype.fit = function (r, seed) {
    this.visible = !!r && r.width > 0 && r.height > 0;
    if (!this.visible) return;
    this.x0 = r.left; this.y = r.top;
    var n = Math.max(2, Math.ceil(r.width / CELL));
    if (n === this.n) return;
    var old = this.h, on = this.n, h = new Float32Array(n), i;
    for (i = 0; i < n; i++) h[i] = on ? old[Math.min(on - 1, Math.floor(i * on / n))] : 0;
    this.h = h; this.n = n;
    if (!on && seed) {  // a drift already lies there: noise-shaped, a third of the cap on average
      for (i = 0; i < n; i++) h[i] = this.cap * clamp(0.33 + 0.3 * noise(i * 0.045, 3.7, 0.5) + 0.1 * noise(i * 0.2, 8.1, 0.5), 0, 1);
    }
    this.clampAll();
  };
  Pile.prototype.limit = function (i) {
    var d = Math.min(i + 0.5, this.n - i - 0.5) * CELL, cap = this.cap * Math.max(0.05, smoothstep(d / this.taper));
    return this.room && i < this.room.length ? Math.min(cap, this.room[i]) : cap;
  };
  // Snow never drifts up over the page's text: under a clear box the pile keeps below its bottom.
  Pile.prototype.fitRoom = function (boxes) {
    this.room = null;
    if (!this.visible) return;
    for (var b = 0; b < boxes.length; b++) {
      var r = boxes[b];
      if (r.top >= this.y + 1 || r.bottom <= this.y - this.cap || r.right <= this.x0 || r.left >= this.x0 + this.n * CELL) continue;
      if (!this.room) { this.room = new Float32Array(this.n); this.room.fill(this.cap); }
      var from = Math.max(0, Math.floor((r.left - this.x0) / CELL)), to = Math.min(this.n - 1, Math.floor((r.right - this.x0) / CELL));
      for (var i = from; i <= to; i++) this.room[i] = Math.min(this.room[i], Math.max(0, this.y - r.bottom));
    }
    this.clampAll();
  };
  Pile.prototype.clampAll = function () {
    for (var i = 0; i < this.n; i++) this.h[i] = clamp(this.h[i], 0, this.limit(i));
  };
  // Any step steeper than the angle of repose (about 40 degrees) moves a quarter of its excess downhill.
  Pile.prototype.relax = function () {
    var h = this.h, n = this.n;
    for (var pass = 0; pass < 2; pass++) {
      for (var i = 0; i < n - 1; i++) {
        var d = h[i] - h[i + 1], ex = Math.abs(d) - REPOSE;
        if (ex <= 0) continue;
        var m = ex / 4;
        if (d > 0) { h[i] -= m; h[i + 1] += m; } else { h[i] += m; h[i + 1] -= m; }
      }
    }
    this.clampAll();
  };
  Pile.prototype.cellAt = function (x) { return Math.floor((x - this.x0) / CELL); };
  Pile.prototype.crest = function (i) { return this.y - this.h[i]; };
  Pile.prototype.add = function (i, amount) {
    for (var j = -2; j <= 2; j++) {
      var c = i + j;
      if (c >= 0 && c < this.n) this.h[c] = Math.min(this.h[c] + amount * SPREAD[j + 2], this.limit(c));
    }
  };
  // The drift is drawn once into a picture of its own and that picture is put on the layer; it is
  // drawn again only when a crest moved by a quarter pixel or more (its glow is a shadow blur over
  // the width of the dock, the dearest thing on the layer, and a full drift hardly changes).
  var PILE_PAD = 8;
  Pile.prototype.draw = function (g, k) {
    if (!this.visible || !this.n) return;
    var h = this.h, n = this.n, key = Math.round(this.x0) + ',' + Math.round(this.y) + ',' + k + ':';
    for (var i = 0; i < n; i++) key += Math.round(h[i] * 4) + ',';
    var top = this.y - this.cap - PILE_PAD, w = n * CELL + 2 * PILE_PAD, ht = this.cap + 2 * PILE_PAD + 1;
    if (key !== this.picKey || !this.pic) {
      this.picKey = key;
      var pic = this.pic || (this.pic = document.createElement('canvas'));
      pic.width = Math.max(1, Math.ceil(w * k)); pic.height = Math.max(1, Math.ceil(ht * k));
      var pg = pic.getContext('2d');
      if (!pg) return;
      pg.setTransform(k, 0, 0, k, (PILE_PAD - this.x0) * k, -top * k);
      this.trace(pg);
    }
    g.drawImage(this.pic, this.x0 - PILE_PAD, top, w, ht);
  };
  Pile.prototype.trace = function (g) {
    var h = this.h, x0 = this.x0, y = this.y, n = this.n;
    g.beginPath();
    g.moveTo(x0, y + 1);
    for (var i = 0; i < n; i++) {  // drawn through a three-cell average: a soft crest, not a saw
      var a = h[Math.max(0, i - 1)], c = h[Math.min(n - 1, i + 1)];
      g.lineTo(x0 + (i + 0.5) * CELL, y - (a + 2 * h[i] + c) / 4);
    }
    g.lineTo(x0 + n * CELL, y + 1);
    g.closePath();
    var grd = g.createLinearGradient(0, y - this.cap, 0, y + 1);
    grd.addColorStop(0, '#ffffff'); grd.addColorStop(0.7, '#e6f0fb'); grd.addColorStop(1, '#b9cde3');
    g.fillStyle = grd;
    g.shadowColor = 'rgba(180,210,255,.45)'; g.shadowBlur = 4;
    g.fill();
    g.shadowBlur = 0;
  };

  function Surfaces(E) {
    this.E = E;
    var cfg = E.cfg, w = E.weather;
    var snowDown = w.type === 'snow' && w.dir > 0;
    this.piles = [];
    this.dock = null;
    if (!E.reduced || cfg.footer === 'snow' || cfg.footer === 'gifts' || cfg.panels === 'snow') {
      if ((snowDown && cfg.collect) || cfg.footer === 'snow' || cfg.footer === 'gifts') this.piles.push(this.dock = new Pile('dock', 24, 28));
      if (cfg.panels === 'snow') { this.piles.push(new Pile('notes', 10, 20)); this.piles.push(new Pile('features', 9, 18)); }
    }
    this.feed = cfg.collect && snowDown && !E.reduced;
    this.restKind = cfg.collect && !E.reduced && KINDS[w.type] && KINDS[w.type].rests ? w.type : '';
    this.restCap = this.restKind ? KINDS[w.type].rests : 0;
    this.resting = [];
    this.drift = 0;
  }
  Surfaces.prototype.measure = function (A) {
    var E = this.E, refit = E.clearKey !== this.clearKey;
    this.clearKey = E.clearKey;
    this.piles.forEach(function (p) {
      var x0 = p.x0, y = p.y, n = p.n;
      p.fit(A[p.name === 'dock' ? 'footer' : p.name === 'notes' ? 'panel' : 'panel2'], true);
      if (refit || p.x0 !== x0 || p.y !== y || p.n !== n) p.fitRoom(E.clear);
    });
    this.dockTop = A.footer ? A.footer.top : Infinity;
    this.dockL = A.footer ? A.footer.left : 0;
    this.dockR = A.footer ? A.footer.right : 0;
  };
  // A falling particle meets a surface: a flake crossing a pile's crest is absorbed, a leaf that
  // reaches the dock lies down. True when the particle is used up.
  Surfaces.prototype.meet = function (p, prevY, weather) {
    if (this.feed && p.vy > 0) {
      for (var i = 0; i < this.piles.length; i++) {
        var pile = this.piles[i];
        if (!pile.visible) continue;
        var c = pile.cellAt(p.x);
        if (c < 0 || c >= pile.n) continue;
        var crest = pile.crest(c);
        if (prevY < crest && p.y >= crest) {
          pile.add(c, p.stellar ? 2.4 : 0.5 + 0.25 * p.size);
          return true;
        }
      }
    }
    if (this.restKind && p.y >= this.dockTop && prevY < this.dockTop && p.x >= this.dockL && p.x <= this.dockR) {
      if (this.resting.length >= this.restCap) this.resting.shift();  // the oldest goes
      this.resting.push({x: p.x, y: this.dockTop - 1 - rand() * 2, rot: rr(-0.25, 0.25), size: p.size, sprite: p.sprite,
        colour: p.colour, shape: p.shape, age: 0, life: rr(25, 45)});
      return true;
    }
    return false;
  };
  Surfaces.prototype.update = function (dt) {
    var E = this.E, wind = E.wind, weather = E.weather, i;
    for (i = 0; i < this.piles.length; i++) if (this.piles[i].visible) this.piles[i].relax();
    if (E.reduced) return;
    // Spindrift: a strong wind over the crest lifts snow off it.
    this.drift += dt;
    while (this.drift >= 0.08) {
      this.drift -= 0.08;
      var vis = this.piles.filter(function (p) { return p.visible; });
      if (!vis.length) break;
      var pile = vis[Math.floor(rand() * vis.length)], c = Math.floor(rand() * pile.n);
      if (pile.h[c] <= 3) continue;
      var x = pile.x0 + (c + 0.5) * CELL, y = pile.crest(c), a = wind.at(x, y - 2, false);
      if (Math.abs(a.x) <= 85) continue;
      pile.h[c] -= 0.9;
      if (weather.type === 'snow') {
        var q = weather.reuse();
        if (q) { q.x = x; q.y = y - 3; q.vx = 0.9 * a.x; q.vy = -rr(30, 90); q.age = FADE_IN; q.stellar = false; }
      }
    }
    // Resting leaves, petals and confetti: they lie, fade, and a gust may take one back.
    for (i = this.resting.length - 1; i >= 0; i--) {
      var r = this.resting[i];
      r.age += dt;
      if (r.age >= r.life) { this.resting.splice(i, 1); continue; }
      if (r.age > 1.5 && rand() < 1.6 * dt) {
        var w = wind.at(r.x, r.y - 4, false);
        if (Math.abs(w.x) > 75) {
          var p = weather.reuse();
          if (p) { p.x = r.x; p.y = r.y - 4; p.vx = w.x; p.vy = -rr(40, 90); p.age = FADE_IN; }
          this.resting.splice(i, 1);
        }
      }
    }
  };
  Surfaces.prototype.draw = function (L) {
    var g = L.g, weather = this.E.weather, spr = weather.sprites;
    base(L);
    this.piles.forEach(function (p) { p.draw(g, L.k); });
    for (var i = 0; i < this.resting.length; i++) {
      var r = this.resting[i], a = Math.min(1, r.age / 0.35) * Math.min(1, (r.life - r.age) / 3);
      base(L);
      g.globalAlpha = clamp(a, 0, 1);
      g.translate(r.x, r.y); g.rotate(r.rot);
      if (this.restKind === 'confetti') { g.fillStyle = r.colour; g.fillRect(-r.size / 2, -1, r.size, 2); }
      else if (spr) { g.scale(1, 0.28); g.rotate(Math.PI / 2); g.drawImage(spr.plain[r.sprite], -r.size / 2, -r.size / 2, r.size, r.size); }
    }
    g.globalAlpha = 1;
    base(L);
  };

  /* ================= decorations along the top edge ================= */
  // Span width and slack of each rope style.
  var ROPES = {lights: [230, 0.028], tinsel: [260, 0.03], spooky: [240, 0.034], hearts: [220, 0.03], bunting: [250, 0.024],
    festoon: [300, 0.045], leafgarland: [240, 0.03]};
  var STEP = 1 / 60, GRAVITY = 900;
  // How far an ornament reaches from its point: sideways, and twice that downwards.
  var ITEM_REACH = 9;
  function pt(x, y, pin, drag) { return {x: x, y: y, px: x, py: y, pin: !!pin, ox: x, oy: 0, drag: drag, hidden: 0}; }

  // Verlet points and distance constraints hanging from the top-edge line; one per start.
  function TopEdge(E) {
    this.E = E;
    this.style = E.cfg.nav;
    this.points = []; this.links = []; this.items = []; this.spiders = []; this.drops = [];
    this.width = -1; this.lineY = 0; this.lineX = 0; this.left = 0;
    this.acc = 0; this.t = 0;
    this.nextLeaf = rr(12, 26);
    this.nextGlint = rr(8, 15); this.glint = -1;
  }
  TopEdge.prototype.fit = function (line) {
    if (!line || this.style === 'none') return;
    if (Math.abs(line.width - this.width) > 2) { this.build(line); return; }
    var dx = line.left - this.left, dy = line.top - this.lineY;
    if (Math.abs(dx) > 40 || Math.abs(dy) > 40) this.shift(dx, dy);  // a jump moves the whole structure
    this.left = line.left; this.lineY = line.top;
    var self = this;
    this.points.forEach(function (p) { if (p.pin) { p.x = p.px = p.ox + self.left; p.y = p.py = self.lineY + p.oy; } });
  };
  TopEdge.prototype.shift = function (dx, dy) {
    this.points.forEach(function (p) { p.x += dx; p.px += dx; p.y += dy; p.py += dy; });
    this.drops.forEach(function (d) { d.x += dx; d.y += dy; });
  };
  TopEdge.prototype.jolt = function (dy) {
    var j = clamp(0.05 * dy, -2.5, 2.5);
    this.points.forEach(function (p) { if (!p.pin) p.py += j; });
  };
  TopEdge.prototype.link = function (a, b, len) {
    var pa = this.points[a], pb = this.points[b];
    this.links.push({a: pa, b: pb, len: len === undefined ? Math.hypot(pb.x - pa.x, pb.y - pa.y) : len});
  };
  TopEdge.prototype.add = function (p) { this.points.push(p); return this.points.length - 1; };
  // A hanging item: its own point below a rope point, swinging on a thread of length len.
  TopEdge.prototype.hang = function (from, len, kind, rnd, extra) {
    var a = this.points[from];
    var i = this.add(pt(a.x, a.y + len, false, 1.3 + rnd() * 0.9));
    this.link(from, i, len);
    var item = {kind: kind, at: from, p: this.points[i], len: len, seed: rnd(), hidden: 0};
    for (var key in extra || {}) item[key] = extra[key];
    this.items.push(item);
    return item;
  };
  TopEdge.prototype.build = function (line) {
    var E = this.E, rnd = mulberry32(SEED_GARLAND), style = this.style, W = line.width, y0 = line.top, i, j, s;
    this.points = []; this.links = []; this.items = []; this.spiders = []; this.drops = []; this.rope = [];
    this.width = W; this.left = line.left; this.lineY = y0;
    var rope = ROPES[style];
    if (rope) {
      var total = W + 40, spans = Math.max(2, Math.round(total / rope[0])), span = total / spans;
      var sag = Math.sqrt(0.375 * span * span * rope[1]), seg = span * (1 + rope[1]) / 8;
      this.pins = [];
      for (s = 0; s < spans; s++) {
        for (j = 0; j < 8; j++) {
          var f = j / 8, x = -20 + s * span + j * span / 8 + line.left;
          var p = pt(x, y0 + 4 * sag * f * (1 - f), j === 0, 1.2);
          if (j === 0) { p.ox = x - line.left; this.pins.push(this.points.length); }
          this.rope.push(this.add(p));
        }
      }
      var last = pt(-20 + total + line.left, y0, true, 1.2);
      last.ox = last.x - line.left;
      this.pins.push(this.points.length);
      this.rope.push(this.add(last));
      for (i = 0; i + 1 < this.rope.length; i++) this.link(this.rope[i], this.rope[i + 1], seg);
      this.decorate(style, rnd, span, spans, seg);
    } else if (style === 'redlanterns') {
      var n = clamp(Math.round(W / 250), 3, 8);
      for (i = 0; i < n; i++) {
        var lx = line.left + W * (i + 0.5) / n, len = 26 + rnd() * 40;
        var top = pt(lx, y0, true, 1.2); top.ox = lx - line.left;
        var a = this.add(top), b = this.add(pt(lx, y0 + len * 0.5, false, 1.2)), c = this.add(pt(lx, y0 + len, false, 1.8));
        this.link(a, b, len * 0.5); this.link(b, c, len * 0.5);
        var t1 = this.add(pt(lx, y0 + len + 22, false, 2.2)), t2 = this.add(pt(lx, y0 + len + 34, false, 2.2));
        this.link(c, t1, 22); this.link(t1, t2, 12);
        this.items.push({kind: 'lantern', p: this.points[c], up: this.points[b], tassel: [this.points[t1], this.points[t2]], seed: rnd(), size: 0.85 + rnd() * 0.3});
      }
    } else if (style === 'icicles') {
      this.buildIcicles(rnd, W);
    }
    // Hang still first: the structure starts at rest rather than dropping into place.
    var calm = E.wind;
    for (i = 0; i < 90; i++) this.step(calm, true);
  };
  TopEdge.prototype.decorate = function (style, rnd, span, spans, seg) {
    var self = this, rope = this.rope, pins = this.pins, i, pal = this.E.palette;
    var free = rope.filter(function (r) { return !self.points[r].pin; });
    if (style === 'lights') {
      free.forEach(function (r, n) { self.items.push({kind: 'bulb', p: self.points[r], n: n, colour: pal.lights[n % pal.lights.length]}); });
      pins.forEach(function (r, n) { if (n % 2 === 1) self.hang(r, 14 + rnd() * 12, 'bauble', rnd, {colour: pal.lights[Math.floor(rnd() * pal.lights.length)]}); });
    } else if (style === 'tinsel') {
      pins.forEach(function (r, n) { if (n > 0 && n < pins.length - 1) self.hang(r, 10 + rnd() * 6, 'star', rnd); });
      var digits = String(clamp(this.E.cfg.year, 0, 9999)).padStart(4, '0').split('');
      var mid = this.points[rope[0]].x + (this.points[rope[rope.length - 1]].x - this.points[rope[0]].x) / 2;
      // Each digit hangs between the two rope points around it, so the four keep their spacing.
      digits.forEach(function (d, n) {
        var x = mid + (n - 1.5) * 27, k = 0;
        while (k + 2 < rope.length && self.points[rope[k + 1]].x <= x) k++;
        var a = self.points[rope[k]], b = self.points[rope[k + 1]], f = clamp((x - a.x) / ((b.x - a.x) || 1), 0, 1);
        var i = self.add(pt(x, lerp(a.y, b.y, f) + 16 + rnd() * 6, false, 1.3 + rnd() * 0.9));
        self.link(rope[k], i); self.link(rope[k + 1], i);
        self.items.push({kind: 'digit', at: f < 0.5 ? rope[k] : rope[k + 1], p: self.points[i], text: d, seed: rnd()});
      });
    } else if (style === 'spooky') {
      pins.forEach(function (r, n) { if (n % 2 === 1) self.hang(r, 8 + rnd() * 8, 'pumpkin', rnd); });
      for (i = 0; i < spans; i++) self.hang(rope[i * 8 + 4], 6, 'bat', rnd);
      [0.14, 0.87].forEach(function (f) { self.spiders.push(makeSpider(self.left + f * self.width, 55, 118, rnd)); });
    } else if (style === 'hearts') {
      free.forEach(function (r) { self.hang(r, 5 + rnd() * 5, 'heart', rnd, {colour: pal.hearts[Math.floor(rnd() * pal.hearts.length)]}); });
    } else if (style === 'bunting') {
      var depth = 20;
      for (i = 0; i + 1 < rope.length; i++) {
        var a = this.points[rope[i]], b = this.points[rope[i + 1]];
        var tip = this.add(pt((a.x + b.x) / 2, (a.y + b.y) / 2 + depth, false, 1.3 + rnd() * 0.9));
        var side = Math.sqrt(seg * seg / 4 + depth * depth);
        this.link(rope[i], tip, side); this.link(rope[i + 1], tip, side);  // three points hold the flag's shape
        this.items.push({kind: 'flag', a: a, b: b, p: this.points[tip], colour: pal.bunting[i % pal.bunting.length]});
      }
    } else if (style === 'festoon') {
      free.forEach(function (r, n) { if (n % 2 === 0) self.hang(r, 7, 'globe', rnd); });
    } else if (style === 'leafgarland') {
      free.forEach(function (r) { self.hang(r, 6 + rnd() * 4, 'leaf', rnd, {colour: pal.leaves[Math.floor(rnd() * pal.leaves.length)], rot: rnd() * 6}); });
    }
  };
  TopEdge.prototype.buildIcicles = function (rnd, W) {
    var k = Math.min(window.devicePixelRatio || 1, 2), c = canvas((W + 4) * k, 40 * k), g = c.getContext('2d'), x = 0;
    g.scale(k, k);
    this.tips = [];
    var grd = g.createLinearGradient(0, 0, 0, 36);
    grd.addColorStop(0, 'rgba(235,246,255,.95)'); grd.addColorStop(1, 'rgba(190,220,250,.55)');
    g.fillStyle = 'rgba(240,248,255,.9)';
    g.fillRect(0, 0, W + 4, 3);
    g.fillStyle = grd;
    while (x < W) {
      var w = 5 + rnd() * 9, len = 4 + Math.pow(rnd(), 1.6) * 30;
      g.beginPath(); g.moveTo(x, 2); g.quadraticCurveTo(x + w * 0.3, len * 0.6, x + w / 2, len); g.quadraticCurveTo(x + w * 0.7, len * 0.6, x + w, 2); g.fill();
      if (len > 17) this.tips.push({x: x + w / 2, len: len, wait: rr(5, 18), grow: 0});
      x += w * (0.75 + rnd() * 0.5);
    }
    this.strip = c; this.stripK = k;
  };
  function makeSpider(x, min, max, rnd) {
    return {x: x, len: 0, target: min + rnd() * (max - min), min: min, max: max, state: 'down', wait: 0, leg: rnd() * 6};
  }
  // Lowers itself, hangs, and climbs back at once when the pointer comes within 70 px.
  function stepSpider(sp, dt, wind, topY, reduced) {
    if (reduced) { sp.len = sp.target; return; }
    var ptr = wind.ptr, sx = sp.x, sy = topY + sp.len;
    var near = ptr.on && Math.hypot(ptr.x - sx, ptr.y - sy) < 70;
    if (near && sp.state !== 'up') { sp.state = 'up'; sp.wait = rr(4, 9); }
    if (sp.state === 'down') { sp.len = Math.min(sp.target, sp.len + 26 * dt); if (sp.len >= sp.target) { sp.state = 'hang'; sp.wait = rr(6, 14); } }
    else if (sp.state === 'hang') { sp.wait -= dt; if (sp.wait <= 0) { sp.state = 'up'; sp.wait = rr(5, 12); } }
    else {
      sp.len = Math.max(0, sp.len - 90 * dt);
      if (sp.len <= 0) { sp.wait -= dt; if (sp.wait <= 0 && !near) { sp.state = 'down'; sp.target = rr(sp.min, sp.max); } }
    }
    if (sp.state !== 'hang' && sp.len > 0) sp.leg += dt * 6;
  }
  // One fixed 1/60 s step of the solver: damping, gravity, drag toward the local air, then four
  // passes over the constraints.
  TopEdge.prototype.step = function (wind, calm) {
    var pts = this.points, i, p;
    for (i = 0; i < pts.length; i++) {
      p = pts[i];
      if (p.pin) continue;
      var vx = (p.x - p.px) * 0.995, vy = (p.y - p.py) * 0.995;
      if (!calm) {
        var a = wind.at(p.x, p.y, false), k = Math.min(1, p.drag * STEP);
        vx += (a.x * STEP - vx) * k; vy += (a.y * STEP - vy) * k;
      }
      p.px = p.x; p.py = p.y;
      p.x += vx; p.y += vy + GRAVITY * STEP * STEP;
    }
    for (var pass = 0; pass < 4; pass++) {
      for (i = 0; i < this.links.length; i++) {
        var l = this.links[i], A = l.a, B = l.b, dx = B.x - A.x, dy = B.y - A.y, d = Math.sqrt(dx * dx + dy * dy) || 1e-6;
        var diff = (d - l.len) / d;
        if (A.pin && B.pin) continue;
        if (A.pin) { B.x -= dx * diff; B.y -= dy * diff; }
        else if (B.pin) { A.x += dx * diff; A.y += dy * diff; }
        else { A.x += dx * diff * 0.5; A.y += dy * diff * 0.5; B.x -= dx * diff * 0.5; B.y -= dy * diff * 0.5; }
      }
    }
  };
  TopEdge.prototype.update = function (dt) {
    var E = this.E, i;
    if (this.style === 'none' || E.reduced) {
      for (i = 0; i < this.spiders.length; i++) stepSpider(this.spiders[i], dt, E.wind, this.lineY, true);
      return;
    }
    this.t += dt;
    this.acc += dt;
    var steps = 0;
    while (this.acc >= STEP && steps < 3) { this.step(E.wind, false); this.acc -= STEP; steps++; }
    if (steps === 3) this.acc = 0;  // left-over time is dropped
    for (i = 0; i < this.spiders.length; i++) stepSpider(this.spiders[i], dt, E.wind, this.lineY, false);
    if (this.style === 'leafgarland') {
      this.nextLeaf -= dt;
      var items = this.items;
      items.forEach(function (it) { if (it.hidden > 0) it.hidden -= dt; });
      if (this.nextLeaf <= 0) {
        this.nextLeaf = rr(12, 26);
        var shown = items.filter(function (it) { return it.hidden <= 0; });
        if (shown.length) {
          var leaf = shown[Math.floor(rand() * shown.length)];
          leaf.hidden = rr(20, 35);
          E.letGo(leaf.p.x, leaf.p.y, leaf.colour);
        }
      }
    }
    if (this.style === 'icicles') this.updateIcicles(dt);
  };
  TopEdge.prototype.updateIcicles = function (dt) {
    var E = this.E, self = this;
    (this.tips || []).forEach(function (tip) {
      tip.wait -= dt;
      if (tip.wait < 1.5) tip.grow = clamp(1 - tip.wait / 1.5, 0, 1);
      if (tip.wait <= 0) {
        self.drops.push({x: self.left + tip.x, y: self.lineY + tip.len + 2, vy: 0});
        tip.wait = rr(5, 18); tip.grow = 0;
      }
    });
    for (var i = this.drops.length - 1; i >= 0; i--) {
      var d = this.drops[i];
      d.vy += GRAVITY * dt; d.y += d.vy * dt;
      if (d.y > E.H) this.drops.splice(i, 1);
    }
    this.nextGlint -= dt;
    if (this.nextGlint <= 0) { this.nextGlint = rr(8, 15); this.glint = 0; }
    if (this.glint >= 0) { this.glint += dt / 1.4; if (this.glint > 1) this.glint = -1; }
  };

  /* ---- drawing of the ornaments ---- */
  function pumpkin(g, x, y, r, carved, glow) {
    g.save(); g.translate(x, y);
    g.fillStyle = '#e2761b';
    for (var i = -1; i <= 1; i++) { g.beginPath(); g.ellipse(i * r * 0.45, 0, r * 0.62, r * 0.82, 0, 0, TAU); g.fill(); }
    g.fillStyle = 'rgba(120,50,10,.35)';
    g.beginPath(); g.ellipse(0, 0, r * 0.22, r * 0.8, 0, 0, TAU); g.fill();
    g.fillStyle = '#4b6b2a'; g.fillRect(-r * 0.1, -r * 1.05, r * 0.2, r * 0.35);
    if (carved) {
      g.fillStyle = 'rgba(255,' + Math.round(200 + 40 * glow) + ',90,' + (0.65 + 0.35 * glow) + ')';
      g.beginPath(); g.moveTo(-r * 0.5, -r * 0.2); g.lineTo(-r * 0.2, -r * 0.2); g.lineTo(-r * 0.35, -r * 0.5); g.fill();
      g.beginPath(); g.moveTo(r * 0.5, -r * 0.2); g.lineTo(r * 0.2, -r * 0.2); g.lineTo(r * 0.35, -r * 0.5); g.fill();
      g.beginPath(); g.moveTo(-r * 0.55, r * 0.15); g.lineTo(-r * 0.3, r * 0.45); g.lineTo(0, r * 0.3); g.lineTo(r * 0.3, r * 0.45);
      g.lineTo(r * 0.55, r * 0.15); g.lineTo(0, r * 0.28); g.closePath(); g.fill();
    }
    g.restore();
  }
  function bat(g, x, y, s, flap) {
    g.save(); g.translate(x, y); g.fillStyle = '#1d1826'; g.shadowColor = 'rgba(190,160,255,.55)'; g.shadowBlur = 4;
    var w = Math.sin(flap) * 0.6;
    g.beginPath(); g.moveTo(0, 0);
    g.quadraticCurveTo(-s * 0.5, -s * (0.5 + w), -s, -s * w * 0.8);
    g.quadraticCurveTo(-s * 0.7, s * 0.05, -s * 0.45, s * 0.1); g.quadraticCurveTo(-s * 0.25, s * 0.05, 0, s * 0.3);
    g.quadraticCurveTo(s * 0.25, s * 0.05, s * 0.45, s * 0.1); g.quadraticCurveTo(s * 0.7, s * 0.05, s, -s * w * 0.8);
    g.quadraticCurveTo(s * 0.5, -s * (0.5 + w), 0, 0);
    g.fill();
    g.beginPath(); g.arc(0, s * 0.05, s * 0.18, 0, TAU); g.fill();
    g.restore();
  }
  // Dark with a pale rim, so that it shows on the dark page too.
  function spider(g, x, y, s, leg) {
    g.save(); g.translate(x, y); g.strokeStyle = '#2a2430'; g.fillStyle = '#2a2430'; g.lineWidth = 1.2;
    g.shadowColor = 'rgba(220,210,240,.7)'; g.shadowBlur = 3;
    for (var i = 0; i < 4; i++) {
      var a = 0.35 + i * 0.32 + Math.sin(leg + i) * 0.08;
      g.beginPath(); g.moveTo(0, 0); g.lineTo(Math.cos(a) * s * 1.3, Math.sin(a) * s * 0.9 - s * 0.4); g.lineTo(Math.cos(a) * s * 1.7, Math.sin(a) * s * 1.4); g.stroke();
      g.beginPath(); g.moveTo(0, 0); g.lineTo(-Math.cos(a) * s * 1.3, Math.sin(a) * s * 0.9 - s * 0.4); g.lineTo(-Math.cos(a) * s * 1.7, Math.sin(a) * s * 1.4); g.stroke();
    }
    g.beginPath(); g.ellipse(0, 0, s * 0.55, s * 0.7, 0, 0, TAU); g.fill();
    g.beginPath(); g.arc(0, -s * 0.75, s * 0.35, 0, TAU); g.fill();
    g.restore();
  }
  function glowDot(g, x, y, r, colour, a) {
    var grd = g.createRadialGradient(x, y, 0, x, y, r * 3.2);
    grd.addColorStop(0, colour); grd.addColorStop(0.3, colour); grd.addColorStop(1, 'rgba(0,0,0,0)');
    g.globalAlpha = a * 0.55; g.fillStyle = grd; g.beginPath(); g.arc(x, y, r * 3.2, 0, TAU); g.fill();
    g.globalAlpha = Math.min(1, 0.35 + a); g.fillStyle = colour; g.beginPath(); g.arc(x, y, r, 0, TAU); g.fill();
    g.globalAlpha = 1;
  }
  function paperLantern(g, x, y, s, sway, glow) {
    g.save(); g.translate(x, y); g.rotate(sway); g.scale(s, s);
    g.fillStyle = '#6a1810'; g.fillRect(-7, -15, 14, 4); g.fillRect(-7, 11, 14, 4);
    var grd = g.createRadialGradient(0, 0, 2, 0, 0, 16);
    grd.addColorStop(0, 'rgb(255,' + Math.round(170 + 50 * glow) + ',90)'); grd.addColorStop(0.5, '#e0281c'); grd.addColorStop(1, '#9a140e');
    g.fillStyle = grd; g.beginPath(); g.ellipse(0, 0, 15, 12, 0, 0, TAU); g.fill();
    g.strokeStyle = 'rgba(90,10,5,.6)'; g.lineWidth = 1;
    for (var i = -1; i <= 1; i++) { g.beginPath(); g.ellipse(0, 0, Math.abs(i) * 9 + 2, 12, 0, 0, TAU); g.stroke(); }
    g.restore();
  }
  function ropePath(g, pts, idx) {
    g.beginPath();
    g.moveTo(pts[idx[0]].x, pts[idx[0]].y);
    for (var i = 1; i < idx.length - 1; i++) {
      var a = pts[idx[i]], b = pts[idx[i + 1]];
      g.quadraticCurveTo(a.x, a.y, (a.x + b.x) / 2, (a.y + b.y) / 2);
    }
    var l = pts[idx[idx.length - 1]];
    g.lineTo(l.x, l.y);
  }
  // Three bulb patterns, each 12 s, with a 1.2 s cross-fade.
  function bulbLevel(pattern, n, t) {
    if (pattern === 0) return 0.55 + 0.45 * Math.sin(t * 1.8 + n * 0.25);
    if (pattern === 1) return (Math.floor(t * 5) - n) % 3 === 0 ? 1 : 0.3;
    return 0.35 + 0.65 * Math.max(0, noise(n * 1.7, t * 2.2, 4.2));
  }
  TopEdge.prototype.draw = function (L) {
    var g = L.g, pts = this.points, t = this.t, i, self = this;
    base(L);
    if (this.style === 'icicles') return this.drawIcicles(g);
    if (this.rope && this.rope.length) {
      g.lineCap = 'round';
      var ropeColour = {lights: '#1c2a1c', tinsel: '#d8b04a', spooky: '#6a5a7e', hearts: '#c8305a', bunting: '#d8cfb8', festoon: '#3a2e22', leafgarland: '#5a3a1e'};
      g.strokeStyle = ropeColour[this.style] || '#333'; g.lineWidth = this.style === 'tinsel' ? 3 : 1.6;
      ropePath(g, pts, this.rope); g.stroke();
      if (this.style === 'tinsel') {  // fronds shimmer along the rope
        for (i = 0; i + 1 < this.rope.length; i++) {
          var a = pts[this.rope[i]], b = pts[this.rope[i + 1]];
          for (var f = 0; f < 6; f++) {
            var q = f / 6, x = lerp(a.x, b.x, q), y = lerp(a.y, b.y, q), sh = noise(x * 0.05, t * 1.5, 1.3);
            g.strokeStyle = sh > 0.2 ? '#fff3c0' : f % 2 ? '#e8b04a' : '#c89030';
            g.lineWidth = 1.4;
            g.beginPath(); g.moveTo(x, y); g.lineTo(x + 2 * Math.sin(x + t), y + 6 + 3 * ((i * 7 + f) % 3)); g.stroke();
          }
        }
      }
    }
    var cycle = t / 12, pat = Math.floor(cycle) % 3, prev = (pat + 2) % 3, mix = clamp((t % 12) / 1.2, 0, 1);
    for (i = 0; i < this.items.length; i++) {
      var it = this.items[i], p = it.p, anchor = it.at !== undefined ? pts[it.at] : null;
      // An ornament that would hang over the page's text is left out whole rather than cut.
      if (this.E.covers(p.x - ITEM_REACH, p.y - 2, p.x + ITEM_REACH, p.y + ITEM_REACH * 2)) continue;
      if (anchor && it.kind !== 'bulb') {
        g.strokeStyle = 'rgba(40,30,20,.8)'; g.lineWidth = 1;
        g.beginPath(); g.moveTo(anchor.x, anchor.y); g.lineTo(p.x, p.y); g.stroke();
      }
      var swing = anchor ? Math.atan2(p.x - anchor.x, p.y - anchor.y) * -1 : 0;
      switch (it.kind) {
        case 'bulb': {
          var lv = lerp(bulbLevel(prev, it.n, t), bulbLevel(pat, it.n, t), mix);
          g.fillStyle = '#1c2a1c'; g.fillRect(p.x - 1.5, p.y - 1, 3, 3);
          glowDot(g, p.x, p.y + 4, 2.6, it.colour, lv);
          break;
        }
        case 'bauble':
          g.fillStyle = it.colour;
          g.beginPath(); g.arc(p.x, p.y + 5, 5.5, 0, TAU); g.fill();
          g.fillStyle = 'rgba(255,255,255,.55)'; g.beginPath(); g.arc(p.x - 1.8, p.y + 3.2, 1.6, 0, TAU); g.fill();
          g.fillStyle = '#c8a040'; g.fillRect(p.x - 2, p.y - 1, 4, 2);
          break;
        case 'star':
          g.save(); g.translate(p.x, p.y + 6); g.rotate(swing);
          g.fillStyle = '#ffd86a'; starPath(g, 7, 5, 0.45); g.fill(); g.restore();
          break;
        case 'digit':
          g.save(); g.translate(p.x, p.y + 9); g.rotate(swing);
          g.font = '800 20px Cinzel, Georgia, serif'; g.textAlign = 'center'; g.textBaseline = 'middle';
          g.lineWidth = 3; g.strokeStyle = 'rgba(60,40,10,.85)'; g.strokeText(it.text, 0, 0);
          g.fillStyle = '#ffe08a'; g.shadowColor = 'rgba(255,200,90,.9)'; g.shadowBlur = 8;
          g.fillText(it.text, 0, 0); g.shadowBlur = 0; g.restore();
          break;
        case 'pumpkin':
          pumpkin(g, p.x, p.y + 7, 7, it.seed > 0.4, 0.6 + 0.4 * noise(it.seed * 9, t * 3, 1));
          break;
        case 'bat':
          bat(g, p.x, p.y + 4, 9, t * 2 + it.seed * 6);
          break;
        case 'heart':
          g.save(); g.translate(p.x, p.y + 4); g.rotate(swing); g.fillStyle = it.colour; heartPath(g, 10); g.fill(); g.restore();
          break;
        case 'flag':
          g.fillStyle = it.colour;
          g.beginPath(); g.moveTo(it.a.x, it.a.y); g.lineTo(it.b.x, it.b.y); g.lineTo(p.x, p.y); g.closePath(); g.fill();
          break;
        case 'globe':
          glowDot(g, p.x, p.y + 5, 4.6, '#ffd890', 0.8 + 0.2 * Math.sin(t * 0.7 + it.seed * 9));
          break;
        case 'leaf':
          if (it.hidden > 0) break;
          g.save(); g.translate(p.x, p.y + 5); g.rotate(it.rot + swing); g.fillStyle = it.colour;
          g.beginPath(); g.ellipse(0, 0, 4, 8, 0, 0, TAU); g.fill(); g.restore();
          break;
        case 'lantern': {
          var top = it.up;
          g.strokeStyle = 'rgba(60,20,10,.9)'; g.lineWidth = 1;
          g.beginPath(); g.moveTo(top.x, top.y); g.lineTo(p.x, p.y); g.stroke();
          g.strokeStyle = '#d8281c'; g.lineWidth = 2;
          g.beginPath(); g.moveTo(p.x, p.y + 14 * it.size); g.lineTo(it.tassel[0].x, it.tassel[0].y); g.lineTo(it.tassel[1].x, it.tassel[1].y); g.stroke();
          paperLantern(g, p.x, p.y, it.size, Math.atan2(p.x - top.x, p.y - top.y) * -1, 0.6 + 0.4 * noise(it.seed * 7, t * 2, 0));
          break;
        }
      }
    }
    if (this.style === 'redlanterns') {  // the strings up to the top edge
      g.strokeStyle = 'rgba(60,20,10,.9)'; g.lineWidth = 1;
      this.items.forEach(function (it) {
        var pin = self.points.filter(function (q) { return q.pin && Math.abs(q.x - it.up.x) < 80; })[0];
        if (pin) { g.beginPath(); g.moveTo(pin.x, pin.y); g.lineTo(it.up.x, it.up.y); g.stroke(); }
      });
    }
    for (i = 0; i < this.spiders.length; i++) {
      var sp = this.spiders[i];
      if (sp.len <= 0.5) continue;
      g.strokeStyle = 'rgba(220,220,230,.55)'; g.lineWidth = 0.8;
      g.beginPath(); g.moveTo(sp.x, this.lineY); g.lineTo(sp.x, this.lineY + sp.len); g.stroke();
      spider(g, sp.x, this.lineY + sp.len + 4, 4.5, sp.leg);
    }
  };
  TopEdge.prototype.drawIcicles = function (g) {
    if (!this.strip) return;
    var x0 = this.left, y0 = this.lineY;
    g.drawImage(this.strip, x0, y0, this.strip.width / this.stripK, this.strip.height / this.stripK);
    g.fillStyle = 'rgba(225,240,255,.9)';
    (this.tips || []).forEach(function (tip) {
      if (tip.grow > 0) { g.beginPath(); g.arc(x0 + tip.x, y0 + tip.len + 1 + tip.grow * 1.5, 0.6 + tip.grow * 1.6, 0, TAU); g.fill(); }
    });
    this.drops.forEach(function (d) { g.beginPath(); g.ellipse(d.x, d.y, 1.4, 2.6, 0, 0, TAU); g.fill(); });
    if (this.glint >= 0) {  // a light glint sweeps along the strip
      var gx = x0 + this.glint * (this.width + 120) - 60, grd = g.createLinearGradient(gx - 60, 0, gx + 60, 0);
      grd.addColorStop(0, 'rgba(255,255,255,0)'); grd.addColorStop(0.5, 'rgba(255,255,255,.55)'); grd.addColorStop(1, 'rgba(255,255,255,0)');
      g.save(); g.beginPath(); g.rect(gx - 60, y0, 120, 36); g.clip();
      g.globalCompositeOperation = 'source-atop';
      g.fillStyle = grd; g.fillRect(gx - 60, y0, 120, 36);
      g.restore();
    }
  };

  /* ================= footer props, panel accents, cobwebs ================= */
  function Props(E) {
    this.E = E; this.footer = E.cfg.footer; this.panels = E.cfg.panels; this.t = 0;
    this.wisps = [];
    for (var i = 0; this.footer === 'pumpkins' && i < 6; i++) this.wisps.push({f: rand(), v: rr(6, 16) * (rand() < 0.5 ? -1 : 1), w: rr(70, 140), ph: rand() * TAU, front: i % 2 === 1});
    this.ghost = {state: 'wait', time: rr(3, 8), rise: 0};
  }
  // Where each footer prop stands, as a fraction of the dock's width, and its size.
  var FOOTER_PROPS = {
    pumpkins: [[0.035, 20, 1], [0.085, 15, 0], [0.44, 17, 1], [0.5, 12, 0], [0.6, 19, 1]],
    gifts: [[0.04, 30, 0], [0.085, 24, 1], [0.47, 26, 2], [0.56, 32, 3]],
    eggs: [[0.04, 12, 0], [0.065, 10, 1], [0.45, 12, 2], [0.48, 10, 3], [0.58, 11, 4]]
  };
  var GIFT_COLOURS = [['#c8202a', '#f3d38a'], ['#2f7a3a', '#ffffff'], ['#2a5aa8', '#f3d38a'], ['#f3f0e6', '#c8202a']];
  var EGG_COLOURS = ['#ffb7c5', '#a8d8ff', '#ffe08a', '#b8f0a8', '#d8b8ff'];
  Props.prototype.update = function (dt, A) {
    this.t += dt;
    this.wisps.forEach(function (w) { w.f = (w.f + w.v * dt / Math.max(300, A.footer ? A.footer.width : 1000) + 1) % 1; });
    if (this.panels === 'spooky') this.stepGhost(dt, A);
  };
  Props.prototype.stepGhost = function (dt, A) {
    var g = this.ghost, ptr = this.E.wind.ptr, r = A.panel;
    if (!r || this.E.reduced) { g.rise = 0; return; }
    var gx = r.left + r.width * 0.78, near = ptr.on && Math.hypot(ptr.x - gx, ptr.y - r.top) < 110;
    if (near && g.rise > 0 && g.state !== 'duck') { g.state = 'duck'; g.from = g.rise; g.time = 0.22; g.left = 0.22; }
    g.time -= dt;
    if (g.state === 'wait') { g.rise = 0; if (g.time <= 0 && !near) { g.state = 'rise'; g.time = g.left = 1.4; } }
    else if (g.state === 'rise') { g.rise = smoothstep(1 - g.time / g.left); if (g.time <= 0) { g.state = 'peek'; g.time = rr(3, 6); } }
    else if (g.state === 'peek') { g.rise = 1; if (g.time <= 0) { g.state = 'sink'; g.time = g.left = 0.9; } }
    else if (g.state === 'sink') { g.rise = 1 - smoothstep(1 - g.time / g.left); if (g.time <= 0) { g.state = 'wait'; g.time = rr(25, 60); } }
    else if (g.state === 'duck') { g.rise = g.from * Math.max(0, g.time / g.left); if (g.time <= 0) { g.state = 'wait'; g.time = rr(25, 60); } }
  };
  function ghostShape(g, x, y, s, t) {
    g.save(); g.translate(x, y); g.scale(s, s);
    var grd = g.createLinearGradient(0, -26, 0, 24);
    grd.addColorStop(0, 'rgba(245,248,255,.95)'); grd.addColorStop(1, 'rgba(200,215,240,.55)');
    g.fillStyle = grd;
    g.beginPath(); g.moveTo(-16, 20); g.lineTo(-16, -8); g.bezierCurveTo(-16, -30, 16, -30, 16, -8); g.lineTo(16, 20);
    for (var i = 0; i < 4; i++) g.quadraticCurveTo(12 - i * 8, 14 + 6 * Math.sin(t * 5 + i), 8 - i * 8, 20);
    g.closePath(); g.fill();
    g.fillStyle = '#1a1a2a';
    g.beginPath(); g.ellipse(-6, -9, 3, 4.2, 0, 0, TAU); g.ellipse(6, -9, 3, 4.2, 0, 0, TAU); g.fill();
    g.beginPath(); g.ellipse(0, 2, 3, 4, 0, 0, TAU); g.fill();
    g.restore();
  }
  // Panel back parts: the ghost rises from behind the notes card's top edge (clipped to above it).
  Props.prototype.drawBack = function (L, A) {
    if (this.panels !== 'spooky' || !A.panel || this.ghost.rise <= 0) return;
    var g = L.g, r = A.panel, s = this.E.profile.propScale * 1.3, clear = this.E.profile.ghostClearance;
    var y = r.top + clear + 22 * s - this.ghost.rise * (44 * s + clear);
    base(L);
    g.save(); g.beginPath(); g.rect(r.left, 0, r.width, r.top); g.clip();
    ghostShape(g, r.left + r.width * 0.78, y, s, this.t);
    g.restore();
  };
  // Panel accents in the gap between the notes card's title and its actions.
  Props.prototype.drawPanels = function (L, A) {
    var g = L.g, s = this.E.profile.propScale, t = this.t;
    base(L);
    if ((this.panels === 'spooky' || this.panels === 'lantern') && A.title && A.actions) {
      var x0 = A.title.right, x1 = A.actions.left, cy = (A.title.top + A.title.bottom) / 2;
      if (x1 - x0 > 30 * s) {
        var cx = (x0 + x1) / 2;
        if (this.panels === 'spooky') pumpkin(g, cx, cy, 13 * s, true, this.E.reduced ? 1 : 0.6 + 0.4 * noise(3, t * 3, 0));
        else paperLantern(g, cx, cy, s, this.E.reduced ? 0 : 0.06 * Math.sin(t * 1.3), this.E.reduced ? 1 : 0.7 + 0.3 * noise(5, t * 2, 0));
      }
    }
    if (this.panels === 'spooky' && A.panel2) this.E.webs.drawCorner(g, A.panel2.right, A.panel2.top, 70, Math.PI / 2, Math.PI, 'pale', t);
  };
  Props.prototype.drawWisps = function (L, A, front) {
    if (!A.footer || !this.wisps.length) return;
    var g = L.g, r = A.footer;
    base(L);
    for (var i = 0; i < this.wisps.length; i++) {
      var w = this.wisps[i];
      if (w.front !== front) continue;
      var x = r.left + w.f * r.width, y = r.top - 6 + 3 * Math.sin(this.t * 0.5 + w.ph);
      var grd = g.createRadialGradient(x, y, 0, x, y, w.w / 2);
      grd.addColorStop(0, 'rgba(190,200,215,.22)'); grd.addColorStop(1, 'rgba(190,200,215,0)');
      g.fillStyle = grd;
      g.save(); g.translate(x, y); g.scale(1, 0.28); g.translate(-x, -y);
      g.beginPath(); g.arc(x, y, w.w / 2, 0, TAU); g.fill(); g.restore();
    }
  };
  // Where each footer prop stands: at its place along the dock unless the page's text is there,
  // then at the nearest free place within PROP_SHIFT; none left, it is not put up.
  var PROP_SHIFT = 240;
  Props.prototype.footerSpots = function (A) {
    var list = FOOTER_PROPS[this.footer], E = this.E, r = A.footer, s = E.profile.propScale;
    var key = E.clearKey + '|' + Math.round(r.left) + ',' + Math.round(r.top) + ',' + Math.round(r.width);
    if (key === this.spotsKey) return this.spots;
    this.spotsKey = key;
    this.spots = list.map(function (item) {
      var x = r.left + item[0] * r.width, size = item[1] * s, half = size * 1.1, high = size * 2.1;
      for (var d = 0; d <= PROP_SHIFT; d += 4) {
        for (var side = 1; side >= -1; side -= 2) {
          var at = x + side * d;
          if (at - half >= r.left && at + half <= r.right && !E.covers(at - half, r.top - high, at + half, r.top)) return at;
          if (!d) break;
        }
      }
      return null;
    });
    return this.spots;
  };
  Props.prototype.drawFooter = function (L, A) {
    var list = FOOTER_PROPS[this.footer];
    if (!list || !A.footer) return;
    var g = L.g, r = A.footer, s = this.E.profile.propScale, t = this.t, reduced = this.E.reduced, spots = this.footerSpots(A);
    base(L);
    for (var i = 0; i < list.length; i++) {
      if (spots[i] === null) continue;
      var x = spots[i], size = list[i][1] * s, y = r.top;
      if (this.footer === 'pumpkins') {
        pumpkin(g, x, y - size * 0.78, size, list[i][2] === 1, reduced ? 1 : 0.55 + 0.45 * noise(i * 3.3, t * 3.2, 2));
      } else if (this.footer === 'gifts') {
        var c = GIFT_COLOURS[list[i][2]], w = size * 1.5, h = size * (1.1 + 0.2 * (i % 2));
        g.fillStyle = c[0]; g.fillRect(x - w / 2, y - h, w, h);
        g.fillStyle = 'rgba(0,0,0,.18)'; g.fillRect(x + w / 4, y - h, w / 4, h);
        g.fillStyle = c[1]; g.fillRect(x - 2 * s, y - h, 4 * s, h); g.fillRect(x - w / 2, y - h * 0.62, w, 3.5 * s);
        g.strokeStyle = c[1]; g.lineWidth = 2.5 * s;
        g.beginPath(); g.ellipse(x - 5 * s, y - h - 3 * s, 5 * s, 3 * s, -0.4, 0, TAU); g.ellipse(x + 5 * s, y - h - 3 * s, 5 * s, 3 * s, 0.4, 0, TAU); g.stroke();
      } else if (this.footer === 'eggs') {
        g.fillStyle = EGG_COLOURS[list[i][2]];
        g.beginPath(); g.ellipse(x, y - size, size * 0.72, size, (i % 2 ? 0.2 : -0.15), 0, TAU); g.fill();
        g.strokeStyle = 'rgba(255,255,255,.75)'; g.lineWidth = 2 * s;
        g.beginPath(); g.moveTo(x - size * 0.6, y - size); g.lineTo(x - size * 0.3, y - size * 1.2); g.lineTo(x, y - size); g.lineTo(x + size * 0.3, y - size * 1.2); g.lineTo(x + size * 0.6, y - size); g.stroke();
      }
    }
    if (this.footer === 'eggs') {
      [0.02, 0.52].forEach(function (f) {
        var gx = r.left + f * r.width;
        g.strokeStyle = '#6aa84a'; g.lineWidth = 2 * s;
        for (var b = 0; b < 7; b++) {
          var sway = reduced ? 0 : Math.sin(t * 1.4 + b) * 2;
          g.beginPath(); g.moveTo(gx + b * 4 * s, r.top); g.quadraticCurveTo(gx + b * 4 * s + sway, r.top - 10 * s, gx + (b * 4 - 3 + (b % 3) * 3) * s + sway, r.top - (14 + (b % 3) * 5) * s); g.stroke();
        }
      });
    }
  };

  /* Quarter cobwebs on their own canvas over the whole window (above the dock, below the title bar). */
  function Webs(E) {
    this.E = E;
    this.spider = makeSpider(0, 24, 58, rand);
    this.spider.len = 0;
    this.sideKey = this.playKey = '';
    this.sideBox = this.playBox = null;
  }
  // A quarter web from a corner: radial threads between angles a0…a1, sagging rings between them.
  Webs.prototype.drawCorner = function (g, cx, cy, R, a0, a1, ink, t) {
    var spokes = 7, rings = 7, i, j, sway = 0;
    g.save();
    g.strokeStyle = ink === 'dark' ? 'rgba(25,20,15,.55)' : 'rgba(225,230,240,.42)';
    g.lineWidth = 0.9;
    var ang = [];
    for (i = 0; i < spokes; i++) ang.push(a0 + (a1 - a0) * (i / (spokes - 1)) + sway * Math.sin(i));
    for (i = 0; i < spokes; i++) { g.beginPath(); g.moveTo(cx, cy); g.lineTo(cx + Math.cos(ang[i]) * R, cy + Math.sin(ang[i]) * R); g.stroke(); }
    for (j = 1; j <= rings; j++) {
      var rad = R * (j / rings) * (0.92 + 0.04 * Math.sin(j * 1.7));
      g.beginPath();
      for (i = 0; i < spokes; i++) {
        var x = cx + Math.cos(ang[i]) * rad, y = cy + Math.sin(ang[i]) * rad;
        if (!i) { g.moveTo(x, y); continue; }
        var mid = (ang[i] + ang[i - 1]) / 2, sag = rad * 0.86;
        g.quadraticCurveTo(cx + Math.cos(mid) * sag, cy + Math.sin(mid) * sag, x, y);
      }
      g.stroke();
    }
    g.restore();
  };
  // Dark ink on a bright button, pale on a dark one.
  function inkFor(el) {
    var cs = window.getComputedStyle(el), text = cs.backgroundImage + ' ' + cs.backgroundColor, m, sum = 0, n = 0;
    var re = /rgba?\((\d+),\s*(\d+),\s*(\d+)/g;
    while ((m = re.exec(text))) { sum += 0.2126 * m[1] + 0.7152 * m[2] + 0.0722 * m[3]; n++; }
    var hex = text.match(/#[0-9a-f]{6}/gi) || [];
    hex.forEach(function (hx) { var v = parseInt(hx.slice(1), 16); sum += 0.2126 * (v >> 16) + 0.7152 * (v >> 8 & 255) + 0.0722 * (v & 255); n++; });
    return n && sum / n > 140 ? 'dark' : 'pale';
  }
  function roundRect(g, x, y, w, h, r) {
    g.beginPath(); g.moveTo(x + r, y); g.arcTo(x + w, y, x + w, y + h, r); g.arcTo(x + w, y + h, x, y + h, r);
    g.arcTo(x, y + h, x, y, r); g.arcTo(x, y, x + w, y, r); g.closePath();
  }
  Webs.prototype.update = function (dt, A) {
    if (!A.side) return;
    var R = 150, sx = A.side.left + R * 0.46 * Math.SQRT1_2, sy = A.side.top + R * 0.46 * Math.SQRT1_2;
    this.spider.x = sx; this.spider.y0 = sy;
    stepSpider(this.spider, dt, this.E.wind, sy, this.E.reduced);
  };
  // Each corner is drawn again only when its spider moved or its element did, and only its own
  // box is cleared: the layer covers the window, and a repaint is as large as what changed.
  Webs.prototype.draw = function (L, A, t) {
    var g = L.g, E = this.E, box = function (r) { return r ? Math.round(r.left) + ',' + Math.round(r.top) + ',' + Math.round(r.width) + ',' + Math.round(r.height) : '-'; };
    var common = E.W + 'x' + E.H + '|' + E.clearKey;
    var sp = this.spider, self = this;
    var sideKey = common + '|' + box(A.side) + '|' + Math.round(sp.len * 2) + '|' + (sp.len > 0 ? Math.round(sp.leg * 2) : 0);
    var playKey = common + '|' + box(A.play) + '|' + (A.playEl ? A.playEl.className : '');
    var sideBox = A.side ? {left: A.side.left - 2, top: A.side.top - 2, right: A.side.left + 152, bottom: Math.max(A.side.top + 152, (sp.y0 || A.side.top) + sp.len + 14)} : null;
    var playBox = A.play && A.playEl ? {left: A.play.left - 2, top: A.play.top - 2, right: A.play.right + 2, bottom: A.play.bottom + 2} : null;
    function redraw(part, key, area, paint) {
      if (key === self[part + 'Key']) return;
      self[part + 'Key'] = key;
      var was = self[part + 'Box'], b = was && area ? {left: Math.min(was.left, area.left), top: Math.min(was.top, area.top),
        right: Math.max(was.right, area.right), bottom: Math.max(was.bottom, area.bottom)} : was || area;
      self[part + 'Box'] = area;
      if (!b) return;
      base(L);
      g.save();
      g.beginPath(); g.rect(b.left, b.top, b.right - b.left, b.bottom - b.top); g.clip();
      g.clearRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
      if (area) paint();
      E.eraseClear(L);  // the webs hang beside the labels, never over them
      g.restore();
    }
    redraw('side', sideKey, sideBox, function () {
      self.drawCorner(g, A.side.left, A.side.top, 150, 0, Math.PI / 2, 'pale', t);
      var y0 = sp.y0 || A.side.top;
      g.strokeStyle = 'rgba(225,230,240,.5)'; g.lineWidth = 0.8;
      g.beginPath(); g.moveTo(sp.x, y0); g.lineTo(sp.x, y0 + sp.len); g.stroke();
      spider(g, sp.x, y0 + sp.len + 4, 5, sp.leg);
    });
    redraw('play', playKey, playBox, function () {
      var b = A.play, R = clamp(b.width * 0.58, 40, 170);
      if (self.inkKey !== A.playEl.className) { self.inkKey = A.playEl.className; self.ink = inkFor(A.playEl); }
      g.save(); roundRect(g, b.left, b.top, b.width, b.height, 12); g.clip();
      self.drawCorner(g, b.left, b.bottom, R, -Math.PI / 2, 0, self.ink, t);
      g.restore();
    });
  };

  /* ================= flyers and wind streaks ================= */
  var FLYER_TIMES = {ghosts: [4, 10, 26, 55], bats: [12, 22, 40, 80], sleigh: [14, 28, 100, 170], fireworks: [1.5, 4, 3, 8],
    shootingstars: [4, 10, 12, 30]};
  function Flyers(E) {
    this.E = E;
    var type = E.cfg.flyers, rate = E.cfg.rate, self = this;
    this.kinds = type === 'spooky' ? ['ghosts', 'bats'] : type === 'none' ? [] : [type];
    this.rate = rate;
    this.next = {};
    this.kinds.forEach(function (k) { var tm = FLYER_TIMES[k]; if (tm) self.next[k] = rr(tm[0], tm[1]) / rate; });
    this.ghosts = []; this.flocks = []; this.sleighs = []; this.rockets = []; this.sparks = []; this.stars = []; this.butterflies = [];
    if (this.kinds.indexOf('butterflies') >= 0) {
      var n = clamp(Math.round(3 * rate), 1, 6);
      for (var i = 0; i < n; i++) this.butterflies.push({x: rand() * E.W, y: rr(0.25, 0.7) * E.H, vx: 0, vy: 0, ph: rand() * TAU, hue: rand(), seed: rand() * 50, a: 1});
    }
  }
  Flyers.prototype.spawn = function (kind) {
    var E = this.E, W = E.W, H = E.H, dir = rand() < 0.5 ? 1 : -1, i;
    if (kind === 'ghosts') {
      if (this.ghosts.length >= 2) return;
      this.ghosts.push({x: dir > 0 ? -40 : W + 40, y: rr(0.15, 0.55) * H, v: rr(28, 48) * dir, loop: rand() < 0.4 ? 0 : -1, ph: rand() * TAU, a: 1});
    } else if (kind === 'bats') {
      var n = 4 + Math.floor(rand() * 4), y = rr(0.15, 0.5) * H, flock = {age: 0, tx: dir > 0 ? W + 300 : -300, ty: rr(0.1, 0.5) * H, speed: rr(110, 210), bats: []};
      for (i = 0; i < n; i++) flock.bats.push({x: (dir > 0 ? -60 : W + 60) - dir * rand() * 60, y: y + rr(-30, 30), vx: dir * 120, vy: 0, flap: rand() * TAU});
      this.flocks.push(flock);
    } else if (kind === 'sleigh') {
      if (this.sleighs.length) return;
      this.sleighs.push({f: 0, dir: dir, dur: rr(8, 11), a: 1});
    } else if (kind === 'fireworks') {
      this.rocket();
      if (rand() < 0.3) this.rocket();
    } else if (kind === 'shootingstars') {
      var ang = rr(0.25, 0.55), sp = rr(1100, 1500);
      this.stars.push({x: rr(0.1, 0.9) * W, y: rr(0.05, 0.3) * H, vx: Math.cos(ang) * sp * dir, vy: Math.sin(ang) * sp, age: 0, life: rr(0.55, 0.85)});
    }
  };
  // A visitor fades out while it passes over the page's text and back in beyond it.
  var FADE_PER_S = 4;
  function fadeOver(E, f, dt, x0, y0, x1, y1) {
    var target = E.covers(x0, y0, x1, y1) ? 0 : 1;
    f.a = target > f.a ? Math.min(target, f.a + FADE_PER_S * dt) : Math.max(target, f.a - FADE_PER_S * dt);
  }
  // The sleigh crosses just under the top edge; its team runs ahead of it.
  function sleighAt(E, s) {
    var top = E.A.top ? E.A.top.bottom : 0;
    return {x: s.dir > 0 ? lerp(-220, E.W + 60, s.f) : lerp(E.W + 220, -60, s.f), y: top + 26 + 10 * Math.sin(s.f * 9)};
  }
  Flyers.prototype.rocket = function () {
    var E = this.E, pal = E.palette.fireworks;
    this.rockets.push({x: rr(0.15, 0.85) * E.W, y: E.H - 120, vy: -rr(380, 520), vx: rr(-30, 30), top: rr(0.12, 0.4) * E.H, colour: pal[Math.floor(rand() * pal.length)]});
  };
  Flyers.prototype.update = function (dt) {
    var E = this.E, W = E.W, H = E.H, self = this, i, j;
    for (var k in this.next) {
      this.next[k] -= dt;
      if (this.next[k] <= 0) { var tm = FLYER_TIMES[k]; this.next[k] = rr(tm[2], tm[3]) / this.rate; this.spawn(k); }
    }
    for (i = this.ghosts.length - 1; i >= 0; i--) {
      var gh = this.ghosts[i];
      gh.ph += dt;
      if (gh.loop >= 0 && gh.loop < TAU && Math.abs(gh.x - W / 2) < 200) gh.loop += dt * 1.6;  // a loop once, mid-way
      var lx = gh.loop > 0 && gh.loop < TAU ? Math.sin(gh.loop) * 2.2 : 1;
      gh.x += gh.v * dt * lx; gh.y += Math.sin(gh.ph * 1.3) * 8 * dt + (gh.loop > 0 && gh.loop < TAU ? -Math.cos(gh.loop) * 60 * dt : 0);
      fadeOver(E, gh, dt, gh.x - 24, gh.y - 30, gh.x + 24, gh.y + 24);
      if (gh.x < -80 || gh.x > W + 80) this.ghosts.splice(i, 1);
    }
    for (i = this.flocks.length - 1; i >= 0; i--) {
      var f = this.flocks[i];
      f.age += dt;
      if (f.age > 30) { this.flocks.splice(i, 1); continue; }
      f.bats.forEach(function (b) {
        var sx = 0, sy = 0, ax = 0, ay = 0, cx = 0, cy = 0, n = 0;
        f.bats.forEach(function (o) {
          if (o === b) return;
          var dx = o.x - b.x, dy = o.y - b.y, d = Math.hypot(dx, dy);
          if (d < 24 && d > 0) { sx -= dx / d; sy -= dy / d; }
          if (d < 70) { ax += o.vx; ay += o.vy; cx += o.x; cy += o.y; n++; }
        });
        var tx = f.tx - b.x, ty = f.ty - b.y, td = Math.hypot(tx, ty) || 1;
        var wx = tx / td * f.speed, wy = ty / td * f.speed;
        if (n) { wx += (ax / n - b.vx) * 0.3 + (cx / n - b.x) * 0.8; wy += (ay / n - b.vy) * 0.3 + (cy / n - b.y) * 0.8; }
        wx += sx * 90; wy += sy * 90 + Math.sin(b.flap * 0.5) * 30;
        b.vx += (wx - b.vx) * Math.min(1, dt * 2.5); b.vy += (wy - b.vy) * Math.min(1, dt * 2.5);
        b.x += b.vx * dt; b.y += b.vy * dt; b.flap += dt * 16;
      });
    }
    for (i = this.sleighs.length - 1; i >= 0; i--) {
      var s = this.sleighs[i], at = sleighAt(E, s);
      s.f += dt / s.dur;
      fadeOver(E, s, dt, at.x - (s.dir > 0 ? 22 : 126), at.y - 14, at.x + (s.dir > 0 ? 126 : 22), at.y + 14);
      if (s.f > 1) this.sleighs.splice(i, 1);
    }
    for (i = this.rockets.length - 1; i >= 0; i--) {
      var r = this.rockets[i];
      r.x += r.vx * dt; r.y += r.vy * dt; r.vy += 160 * dt;
      if (r.y <= r.top || r.vy >= 0) {
        var n2 = 40 + Math.floor(rand() * 30);
        for (j = 0; j < n2; j++) { var a = rand() * TAU, v = rr(60, 200); self.sparks.push({x: r.x, y: r.y, vx: Math.cos(a) * v, vy: Math.sin(a) * v, age: 0, life: rr(1, 1.8), colour: r.colour}); }
        this.rockets.splice(i, 1);
      }
    }
    for (i = this.sparks.length - 1; i >= 0; i--) {
      var sp = this.sparks[i];
      sp.age += dt; sp.vx *= Math.exp(-1.6 * dt); sp.vy = sp.vy * Math.exp(-1.6 * dt) + 70 * dt;
      sp.x += sp.vx * dt; sp.y += sp.vy * dt;
      if (sp.age > sp.life) this.sparks.splice(i, 1);
    }
    for (i = this.stars.length - 1; i >= 0; i--) {
      var st = this.stars[i];
      st.age += dt; st.x += st.vx * dt; st.y += st.vy * dt;
      if (st.age > st.life) this.stars.splice(i, 1);
    }
    this.butterflies.forEach(function (b) {
      b.ph += dt * 14;
      var wx = noise(b.seed, E.wind.t * 0.15, 0) * 60, wy = noise(b.seed + 20, E.wind.t * 0.15, 0) * 40;
      var w = E.wind.at(b.x, b.y, false);
      b.vx += (wx + w.x * 0.3 - b.vx) * Math.min(1, dt * 1.5); b.vy += (wy + w.y * 0.3 - b.vy) * Math.min(1, dt * 1.5);
      b.x += b.vx * dt; b.y += b.vy * dt;
      fadeOver(E, b, dt, b.x - 10, b.y - 10, b.x + 10, b.y + 8);
      if (b.x < 20) b.vx += 60 * dt; if (b.x > W - 20) b.vx -= 60 * dt;
      if (b.y < 70) b.vy += 60 * dt; if (b.y > H - 160) b.vy -= 60 * dt;
    });
  };
  Flyers.prototype.drawBack = function (L) {
    var g = L.g, t = this.E.wind.t, i;
    base(L);
    for (i = 0; i < this.ghosts.length; i++) {
      var gh = this.ghosts[i];
      if (gh.a <= 0) continue;
      g.globalAlpha = 0.75 * gh.a;
      g.save(); g.translate(gh.x, gh.y); if (gh.v < 0) g.scale(-1, 1); g.rotate(0.12 * Math.sin(gh.ph * 2));
      ghostShape(g, 0, 0, 0.9, t); g.restore();
    }
    g.globalAlpha = 1;
    this.flocks.forEach(function (f) { f.bats.forEach(function (b) { bat(g, b.x, b.y, 11, b.flap); }); });
    for (i = 0; i < this.rockets.length; i++) { var r = this.rockets[i]; glowDot(g, r.x, r.y, 1.8, '#fff2c0', 1); }
    g.globalCompositeOperation = 'lighter';
    for (i = 0; i < this.sparks.length; i++) {
      var s = this.sparks[i], a = 1 - s.age / s.life;
      g.globalAlpha = a; g.fillStyle = s.colour; g.fillRect(s.x - 1.2, s.y - 1.2, 2.4, 2.4);
    }
    for (i = 0; i < this.stars.length; i++) {
      var st = this.stars[i], f = Math.sin(Math.PI * st.age / st.life), len = 0.09;
      var grd = g.createLinearGradient(st.x, st.y, st.x - st.vx * len, st.y - st.vy * len);
      grd.addColorStop(0, 'rgba(255,255,255,' + f + ')'); grd.addColorStop(1, 'rgba(255,255,255,0)');
      g.globalAlpha = 1; g.strokeStyle = grd; g.lineWidth = 2;
      g.beginPath(); g.moveTo(st.x, st.y); g.lineTo(st.x - st.vx * len, st.y - st.vy * len); g.stroke();
    }
    g.globalCompositeOperation = 'source-over'; g.globalAlpha = 1;
    this.butterflies.forEach(function (b) {
      if (b.a <= 0) return;
      var w = Math.abs(Math.sin(b.ph));
      g.save(); g.globalAlpha = b.a; g.translate(b.x, b.y); g.rotate(Math.atan2(b.vy, b.vx) * 0.3);
      g.fillStyle = 'hsl(' + Math.round(b.hue * 360) + ',80%,65%)';
      g.beginPath(); g.ellipse(-4 * w, -3, 5 * w + 0.5, 6, -0.5, 0, TAU); g.ellipse(4 * w, -3, 5 * w + 0.5, 6, 0.5, 0, TAU); g.fill();
      g.fillStyle = '#222'; g.fillRect(-0.8, -6, 1.6, 10); g.restore();
    });
  };
  // The sleigh crosses just under the top edge, on the front layer.
  Flyers.prototype.drawFront = function (L) {
    if (!this.sleighs.length) return;
    var g = L.g;
    base(L);
    this.sleighs.forEach(function (s) {
      if (s.a <= 0) return;
      var at = sleighAt(this.E, s), x = at.x, y = at.y;
      g.save(); g.globalAlpha = s.a; g.translate(x, y); if (s.dir < 0) g.scale(-1, 1);
      g.fillStyle = '#2a1a12';
      for (var i = 0; i < 3; i++) {
        var rx = 40 + i * 34, bob = Math.sin(s.f * 60 + i) * 2;
        g.beginPath(); g.ellipse(rx, bob, 10, 5, 0, 0, TAU); g.fill();
        g.fillRect(rx - 8, bob + 2, 2, 8); g.fillRect(rx + 6, bob + 2, 2, 8);
        g.beginPath(); g.moveTo(rx + 8, bob - 3); g.lineTo(rx + 14, bob - 12); g.lineTo(rx + 11, bob - 2); g.fill();
      }
      g.fillStyle = '#b3202a'; g.beginPath(); g.moveTo(-18, -6); g.lineTo(22, -6); g.lineTo(18, 8); g.lineTo(-14, 8); g.closePath(); g.fill();
      g.strokeStyle = '#d8b04a'; g.lineWidth = 1.5; g.beginPath(); g.moveTo(-20, 11); g.lineTo(24, 11); g.quadraticCurveTo(30, 11, 28, 4); g.stroke();
      g.strokeStyle = 'rgba(60,40,30,.8)'; g.lineWidth = 0.8; g.beginPath(); g.moveTo(22, 0); g.lineTo(40, 0); g.stroke();
      g.restore();
    }, this);
  };

  function Streaks(E) {
    this.E = E; this.list = [];
  }
  Streaks.prototype.release = function (x, y) {
    if (this.list.length >= 8) return;
    var pts = [];
    for (var i = 0; i < 16; i++) pts.push({x: x - i * 6, y: y + rr(-2, 2)});
    this.list.push({pts: pts, age: 0, life: rr(1.8, 3.4)});
  };
  Streaks.prototype.update = function (dt) {
    var wind = this.E.wind;
    for (var i = this.list.length - 1; i >= 0; i--) {
      var s = this.list[i];
      s.age += dt;
      if (s.age >= s.life) { this.list.splice(i, 1); continue; }
      for (var j = 0; j < s.pts.length; j++) { var p = s.pts[j], a = wind.at(p.x, p.y, false); p.x += a.x * dt; p.y += a.y * dt; }
    }
  };
  Streaks.prototype.draw = function (L) {
    var g = L.g;
    base(L);
    g.lineWidth = 1.2; g.lineCap = 'round';
    for (var i = 0; i < this.list.length; i++) {
      var s = this.list[i], a = Math.sin(Math.PI * s.age / s.life) * 0.32;
      g.strokeStyle = 'rgba(225,235,250,' + a.toFixed(3) + ')';
      g.beginPath(); g.moveTo(s.pts[0].x, s.pts[0].y);
      for (var j = 1; j < s.pts.length; j++) g.lineTo(s.pts[j].x, s.pts[j].y);
      g.stroke();
    }
  };

  /* ================= the engine ================= */
  var FRAME_GAP = 1000 / 30 - 2, MAX_DT = 0.05, LOOKUP_EVERY = 60, TEXT_EVERY = 15;
  // How far the weather layers reach below the dock's top edge (CSS pixels): what sits on the
  // dock (snow piles, props) stands above that edge.
  var BAND_MARGIN = 6;
  // Props keep this far from the page's text (CSS pixels).
  var CLEAR_MARGIN = 3;
  // Under software rendering (the host marks <html data-rendering="software">) WebKit repaints
  // every changed rectangle of the window on the processor, and what that costs grows with the
  // rectangle's area whatever lies in it: here about 2 ms for any repaint and 25 ms more for the
  // weather layers' 1280 x 686 pixels, however few of the page's elements were visible. So there
  // the engine draws as many frames a second as SOFT_AREA pixels a second allow (2.7 for the
  // launcher's window, at least SOFT_FPS_MIN, at most SOFT_FPS_MAX) and sleeps on a timer in
  // between (an animation-frame request at every vsync costs the renderer by itself). Each drawn
  // frame steps the simulation in slices of SIM_STEP (at most the 1/20 s a step may take), so
  // everything keeps its real speed and the physics its time step.
  var SOFT_AREA = 2.4e6, SOFT_FPS_MIN = 2, SOFT_FPS_MAX = 5, SIM_STEP = 1 / 20, MAX_STEPS = 12, SOFT_WAKE_MS = 12;
  var ANCHOR_KEYS = ['top', 'footer', 'panel', 'panelHead', 'title', 'actions', 'panel2', 'side', 'play'];
  var ANCHOR_SELECTORS = {top: 'top', footer: 'footer', panel: 'panel', panelHead: 'panelHead', title: 'panelTitle',
    actions: 'panelActions', panel2: 'panel2', side: 'side', play: 'play'};

  function Engine(host, config, profile) {
    var E = this, doc = host.ownerDocument || document;
    this.host = host; this.doc = doc; this.profile = profile;
    this.cfg = readConfig(config);
    this.palette = paletteOf(this.cfg.event);
    this.reduced = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
    this.quality = 1;
    this.W = window.innerWidth; this.H = window.innerHeight;
    this.frameNo = 0; this.drawn = 0; this.errors = 0; this.dead = false; this.paused = false;
    this.software = doc.documentElement.dataset.rendering === 'software';
    this.gap = FRAME_GAP;
    this.timer = 0;
    this.raf = 0; this.last = -1; this.avg = 0; this.slowFor = 0; this.fastFor = 0;
    this.cache = {}; this.tried = {}; this.A = {}; this.scrollY = 0;
    this.clear = []; this.clearKey = ''; this.scrollSeen = typeof WeakMap === 'function' ? new WeakMap() : null;
    this.stillKey = '';
    this.listeners = [];
    this.layers = [];
    // Build everything first; a failure here is cleaned up by the caller through teardown().
    this.back = this.layer(host, profile.backZ, profile.backCap, false);
    this.front = this.layer(host, profile.frontZ, profile.frontCap, false);
    this.web = this.cfg.cobwebs ? this.layer(doc.body, profile.webZ, profile.frontCap, true) : null;
    this.wind = new Wind(this.cfg.wind, {finePointer: !!(window.matchMedia && window.matchMedia('(pointer: fine)').matches)});
    this.weather = new Weather(this);
    this.loose = new Weather(this, 'leaves');
    this.streaks = new Streaks(this);
    this.surfaces = new Surfaces(this);
    this.top = new TopEdge(this);
    this.props = new Props(this);
    this.webs = new Webs(this);
    this.flyers = new Flyers(this);
    if (this.cfg.wind.streaks && !this.reduced) {
      this.wind.onGust = function (g) {
        var n = 2 + Math.floor(rand() * 3);
        for (var i = 0; i < n; i++) E.streaks.release(clamp(g.front + g.dir * g.w * 2, 0, E.W), rr(0.1, 0.85) * E.H);
      };
      this.wind.onSwirl = function (v) { E.streaks.release(v.x - v.rc, v.y); E.streaks.release(v.x + v.rc, v.y); };
    }
    this.measure(true);
    this.sizeLayers();
    this.weather.populate();
    this.top.fit(this.A.topLine);
    this.surfaces.measure(this.A);

    this.on(window, 'resize', function () {
      clearTimeout(E.resizeTimer);
      E.resizeTimer = setTimeout(function () { E.resize(); }, 120);
    });
    this.on(window, 'pointermove', function (e) { E.wind.pointerMove(e.clientX, e.clientY, performance.now()); }, {passive: true});
    this.on(window, 'mouseout', function (e) { if (!e.relatedTarget) E.wind.pointerGone(); });
    this.on(window, 'blur', function () { E.wind.pointerGone(); });
    this.on(doc, 'scroll', function (e) { E.scrolled(e.target); }, {capture: true, passive: true});
    this.schedule();
  }
  Engine.prototype.on = function (target, type, fn, opts) {
    target.addEventListener(type, fn, opts || false);
    this.listeners.push([target, type, fn, opts || false]);
  };
  Engine.prototype.layer = function (parent, z, cap, fixed) {
    var c = this.doc.createElement('canvas');
    c.className = 'festive-layer';
    c.setAttribute('aria-hidden', 'true');
    c.style.cssText = 'position:' + (fixed ? 'fixed' : 'absolute') + ';left:0;top:0;width:100%;height:100%;pointer-events:none;z-index:' + z;
    parent.appendChild(c);
    // The weather layers end just below the dock's top edge (the dock covers what lies lower),
    // so a frame repaints that much less of the window; the cobweb layer covers the window.
    var L = {c: c, g: c.getContext('2d'), cap: cap, k: 1, x: 0, y: 0, banded: !fixed, bottom: -1};
    this.layers.push(L);
    if (!L.g) throw new Error('no 2-D canvas');
    return L;
  };
  Engine.prototype.pixelRatio = function (cap) {
    var page = window.Motion && typeof window.Motion.pixelRatio === 'function' ? window.Motion.pixelRatio() : (window.devicePixelRatio || 1);
    return Math.min(cap, page);
  };
  Engine.prototype.sizeLayers = function () {
    var self = this, bottom = this.bandBottom();
    this.layers.forEach(function (L) {
      L.k = self.pixelRatio(L.cap);
      var h = L.banded ? bottom : self.H;
      L.bottom = h;
      if (L.banded) L.c.style.height = h + 'px';
      L.c.width = Math.max(1, Math.round(self.W * L.k)); L.c.height = Math.max(1, Math.round(h * L.k));
    });
    if (this.software) {
      // The repaint is in the screen's pixels, whatever the canvases' own resolution.
      var dpr = window.devicePixelRatio || 1, area = this.W * bottom * dpr * dpr;
      this.softFps = clamp(SOFT_AREA / Math.max(1, area), SOFT_FPS_MIN, SOFT_FPS_MAX);
      this.gap = 1000 / this.softFps - 2;
    }
  };
  // Where the weather layers end: a few pixels below the dock's top edge, or the window's bottom.
  Engine.prototype.bandBottom = function () {
    var f = this.A.footer;
    return f && f.top > 0 && f.top < this.H ? Math.min(this.H, Math.ceil(f.top) + BAND_MARGIN) : this.H;
  };
  // The dock moved (or appeared): the weather layers follow its top edge.
  Engine.prototype.followBand = function () {
    var bottom = this.bandBottom(), self = this;
    if (this.layers.some(function (L) { return L.banded && L.bottom !== bottom; })) {
      this.sizeLayers();
      this.stillKey = '';
    }
  };
  // Page elements by selector: a cached element that left the document is looked up again at
  // once, a missing one every 60 frames; the title and actions only every 15th frame.
  Engine.prototype.element = function (key, force) {
    var el = this.cache[key];
    if (el && el.isConnected) return el;
    if (el || force || this.frameNo - (this.tried[key] || -1e9) >= LOOKUP_EVERY) {
      this.tried[key] = this.frameNo;
      el = this.doc.querySelector(this.profile[ANCHOR_SELECTORS[key]]);
      this.cache[key] = el || null;
      return el;
    }
    return null;
  };
  Engine.prototype.measure = function (force) {
    var A = this.A;
    for (var i = 0; i < ANCHOR_KEYS.length; i++) {
      var key = ANCHOR_KEYS[i];
      if ((key === 'title' || key === 'actions') && !force && this.frameNo % TEXT_EVERY !== 0) continue;
      var el = this.element(key, force), r = el ? el.getBoundingClientRect() : null;
      A[key] = r && (r.width > 0 || r.height > 0) ? r : null;
      if (key === 'play') A.playEl = A[key] ? el : null;
    }
    // The title bar draws above this layer, so the top-edge decorations hang from its lower edge.
    A.topLine = A.top ? {left: A.top.left, width: A.top.width, top: Math.round(A.top.bottom)} : null;
    if (force || this.frameNo % TEXT_EVERY === 0) this.measureClear();
  };
  // The boxes no prop may cover, each with a small margin; the key changes when one of them does.
  Engine.prototype.measureClear = function () {
    var boxes = [], key = '', list = this.profile.clear ? this.doc.querySelectorAll(this.profile.clear) : [];
    for (var i = 0; i < list.length; i++) {
      var r = list[i].getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0 || r.bottom <= 0 || r.top >= this.H || r.right <= 0 || r.left >= this.W) continue;
      var box = {left: r.left - CLEAR_MARGIN, top: r.top - CLEAR_MARGIN, right: r.right + CLEAR_MARGIN, bottom: r.bottom + CLEAR_MARGIN};
      boxes.push(box);
      key += Math.round(box.left) + ',' + Math.round(box.top) + ',' + Math.round(box.right) + ',' + Math.round(box.bottom) + ';';
    }
    this.clear = boxes;
    this.clearKey = key;
  };
  // Whether the rectangle meets a box of the page's text.
  Engine.prototype.covers = function (x0, y0, x1, y1) {
    for (var i = 0; i < this.clear.length; i++) {
      var b = this.clear[i];
      if (x0 < b.right && x1 > b.left && y0 < b.bottom && y1 > b.top) return true;
    }
    return false;
  };
  // Takes whatever was drawn over the page's text off a layer again.
  Engine.prototype.eraseClear = function (L) {
    if (!this.clear.length) return;
    var g = L.g;
    base(L);
    g.globalCompositeOperation = 'destination-out';
    g.fillStyle = '#000';
    for (var i = 0; i < this.clear.length; i++) {
      var b = this.clear[i];
      g.fillRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
    }
    g.globalCompositeOperation = 'source-over';
  };
  Engine.prototype.scrolled = function (target) {
    var el = target === this.doc ? this.doc.scrollingElement : target;
    if (!el || !this.scrollSeen) return;
    var was = this.scrollSeen.get(el), now = el.scrollTop;
    this.scrollSeen.set(el, now);
    if (was === undefined) return;
    var dy = now - was;
    if (Math.abs(dy) > this.H) return;  // a jump, not a scroll
    this.scrollY += dy;
  };
  Engine.prototype.resize = function () {
    if (this.dead) return;
    this.W = window.innerWidth; this.H = window.innerHeight;
    this.measure(true);
    this.sizeLayers();
    this.weather.populate();
    this.top.fit(this.A.topLine);
    this.surfaces.measure(this.A);
    this.stillKey = '';
    if (this.paused) this.draw();  // the last frame stays right while paused
  };
  Engine.prototype.letGo = function (x, y, colour) {
    var w = this.weather;
    if (w.type === 'leaves' && w.far.length) {
      var p = w.reuse();
      p.x = x; p.y = y; p.vx = 0; p.vy = 0; p.age = FADE_IN;
      return;
    }
    var q = this.loose.make(false);
    q.x = x; q.y = y; q.loose = true; q.age = FADE_IN; q.colour = colour;
    this.loose.far.push(q);
  };
  // One step of the simulation; drawn unless more steps follow in the same frame.
  Engine.prototype.tick = function (dt, drawNow) {
    var A = this.A;
    this.frameNo++;
    this.measure(false);
    this.followBand();
    if (!this.reduced && this.scrollY) { this.weather.scroll(this.scrollY); this.top.jolt(this.scrollY); }
    this.scrollY = 0;
    this.top.fit(A.topLine);
    this.surfaces.measure(A);
    if (this.reduced) {
      // Still decorations: drawn again only when an anchor moved or the window changed size.
      var key = this.W + 'x' + this.H;
      ANCHOR_KEYS.forEach(function (k) { var r = A[k]; key += r ? '|' + Math.round(r.left) + ',' + Math.round(r.top) + ',' + Math.round(r.width) : '|-'; });
      key += '|' + this.clearKey;
      if (key === this.stillKey) return;
      this.stillKey = key;
      this.top.update(0); this.props.update(0, A); this.webs.update(0, A);
      this.draw();
      return;
    }
    this.wind.update(dt, this.W, this.H);
    this.streaks.update(dt);
    this.weather.update(dt);
    this.loose.update(dt);
    this.loose.far = this.loose.far.filter(function (p) { return !p.dead; });
    this.flyers.update(dt);
    this.surfaces.update(dt);
    this.top.update(dt);
    this.props.update(dt, A);
    this.webs.update(dt, A);
    if (drawNow !== false) this.draw();
  };
  Engine.prototype.draw = function () {
    var A = this.A, b = this.back, f = this.front, t = this.wind.t;
    this.drawn++;
    b.g.setTransform(1, 0, 0, 1, 0, 0); b.g.clearRect(0, 0, b.c.width, b.c.height);
    f.g.setTransform(1, 0, 0, 1, 0, 0); f.g.clearRect(0, 0, f.c.width, f.c.height);
    // back layer: flyers, panel back parts, streaks, weather. No visitor or prop stays over the
    // page's text; the weather falls past it.
    this.flyers.drawBack(b);
    this.props.drawBack(b, A);
    this.eraseClear(b);
    this.streaks.draw(b);
    this.weather.draw(b, this.weather.far);
    this.loose.draw(b, this.loose.far);
    // front layer: panel accents, footer back parts, piles and resting items, footer front
    // parts, top-edge decorations, sleigh, near-camera particles
    this.props.drawPanels(f, A);
    this.props.drawWisps(f, A, false);
    this.surfaces.draw(f);
    this.props.drawFooter(f, A);
    this.props.drawWisps(f, A, true);
    this.top.draw(f);
    this.flyers.drawFront(f);
    this.eraseClear(f);
    this.weather.draw(f, this.weather.near);
    if (this.web) this.webs.draw(this.web, A, t);
  };
  // Work time per frame, not the frame interval: a throttled window is not taken for a slow one.
  Engine.prototype.govern = function (workMs, dt) {
    this.avg = 0.95 * this.avg + 0.05 * workMs;
    if (this.avg > 7) { this.slowFor += dt; this.fastFor = 0; } else if (this.avg < 3) { this.fastFor += dt; this.slowFor = 0; } else { this.slowFor = this.fastFor = 0; }
    if (this.slowFor >= 2 && this.quality > 0.35) {
      this.quality = Math.max(0.35, this.quality - 0.15); this.slowFor = 0; this.weather.populate();
    } else if (this.fastFor >= 6 && this.quality < 1) {
      this.quality = Math.min(1, this.quality + 0.1); this.fastFor = 0; this.weather.populate();
    }
  };
  Engine.prototype.ask = function () {
    var E = this;
    this.raf = requestAnimationFrame(function (t) { E.raf = 0; E.frame(t); });
  };
  // The next frame: at the next vsync, or under software rendering from a timer that wakes
  // shortly before it is due.
  Engine.prototype.next = function (early) {
    if (!this.software || early) { this.ask(); return; }
    var E = this;
    this.timer = setTimeout(function () { E.timer = 0; if (!E.dead && !E.paused && !E.raf) E.ask(); },
      Math.max(0, this.gap - SOFT_WAKE_MS));
  };
  Engine.prototype.frame = function (ts) {
    if (this.last >= 0 && ts - this.last < this.gap) { this.next(true); return; }
    this.next(false);
    var elapsed = this.last < 0 ? 1 / 60 : Math.max(0, (ts - this.last) / 1000);
    this.last = ts;
    if (!this.host.isConnected) { this.destroy(); return; }
    // The still form looks for moved anchors every 8th frame; the software rate is already that slow.
    if (this.reduced && !this.software && this.frameNo % 8 !== 0) { this.frameNo++; return; }
    var steps = this.software && !this.reduced ? clamp(Math.round(elapsed / SIM_STEP), 1, MAX_STEPS) : 1;
    var dt = clamp(elapsed / steps, 0, MAX_DT), t0 = performance.now();
    try {
      for (var i = 0; i < steps; i++) this.tick(dt, i === steps - 1);
    } catch (e) {
      this.errors++;
      if (window.console) console.error('festive: frame skipped:', e);
      if (this.errors > 3) { this.destroy(); return; }
    }
    // The governor's thresholds are per simulation step.
    this.govern((performance.now() - t0) / steps, dt * steps);
  };
  Engine.prototype.halt = function () {
    cancelAnimationFrame(this.raf); this.raf = 0;
    clearTimeout(this.timer); this.timer = 0;
  };
  Engine.prototype.schedule = function () {
    if (this.dead || this.paused || this.raf || this.timer) return;
    this.last = -1;
    this.ask();
  };
  Engine.prototype.pause = function (on) {
    if (this.dead) return;
    this.paused = !!on;
    if (this.paused) this.halt(); else this.schedule();
  };
  // Removes every canvas and listener; safe on a half-built engine.
  Engine.prototype.teardown = function () {
    this.dead = true;
    this.halt();
    clearTimeout(this.resizeTimer);
    (this.listeners || []).forEach(function (l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    this.listeners = [];
    (this.layers || []).forEach(function (L) { if (L.c.parentNode) L.c.parentNode.removeChild(L.c); });
    this.layers = [];
  };
  Engine.prototype.destroy = function () {
    this.teardown();
    if (window.festiveEngine && window.festiveEngine.__engine === this) window.festiveEngine = null;
  };
  // What the engine holds, for the page tests and the benchmark.
  Engine.prototype.inspect = function () {
    var s = this.surfaces;
    return {
      far: this.weather.far.length, near: this.weather.near.length, quality: this.quality, reduced: this.reduced,
      paused: this.paused, running: !!(this.raf || this.timer), frames: this.frameNo, drawn: this.drawn, time: this.wind.t, software: this.software, softFps: this.software ? this.softFps : 0, workMs: this.avg,
      piles: s.piles.map(function (p) {
        var limits = [];
        for (var i = 0; i < p.n; i++) limits.push(p.limit(i));
        return {name: p.name, cap: p.cap, visible: p.visible, heights: Array.prototype.slice.call(p.h), limits: limits};
      }),
      resting: s.resting.map(function (r) { return {age: r.age, life: r.life}; }), restCap: s.restCap,
      top: this.top.points.map(function (p) { return [Math.round(p.x * 100) / 100, Math.round(p.y * 100) / 100]; }),
      items: this.top.items.map(function (it) { return it.kind; }),
      flyers: {ghosts: this.flyers.ghosts.length, flocks: this.flyers.flocks.length, butterflies: this.flyers.butterflies.length}
    };
  };

  window.festiveEngine = null;
  // festiveStart(host element, configuration, profile name) → the engine, or nothing.
  window.festiveStart = function (host, config, profileName) {
    var running = window.festiveEngine;
    if (running && typeof running.destroy === 'function') {
      try { running.destroy(); } catch (e) { /* a broken engine must not block the next */ }
    }
    window.festiveEngine = null;
    if (!host || !config || typeof config !== 'object' || !config.event) return undefined;
    var engine = null;
    try {
      engine = Object.create(Engine.prototype);
      Engine.call(engine, host, config, PROFILES[profileName] || PROFILES.launcher);
    } catch (e) {
      if (engine) engine.teardown();
      if (window.console) console.error('festive: could not start:', e);
      return undefined;
    }
    var api = {
      __engine: engine,
      destroy: function () { engine.destroy(); },
      pause: function (on) { engine.pause(on); },
      inspect: function () { return engine.inspect(); }
    };
    window.festiveEngine = api;
    return api;
  };
})();
