// The hero pill and dialog ("heroModal"): four questions that suggest a class, the class, gender
// and name pick with a live name check, the reservation and its card. The host carries each step
// to the game's hero service and answers with heroResult. Loaded before launcher.js, whose helpers
// it uses once the page has booted (HeroDialog.init).
'use strict';
/* step: the question shown (0...3), 4 once the quiz is over; job: the chosen class (-1: none);
   hold: the reservation held, {name, job, gender, expires, bound} or null; checkSeq: the number
   of the latest name edit, echoed by the host's check reply. */
var HQ = {on: false, offer: false, days: 14, guestHours: 48, guests: true, signedIn: false, hold: null, step: 0, answers: {},
  job: -1, suggested: -1, gender: 0, name: '', msg: '', kind: '', checkSeq: 0, busy: false, changing: false, free: false};

var HeroDialog = (function () {
  var QUESTIONS = [['play', [['solo', 'hq_a_solo'], ['group', 'hq_a_group']]], ['range', [['close', 'hq_a_close'], ['far', 'hq_a_far']]],
    ['role', [['damage', 'hq_a_damage'], ['support', 'hq_a_support']]], ['power', [['steel', 'hq_a_steel'], ['magic', 'hq_a_magic']]]];
  var CLASSES = 4, CHECK_DELAY_MS = 400;
  var CLASS_ICONS = ['sword', 'bow', 'flame', 'heart'];
  var NAME_TEXT = ['taken', 'held', 'bad', 'banned', 'login', 'unavailable'];
  var ERROR_TEXT = ['cap', 'busy', 'guests', 'fresh', 'gone', 'slow', 'net'];
  var ALIAS = {off: 'hq_e_busy', auth: 'hq_e_guests'};
  // A failed bind with one of these keeps the reservation: the service may take it later.
  var TRANSIENT = ['net', 'slow', 'unavailable', 'auth', 'off', 'cap'];
  var NAME_RE = /^[A-Za-z0-9]{2,12}$/;
  var checkTimer = 0;
  var built = '';   // the view (and language) the dialog was last built for
  var refs = {};

  function replyText(code) {
    if (NAME_TEXT.indexOf(code) >= 0) return t('hq_n_' + code);
    if (ERROR_TEXT.indexOf(code) >= 0) return t('hq_e_' + code);
    return t(own(ALIAS, code) || 'hq_e_net');
  }
  /* A text with "%1", "%2", "%3" filled in (in one pass, so a value never fills another). */
  function fill(key, a, b, c) {
    var vals = [a, b, c];
    return t(key).replace(/%([123])/g, function (m, i) { return vals[i - 1] != null ? String(vals[i - 1]) : m; });
  }
  function isOpen() { return openModals.indexOf('heroModal') >= 0; }
  function jobOf(v) { return typeof v === 'number' && v >= 0 && v < CLASSES && Math.floor(v) === v ? v : -1; }
  function holdOf(v) { return isObj(v) && typeof v.name === 'string' && v.name !== '' ? v : null; }
  function view() { return HQ.hold && !HQ.changing ? 'done' : HQ.step < QUESTIONS.length ? 'quiz' : 'pick'; }
  function resetQuiz() { HQ.step = 0; HQ.answers = {}; HQ.job = -1; HQ.suggested = -1; }
  function resetName() { cancelCheck(); HQ.name = ''; HQ.msg = ''; HQ.kind = ''; HQ.free = false; }
  function cancelCheck() { clearTimeout(checkTimer); checkTimer = 0; }

  /* ---------- the pill ---------- */
  function renderPill() {
    var pill = $('heroPill'), hold = holdOf(HQ.hold);
    var on = HQ.on === true && (!!hold || HQ.offer === true) && ['install', 'selfupdate', 'maintenance'].indexOf(S.state) < 0;
    show(pill, on);
    if (!on) return;
    var patching = S.state === 'downloading' || S.state === 'paused' || S.state === 'verifying';
    clear(pill);
    append(pill, [icon(hold ? 'check' : 'sparkles'), span('', hold ? fill('hq_pill_done', hold.name) : t(patching ? 'hq_pill' : 'hq_title'))]);
    pill.title = t(hold ? 'hq_pill_done_tip' : 'hq_pill_tip');
    toggleClass(pill, 'done', !!hold);
  }

  /* ---------- the dialog ---------- */
  function foot(kids) { append(clear($('heroFoot')), kids); }
  function btn(id, textKey, tipKey, cls, onClick) {
    return h('button', {class: 'btn' + (cls ? ' ' + cls : ''), id: id, type: 'button', text: t(textKey), title: tipKey ? t(tipKey) : null,
      on: {click: onClick}});
  }
  function render() {
    renderPill();
    var v = view(), key = v + '|' + S.lang + '|' + (v === 'quiz' ? HQ.step : '');
    if (v === 'pick' && key === built) { updatePick(); return; }
    built = key;
    refs = {};
    var body = clear($('heroBody'));
    if (v === 'quiz') buildQuiz(body);
    else if (v === 'pick') { buildPick(body); updatePick(); }
    else buildDone(body);
  }
  function buildQuiz(body) {
    var q = QUESTIONS[HQ.step], dots = h('div', {class: 'hq-dots'});
    for (var i = 0; i < QUESTIONS.length; i++) append(dots, h('i', {class: i < HQ.step ? 'done' : i === HQ.step ? 'on' : null}));
    append(body, [h('p', {class: 'hq-intro', text: t('hq_intro')}),
      h('div', {class: 'hq-step'}, [span('', fill('hq_step', HQ.step + 1, QUESTIONS.length)), dots]),
      h('h3', {class: 'hq-q', text: t('hq_q_' + q[0])}),
      h('div', {class: 'hq-answers'}, q[1].map(function (a) {
        return h('button', {class: 'hq-answer' + (HQ.answers[q[0]] === a[0] ? ' on' : ''), type: 'button', 'data-value': a[0], text: t(a[1]),
          on: {click: function () { answer(q[0], a[0]); }}});
      }))]);
    var back = btn('heroBack', 'hq_back', 'hq_back_tip', '', function () { if (HQ.step > 0) { HQ.step--; render(); } });
    back.disabled = HQ.step === 0;
    foot([back, h('button', {class: 'link', id: 'heroSkip', type: 'button', text: t('hq_skip'), title: t('hq_skip_tip'), on: {click: skip}}),
      span('grow', ''), btn('heroLater', 'hq_later', 'hq_later_tip', '', close)]);
  }
  function answer(key, value) {
    HQ.answers[key] = value;
    HQ.step++;
    if (HQ.step >= QUESTIONS.length) {
      HQ.step = QUESTIONS.length;
      var a = HQ.answers;
      Bridge.send('hero', {op: 'quiz', play: a.play, range: a.range, role: a.role, power: a.power});
    }
    render();
  }
  function skip() {
    HQ.step = QUESTIONS.length;
    if (HQ.job < 0) HQ.job = 0;
    render();
  }
  function buildPick(body) {
    var classes = h('div', {class: 'hq-classes', role: 'radiogroup'});
    for (var i = 0; i < CLASSES; i++) {
      (function (job) {
        append(classes, h('button', {class: 'hq-class', type: 'button', role: 'radio', 'data-job': job, title: t('hq_class_tip'),
          on: {click: function () { HQ.job = job; updatePick(); }}},
        [h('span', {class: 'hq-ic'}, icon(CLASS_ICONS[job])), h('b', {text: t('hq_c' + job)}), h('small', {text: t('hq_r' + job)}),
          h('span', {class: 'badge', text: t('hq_suggest')})]));
      })(i);
    }
    var genders = h('div', {class: 'seg hq-genders', role: 'radiogroup', title: t('hq_gender_tip')}, [0, 1].map(function (g) {
      return h('button', {type: 'button', role: 'radio', class: 'hq-gender', 'data-gender': g, text: t(g ? 'hq_female' : 'hq_male'),
        on: {click: function () { HQ.gender = g; updatePick(); }}});
    }));
    var input = h('input', {id: 'heroName', maxlength: '12', spellcheck: 'false', autocomplete: 'off', placeholder: t('hq_name_ph'), title: t('hq_name_tip')});
    input.value = HQ.name;
    input.addEventListener('input', function () { nameEdited(input.value); });
    input.addEventListener('keydown', function (e) { if (e.key === 'Enter') reserve(); });
    refs = {classes: classes, genders: genders, input: input, msg: h('div', {class: 'hq-msg', id: 'heroMsg', role: 'status'})};
    append(body, [classes,
      h('div', {class: 'hq-who'}, [h('div', {class: 'field'}, [h('label', {for: 'heroName', text: t('hq_name')}), input]), genders]),
      refs.msg]);
    refs.reserve = btn('heroReserve', 'hq_reserve', 'hq_reserve_tip', 'gold', reserve);
    foot([btn('heroBack', 'hq_back', 'hq_back_tip', '', pickBack), span('grow', ''), btn('heroLater', 'hq_later', 'hq_later_tip', '', close), refs.reserve]);
  }
  /* The class pick's parts that follow the state, changed in place so the name field keeps the keyboard. */
  function updatePick() {
    refs.classes.querySelectorAll('.hq-class').forEach(function (b) {
      var job = Number(b.getAttribute('data-job'));
      toggleClass(b, 'on', job === HQ.job);
      b.setAttribute('aria-checked', job === HQ.job ? 'true' : 'false');
      toggleClass(b, 'suggested', job === HQ.suggested);
    });
    refs.genders.querySelectorAll('button').forEach(function (b) {
      var on = Number(b.getAttribute('data-gender')) === HQ.gender;
      toggleClass(b, 'on', on);
      b.setAttribute('aria-checked', on ? 'true' : 'false');
    });
    if (refs.input.value !== HQ.name) refs.input.value = HQ.name;
    refs.msg.textContent = HQ.msg;
    toggleClass(refs.msg, 'good', HQ.kind === 'good');
    toggleClass(refs.msg, 'bad', HQ.kind === 'bad');
    refs.reserve.disabled = !(HQ.free && !HQ.busy);
  }
  function pickBack() {
    cancelCheck();
    if (HQ.changing) HQ.changing = false;
    else { HQ.step = 0; HQ.answers = {}; }
    render();
  }
  /* Every edit: a well-formed name is checked 400 ms after the last key; any other is never sent. */
  function nameEdited(value) {
    cancelCheck();
    HQ.checkSeq++;
    HQ.name = String(value).slice(0, 12);
    HQ.free = false;
    if (!NAME_RE.test(HQ.name)) {
      HQ.msg = HQ.name ? t('hq_n_bad') : '';
      HQ.kind = HQ.name ? 'bad' : '';
    } else {
      HQ.msg = t('hq_n_checking');
      HQ.kind = '';
      var name = HQ.name, seq = HQ.checkSeq;
      checkTimer = setTimeout(function () { checkTimer = 0; Bridge.send('hero', {op: 'check', name: name, seq: seq}); }, CHECK_DELAY_MS);
    }
    updatePick();
  }
  function reserve() {
    if (!HQ.free || HQ.busy || !NAME_RE.test(HQ.name)) return;
    cancelCheck();
    HQ.busy = true;
    HQ.msg = t('hq_n_checking');
    HQ.kind = '';
    updatePick();
    Bridge.send('hero', {op: 'reserve', name: HQ.name, job: HQ.job < 0 ? 0 : HQ.job, gender: HQ.gender});
  }
  function expiryDate(sec) {
    var ms = num(sec, NaN) * 1000, d = new Date(ms);
    if (!isFinite(ms) || isNaN(d.getTime())) return '—';
    try { return d.toLocaleDateString(langTag(), {year: 'numeric', month: 'long', day: 'numeric'}); } catch (e) { return d.toDateString(); }
  }
  function buildDone(body) {
    var hold = HQ.hold, job = jobOf(hold.job), gender = hold.gender === 1 ? 1 : 0, bound = hold.bound === true;
    var line = bound ? fill('hq_done_bound', hold.name, expiryDate(hold.expires))
      : fill('hq_done_guest', hold.name, Math.round(num(HQ.guestHours, 48)), Math.round(num(HQ.days, 14)));
    append(body, h('div', {class: 'hq-card'}, [
      h('span', {class: 'hq-ic big'}, icon(CLASS_ICONS[job < 0 ? 0 : job])),
      h('div', {class: 'hq-card-text'}, [h('b', {class: 'hq-name', text: hold.name}),
        h('span', {class: 'hq-meta', text: (job < 0 ? '' : t('hq_c' + job) + ' · ') + t(gender ? 'hq_female' : 'hq_male')})])]));
    append(body, [h('p', {class: 'hq-line', id: 'heroLine', text: line}), h('p', {class: 'fine', text: t('hq_done_note')})]);
    var release = btn('heroRelease', 'hq_release', 'hq_release_tip', 'ghost', releaseHold);
    release.disabled = HQ.busy;
    var last = !bound && !HQ.signedIn ? btn('heroSignin', 'hq_signin', 'hq_signin_tip', 'gold', signIn) : btn('heroDone', 'hq_done', null, 'gold', close);
    foot([release, span('grow', ''), btn('heroChange', 'hq_change', 'hq_change_tip', '', change), last]);
  }
  function change() {
    var hold = HQ.hold;
    if (!hold) return;
    cancelCheck();
    HQ.checkSeq++;   // a check still on its way is for an earlier name
    HQ.job = jobOf(hold.job) < 0 ? 0 : hold.job;
    HQ.gender = hold.gender === 1 ? 1 : 0;
    HQ.name = hold.name;
    HQ.msg = t('hq_n_free');
    HQ.kind = 'good';
    HQ.free = true;
    HQ.step = QUESTIONS.length;
    HQ.changing = true;
    render();
  }
  function releaseHold() {
    if (HQ.busy) return;
    HQ.busy = true;
    $('heroRelease').disabled = true;
    Bridge.send('hero', {op: 'release'});
  }
  function signIn() { close(); openLogin(); }
  function open() { built = ''; render(); openModal('heroModal'); $('heroModal').focus(); }
  function close() { closeModal('heroModal'); }

  /* ---------- the host's calls ---------- */
  function result(r) {
    if (!isObj(r)) return;
    if (typeof r.offer === 'boolean') HQ.offer = r.offer;
    if (typeof r.signedIn === 'boolean') HQ.signedIn = r.signedIn;
    var op = r.op, ok = r.ok === true, code = str(r.code) || 'net';
    if (op === 'check') {
      if (r.seq !== HQ.checkSeq) return;   // an answer for an earlier edit of the name
      var verdict = ok ? str(r.name) : code;
      HQ.free = verdict === 'free';
      HQ.msg = HQ.free ? t('hq_n_free') : replyText(verdict);
      HQ.kind = HQ.free ? 'good' : 'bad';
    } else if (op === 'quiz') {
      var suggest = ok ? jobOf(r.suggest) : -1;
      if (suggest >= 0) { HQ.suggested = suggest; HQ.job = suggest; } else if (HQ.job < 0) HQ.job = 0;
    } else if (op === 'bind' && ok) {
      HQ.on = true;
    } else if (op === 'state' && ok) {
      if (typeof r.on === 'boolean') HQ.on = r.on;
      if (typeof r.days === 'number' && isFinite(r.days)) HQ.days = r.days;
      if (typeof r.guestHours === 'number' && isFinite(r.guestHours)) HQ.guestHours = r.guestHours;
      if (typeof r.guests === 'boolean') HQ.guests = r.guests;
    }
    if (op === 'reserve' || op === 'release') HQ.busy = false;
    if (ok) {
      HQ.hold = holdOf(r.hold);
      if (op === 'reserve') HQ.changing = false;
    }
    if (op === 'reserve' && !ok) {
      HQ.msg = replyText(code);
      HQ.kind = 'bad';
      if (view() === 'pick' && built.indexOf('pick|') === 0) updatePick();
      renderPill();
      return;
    }
    if (op === 'bind' && !ok && TRANSIENT.indexOf(code) < 0) {
      HQ.hold = null;
      HQ.changing = false;
      HQ.step = QUESTIONS.length;
      toast(replyText(code), true);
    }
    if (op === 'release' && ok) { resetQuiz(); resetName(); }
    render();
  }
  function forgot() {
    HQ.hold = null;
    HQ.changing = false;
    resetQuiz();
    HQ.signedIn = false;
    render();
  }
  function setHero(o) {
    if (!isObj(o)) return;
    Object.keys(HQ).forEach(function (k) {
      if (!Object.prototype.hasOwnProperty.call(o, k)) return;
      var v = o[k];
      if (k === 'hold') HQ.hold = v === null ? null : holdOf(v) || HQ.hold;
      else if (k === 'answers') { if (isObj(v)) HQ.answers = v; }
      else if (typeof v === typeof HQ[k] && (typeof v !== 'number' || isFinite(v))) HQ[k] = v;
    });
    // Numbers the dialog counts on stay in their ranges.
    HQ.step = clamp(Math.floor(HQ.step), 0, QUESTIONS.length);
    HQ.job = jobOf(HQ.job);
    HQ.suggested = jobOf(HQ.suggested);
    HQ.gender = HQ.gender === 1 ? 1 : 0;
    HQ.name = HQ.name.slice(0, 12);
    render();
  }

  function init() {
    Object.assign(ICONS, {
      sword: ['M14.5 3.5H20v5.5L9 20l-5-5z', 'M6.5 12.5l5 5', 'M4 20l2.5-2.5'],
      bow: ['M7 3a12 12 0 0 1 0 18', 'M7 3v18', 'M3 12h17', 'M17 9l3 3-3 3', 'M3 12l-1-2', 'M3 12l-1 2'],
      flame: ['M12 3c1 4 5 5.5 5 10a5 5 0 0 1-10 0c0-2.5 1.5-3.8 2.5-5 .3 1.6 1 2.4 2 2.8C11 8 11.2 5.4 12 3z'],
      heart: ['M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z', 'M12 10v5', 'M9.5 12.5h5']
    });
    $('heroPill').addEventListener('click', open);
    PageHooks.status.push(renderPill);
    PageHooks.language.push(function () { built = ''; render(); });
    render();
  }
  return {init: init, open: open, result: result, forgot: forgot, setHero: setHero};
})();
