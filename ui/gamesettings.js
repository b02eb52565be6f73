// The game settings dialog ("gcModal"): a copy of the game's video and sound settings from the
// host, edited here; only what the player changed goes back. Loaded before launcher.js, whose
// helpers it uses once the page has booted (GameSettings.init).
'use strict';
var GameSettings = (function () {
  /* st: the last state object from the host (null while loading); base: the controls as the file
     has them; vals: the controls as they are now. */
  var GC = {st: null, base: null, vals: null, saving: false, errCode: '', detail: '', hostRunning: false, wasRunning: false};
  var ERROR_TEXT = {nogame: 'gc_err_nogame', read: 'gc_err_read', readonly: 'gc_err_readonly', write: 'gc_err_write',
    backup: 'gc_err_backup', invalid: 'gc_err_invalid', running: 'gc_running'};
  var GAMMA_LABELS = ['0.4', '0.7', '1.0', '1.2', '1.4'];
  var refs = {};   // the controls of the dialog as last built

  function errorText(code) { return t(own(ERROR_TEXT, code) || 'gc_err_write'); }
  function isOpen() { return openModals.indexOf('gcModal') >= 0; }
  function pageRunning() { return S.state === 'running' || S.clients > 0; }
  function running() { return S.state === 'running' || GC.hostRunning; }
  function stOk() { return isObj(GC.st) && GC.st.ok === true; }
  /* A number from the file: its default when not a finite number, rounded, within lo...hi. */
  function clampNum(v, d, lo, hi) { return clamp(Math.round(num(v, d)), lo, hi); }
  function whole(v) { return Math.trunc(num(v, 0)); }
  function resKey(w, hgt) { return w + 'x' + hgt; }

  function baseFrom(values) {
    var v = isObj(values) ? values : {};
    return {
      res: resKey(whole(v.WIDTH), whole(v.HEIGHT)), hz: String(whole(v.FREQUENCY)),
      windowed: v.WINDOWED === 1 ? 1 : 0,
      music: clampNum(typeof v.MUSIC_VOLUME === 'number' ? v.MUSIC_VOLUME * 100 : NaN, 100, 0, 100),
      sfx: clampNum(v.VOICE_VOLUME, 5, 0, 5),
      cursor: num(v.SOFTWARE_CURSOR, 0) !== 0 ? 1 : 0,
      ime: v.USE_DEFAULT_IME === 1 ? 1 : 0,
      gamma: clampNum(v.GAMMA, 3, 0, 4),
      shq: clampNum(v.SHADOW_QUALITY_LEVEL, 2, 0, 2),
      sht: clampNum(v.SHADOW_TARGET_LEVEL, 3, 0, 3),
      fx: clampNum(v.EFFECT_LEVEL, 0, 0, 4),
      drop: clampNum(v.DROP_ITEM_LEVEL, 0, 0, 4),
      fog: v.FOG_MODE_ON === 1 ? 1 : 0,
      pets: v.PET_STATUS === 1 ? 0 : 1,     // 1 in the file hides them
      npc: v.NPC_NAME_STATUS === 1 ? 0 : 1
    };
  }

  /* ---------- display modes ---------- */
  function rates(list) {
    return (Array.isArray(list) ? list : []).filter(function (r) { return typeof r === 'number' && isFinite(r); }).map(Math.trunc);
  }
  function modes() {
    var out = [], seen = {};
    (Array.isArray(GC.st.modes) ? GC.st.modes : []).forEach(function (m) {
      if (!isObj(m) || num(m.w, 0) <= 0 || num(m.h, 0) <= 0) return;
      var w = whole(m.w), hgt = whole(m.h), key = resKey(w, hgt);
      if (own(seen, key)) return;
      seen[key] = true;
      out.push({key: key, w: w, h: hgt, hz: rates(m.hz)});
    });
    return out;
  }
  function desktop() {
    var d = GC.st.desktop;
    if (!isObj(d)) return null;
    var hz = Array.isArray(d.hz) ? rates(d.hz)[0] : d.hz;
    return {key: resKey(whole(d.w), whole(d.h)), hz: typeof hz === 'number' && isFinite(hz) ? String(Math.trunc(hz)) : ''};
  }
  /* The display's resolutions, with the file's own one added (and marked) when the display does not list it. */
  function resolutions() {
    var list = modes(), desk = desktop(), fileRes = GC.base.res;
    var listed = list.some(function (m) { return m.key === fileRes; });
    if (!listed) {
      var wh = fileRes.split('x');
      list.push({key: fileRes, w: Number(wh[0]), h: Number(wh[1]), hz: [], unlisted: true});
      list.sort(function (a, b) { return b.w - a.w || b.h - a.h; });
    }
    return list.map(function (m) {
      var label = m.w + ' × ' + m.h;
      if (desk && m.key === desk.key) label += ' · ' + t('gc_desktop');
      if (m.unlisted) label += ' · ' + t('gc_current');
      return {value: m.key, label: label, hz: m.hz};
    });
  }
  function refreshRates(res) {
    var mode = resolutions().filter(function (m) { return m.value === res; })[0];
    var list = (mode ? mode.hz : []).map(function (r) { return {value: String(r), label: r + ' Hz'}; });
    if (res === GC.base.res && !list.some(function (o) { return o.value === GC.base.hz; })) {
      var r = Number(GC.base.hz);
      list.push({value: GC.base.hz, label: r === 0 ? t('gc_hz_default') : r + ' Hz · ' + t('gc_current'), rate: r});
      list.sort(function (a, b) { return Number(b.value) - Number(a.value); });
    }
    if (!list.length) list.push({value: '0', label: t('gc_hz_default')});
    return list;
  }
  /* The refresh rate to select: the wanted one, the previous one, the file's (same resolution
     only), the desktop's, else the first. */
  function pickRate(list, res, wanted, previous) {
    var desk = desktop();
    var order = [wanted, previous, res === GC.base.res ? GC.base.hz : null, desk ? desk.hz : null];
    for (var i = 0; i < order.length; i++) {
      var want = order[i];
      if (want != null && list.some(function (o) { return o.value === want; })) return want;
    }
    return list[0].value;
  }

  /* ---------- what the player changed ---------- */
  function changes() {
    var b = GC.base, v = GC.vals, out = {};
    if (!b || !v) return out;
    if (v.res !== b.res) {
      var wh = v.res.split('x');
      out.WIDTH = Number(wh[0]); out.HEIGHT = Number(wh[1]); out.BPP = 32;
    }
    if (v.hz !== b.hz) out.FREQUENCY = Number(v.hz);
    if (v.windowed !== b.windowed) out.WINDOWED = v.windowed;
    if (v.music !== b.music) out.MUSIC_VOLUME = v.music / 100;
    if (v.sfx !== b.sfx) out.VOICE_VOLUME = v.sfx;
    if (v.cursor !== b.cursor) out.SOFTWARE_CURSOR = v.cursor;
    if (v.ime !== b.ime) out.USE_DEFAULT_IME = v.ime;
    if (v.gamma !== b.gamma) out.GAMMA = v.gamma;
    if (v.shq !== b.shq) out.SHADOW_QUALITY_LEVEL = v.shq;
    if (v.sht !== b.sht) out.SHADOW_TARGET_LEVEL = v.sht;
    if (v.fx !== b.fx) out.EFFECT_LEVEL = v.fx;
    if (v.drop !== b.drop) out.DROP_ITEM_LEVEL = v.drop;
    if (v.fog !== b.fog) out.FOG_MODE_ON = v.fog;
    if (v.pets !== b.pets) out.PET_STATUS = v.pets ? 0 : 1;
    if (v.npc !== b.npc) out.NPC_NAME_STATUS = v.npc ? 0 : 1;
    return out;
  }
  function hasChanges() { return Object.keys(changes()).length > 0; }
  function canSave() { return stOk() && !running() && !GC.saving && (hasChanges() || GC.st.exists !== true); }

  /* ---------- building the dialog ---------- */
  function row(label, sub, control, id) {
    return h('div', {class: 'set-row gc-row', id: id || null},
      [h('div', {class: 'lbl'}, [h('b', {text: t(label)}), sub ? h('small', {text: t(sub)}) : null]), control]);
  }
  function section(key, rows) { return h('section', {class: 'gc-sec'}, [h('h4', {text: t(key)})].concat(rows)); }
  function select(id, options, value, onChange) {
    var sel = h('select', {id: id, tabindex: '-1'});
    fillSelect(sel, options, value);
    sel.addEventListener('change', function () { onChange(sel.value); });
    return h('div', {class: 'cselect gc-select'}, sel);
  }
  function fillSelect(sel, options, value) {
    clear(sel);
    options.forEach(function (o) { append(sel, h('option', {value: o.value, text: o.label})); });
    sel.value = value;
  }
  function levels(prefix, count) {
    var out = [];
    for (var i = 0; i < count; i++) out.push({value: String(i), label: t(prefix + i)});
    return out;
  }
  /* Buttons of which one is chosen: [value, text key] pairs. */
  function seg(id, choices, value, onPick) {
    var box = h('div', {class: 'seg', id: id, role: 'radiogroup'});
    choices.forEach(function (c) {
      append(box, h('button', {type: 'button', role: 'radio', 'data-value': c[0], class: c[0] === value ? 'on' : null,
        'aria-checked': c[0] === value ? 'true' : 'false', text: t(c[1]),
        on: {click: function () { onPick(c[0]); markSeg(box, c[0]); }}}));
    });
    return box;
  }
  function markSeg(box, value) {
    box.querySelectorAll('button').forEach(function (b) {
      var on = Number(b.getAttribute('data-value')) === value;
      toggleClass(b, 'on', on);
      b.setAttribute('aria-checked', on ? 'true' : 'false');
    });
  }
  function toggle(id, value, onFlip) {
    var b = h('button', {class: 'toggle' + (value ? ' on' : ''), id: id, type: 'button', role: 'switch', 'aria-checked': value ? 'true' : 'false'});
    b.addEventListener('click', function () {
      var on = !b.classList.contains('on');
      toggleClass(b, 'on', on);
      b.setAttribute('aria-checked', on ? 'true' : 'false');
      onFlip(on ? 1 : 0);
    });
    return b;
  }
  function slider(id, max, value, label, onMove) {
    var out = h('output', {class: 'gc-val', for: id, text: label(value)});
    var input = h('input', {type: 'range', id: id, min: '0', max: String(max), step: '1', value: String(value)});
    input.addEventListener('input', function () {
      var v = clamp(Math.round(Number(input.value)) || 0, 0, max);
      out.textContent = label(v);
      onMove(v);
    });
    return h('div', {class: 'gc-slider'}, [input, out]);
  }
  function set(key) { return function (v) { GC.vals[key] = typeof v === 'string' && key !== 'res' && key !== 'hz' ? Number(v) : v; changed(); }; }

  function buildControls() {
    var v = GC.vals;
    refs.hzRow = row('gc_refresh', 'gc_refresh_sub', select('gcHz', refreshRates(v.res), v.hz, set('hz')), 'gcHzRow');
    var display = section('gc_display', [
      row('gc_resolution', null, select('gcRes', resolutions(), v.res, pickResolution)),
      refs.hzRow,
      row('gc_mode', null, seg('gcWindowed', [[0, 'gc_fullscreen'], [1, 'gc_window']], v.windowed, set('windowed')))]);
    var audio = section('gc_audio', [
      row('gc_music', null, slider('gcMusic', 100, v.music, function (x) { return x + ' %'; }, set('music'))),
      row('gc_sfx', null, slider('gcSfx', 5, v.sfx, function (x) { return x * 20 + ' %'; }, set('sfx')))]);
    var controls = section('gc_controls', [
      row('gc_cursor', 'gc_cursor_sub', toggle('gcCursor', v.cursor, set('cursor'))),
      row('gc_ime', null, seg('gcIme', [[0, 'gc_ime_game'], [1, 'gc_ime_windows']], v.ime, set('ime')))]);
    var graphics = section('gc_graphics', [
      row('gc_gamma', null, slider('gcGamma', 4, v.gamma, function (x) { return GAMMA_LABELS[x]; }, set('gamma'))),
      row('gc_shadow_q', null, seg('gcShq', [[0, 'gc_low'], [1, 'gc_medium'], [2, 'gc_high']], v.shq, set('shq'))),
      row('gc_shadows', null, select('gcSht', levels('gc_sh', 4), String(v.sht), set('sht'))),
      row('gc_effects', 'gc_effects_sub', select('gcFx', levels('gc_fx', 5), String(v.fx), set('fx'))),
      row('gc_drops', null, select('gcDrop', levels('gc_dr', 5), String(v.drop), set('drop'))),
      row('gc_fog', null, toggle('gcFog', v.fog, set('fog')))]);
    var onscreen = section('gc_onscreen', [
      row('gc_pets', null, toggle('gcPets', v.pets, set('pets'))),
      row('gc_npc', null, toggle('gcNpc', v.npc, set('npc')))]);
    return h('div', {class: 'gc-grid'}, [h('div', {class: 'gc-col'}, [display, audio, controls]), h('div', {class: 'gc-col'}, [graphics, onscreen])]);
  }
  function pickResolution(res) {
    var previous = GC.vals.hz, list = refreshRates(res);
    GC.vals.res = res;
    GC.vals.hz = pickRate(list, res, null, previous);
    fillSelect($('gcHz'), list, GC.vals.hz);
    refreshCustomSelects();
    changed();
  }
  function errorBox() {
    return h('div', {class: 'gc-err', id: 'gcErr', role: 'alert'}, [icon('alert'),
      h('div', {}, [h('b', {text: errorText(GC.errCode)}), GC.detail ? h('small', {text: GC.detail, title: GC.detail}) : null])]);
  }
  /* The body as the state says: loading, an error without settings, or the controls (with the error of a failed save above them). */
  function render() {
    var body = clear($('gcBody'));
    refs = {};
    if (!isObj(GC.st)) {
      append(body, h('div', {class: 'gc-loading'}, [spinner(), span('', t('gc_loading'))]));
    } else {
      if (GC.errCode) append(body, errorBox());
      if (stOk() && GC.vals) append(body, buildControls());
    }
    refreshCustomSelects();
    renderFooter();
  }
  function renderFooter() {
    var note = $('gcNote'), ok = stOk(), run = running();
    note.textContent = !isObj(GC.st) ? '' : run ? t('gc_running') : !ok ? '' : GC.st.exists === true ? t('gc_apply') : t('gc_new_file');
    note.title = isObj(GC.st) ? str(GC.st.path) : '';
    toggleClass(note, 'warn', isObj(GC.st) && run);
    show($('gcClassic'), isObj(GC.st) && GC.st.classic === true && GC.errCode !== '');
    $('gcSave').disabled = !canSave();
    if (refs.hzRow) toggleClass(refs.hzRow, 'dim', GC.vals.windowed === 1);
  }
  function changed() { renderFooter(); }

  /* ---------- actions ---------- */
  function open() {
    GC.st = null; GC.base = null; GC.vals = null; GC.errCode = ''; GC.detail = ''; GC.saving = false;
    render();
    openModal('gcModal');
    $('gcModal').focus();   // the keyboard belongs to the dialog now, not to the button below it
    Bridge.send('gameConfigLoad');
  }
  function save() {
    if (!stOk() || running() || GC.saving) return;
    // Nothing changed in a file that exists: nothing to write, the dialog just closes.
    if (!hasChanges() && GC.st.exists === true) { closeModal('gcModal'); return; }
    GC.saving = true;
    GC.errCode = ''; GC.detail = '';
    var box = $('gcErr');
    if (box) box.remove();
    renderFooter();
    Bridge.send('gameConfigSave', {values: changes()});
  }

  /* ---------- the host's calls ---------- */
  function setConfig(o) {
    var st = isObj(o) ? o : {ok: false, error: 'read'};
    GC.st = st;
    GC.hostRunning = num(st.running, 0) > 0;
    GC.errCode = st.ok === true ? '' : str(st.error) || 'read';
    GC.detail = st.ok === true ? '' : str(st.detail);
    GC.base = st.ok === true ? baseFrom(st.values) : null;
    GC.vals = null;
    if (GC.base) {
      GC.vals = Object.assign({}, GC.base);
      GC.vals.hz = pickRate(refreshRates(GC.base.res), GC.base.res, GC.base.hz, null);
    }
    GC.wasRunning = running() || pageRunning();
    render();
  }
  function result(r) {
    if (!isObj(r)) return;
    if (r.op === 'classic' && r.ok !== true) { toast(t('gc_err_classic'), true); return; }
    if (r.op !== 'save') return;
    GC.saving = false;
    if (r.ok === true) {
      toast(t('gc_saved'), false);
      closeModal('gcModal');
      renderFooter();
      return;
    }
    var code = str(r.error);
    if (code === 'running') {
      GC.hostRunning = true;
    } else {
      GC.errCode = code || 'write';
      GC.detail = str(r.detail);
      var old = $('gcErr'), box = errorBox();
      if (old) old.replaceWith(box); else $('gcBody').insertBefore(box, $('gcBody').firstChild);
    }
    renderFooter();
    toast(errorText(code), true);
  }
  /* Clients came or went: the lock follows, and once the last client has ended the file is read
     again (the game writes its settings when it exits), unless the player has changed something. */
  function onClients() {
    if (!isOpen()) return;
    GC.hostRunning = false;
    var now = pageRunning();
    if (GC.wasRunning && !now && stOk() && !GC.saving && !hasChanges()) Bridge.send('gameConfigLoad');
    GC.wasRunning = now;
    renderFooter();
  }
  function onLanguage() { if ($('gcBody')) render(); }

  function init() {
    $('gcOpen').addEventListener('click', open);
    $('gcSave').addEventListener('click', save);
    $('gcClassic').addEventListener('click', function () { Bridge.send('gameConfigClassic'); });
    // Enter saves, as the dialog's default button, unless a button or a list has the keyboard.
    $('gcModal').addEventListener('keydown', function (e) {
      if (e.key !== 'Enter' || (e.target.closest && e.target.closest('button, input, select, .cselect'))) return;
      e.preventDefault();
      save();
    });
    PageHooks.status.push(onClients);
    PageHooks.clients.push(onClients);
    PageHooks.language.push(onLanguage);
    render();
  }
  return {init: init, open: open, setConfig: setConfig, result: result};
})();
