// The page texts: every language has every key, no text is empty, and each translation carries
// exactly the placeholders of the English text.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { setup } = require('./harness');

const env = setup(before, after);
const LANGS = ['en', 'ro', 'de', 'es', 'fr', 'it', 'pt', 'pt_BR', 'pl', 'cs', 'hu', 'tr'];
const KEYS = [
  'crash_title', 'crash_text', 'crash_note', 'crash_yes', 'crash_no', 'crash_yes_tip', 'crash_no_tip', 'client_n',
  'not_responding', 'old_build', 'force_close', 'close_client', 'confirm_close', 'show_client', 'hold_hint',
  'close_all', 'upd_ready', 'upd_msg', 'upd_later', 'update_btn', 'hold_closes', 'hung_msg', 'client_open',
  'clients_open', 'new_client', 'multi_msg', 'starting', 'pane_hidden', 'update_ready', 'update_now', 'nav_home',
  'nav_news', 'nav_changelog', 'nav_events', 'nav_shop', 'nav_vote', 'nav_support', 'discord_title', 'discord_sub',
  'members_online', 'signin_prompt', 'signin', 'no_account', 'create_one', 'account', 'logout', 'online', 'offline',
  'maintenance', 'players', 't_settings', 't_minimize', 't_close', 'season_days', 'season_hours', 'season_min',
  'details', 'live_now', 'update_notes', 'client', 'badge_new', 'full_changelog', 'checking', 'contacting',
  'please_wait', 'ready_msg', 'all_verified', 'repair_client', 'play', 'downloading', 'file', 'of', 'updating',
  'download_paused', 'resumes', 'resume', 'verifying', 'checking_file', 'files', 'verifying_btn', 'download_failed',
  'error_detail', 'get_help', 'retry', 'maint_progress', 'maint_default', 'maint_watch', 'maint_updates',
  'until_online', 'offline_btn', 'game_running', 'signed_in_as', 'tray_msg', 'running', 'eta_left', 'login_title',
  'username', 'password', 'keep_signed', 'forgot', 'or', 'new_to', 'create_account', 'session_enc', 'enter_creds',
  'signing_in', 'signin_failed', 'launcher_settings', 'game_folder', 'browse', 'language', 'download_limit',
  'unlimited', 'close_on_launch', 'close_on_launch_sub', 'startup', 'startup_sub', 'notify', 'notify_sub',
  'game_settings_btn', 'repair_files', 'clear_cache', 'up_to_date', 'check_updates', 'new_features', 'tip_kicker',
  'signed_in', 'korrim_coins', 'balance_hint', 'back_home', 'loading', 'characters', 'weekly_quests', 'vote_ready',
  'vote_done', 'nav_overview', 'nav_characters', 'nav_weekly', 'nav_minigames', 'nav_referral', 'live_details',
  'relogin_hint', 'crash_reports', 'crash_reports_sub', 'usage_title', 'usage_intro', 'usage_i1', 'usage_i2',
  'usage_i3', 'usage_i4', 'usage_note', 'usage_allow', 'usage_deny', 'usage_setting', 'usage_setting_sub',
  'inst_where', 'inst_hint', 'inst_needs', 'inst_free', 'inst_nospace', 'inst_install',
  // the first install's download and the errors the page words itself
  'installing', 'installing_btn', 'err_insecure', 'err_insecure_detail',
  // the game settings dialog
  'gc_title', 'gc_back', 'gc_display', 'gc_audio', 'gc_controls', 'gc_graphics', 'gc_onscreen', 'gc_resolution',
  'gc_refresh', 'gc_refresh_sub', 'gc_mode', 'gc_window', 'gc_fullscreen', 'gc_music', 'gc_sfx', 'gc_cursor',
  'gc_cursor_sub', 'gc_ime', 'gc_ime_game', 'gc_ime_windows', 'gc_gamma', 'gc_shadow_q', 'gc_low', 'gc_medium',
  'gc_high', 'gc_shadows', 'gc_sh0', 'gc_sh1', 'gc_sh2', 'gc_sh3', 'gc_effects', 'gc_effects_sub', 'gc_fx0',
  'gc_fx1', 'gc_fx2', 'gc_fx3', 'gc_fx4', 'gc_drops', 'gc_dr0', 'gc_dr1', 'gc_dr2', 'gc_dr3', 'gc_dr4', 'gc_fog',
  'gc_pets', 'gc_npc', 'gc_apply', 'gc_new_file', 'gc_running', 'gc_loading', 'gc_save', 'gc_cancel', 'gc_saved',
  'gc_classic', 'gc_current', 'gc_desktop', 'gc_hz_default', 'gc_err_nogame', 'gc_err_read', 'gc_err_readonly',
  'gc_err_write', 'gc_err_backup', 'gc_err_invalid', 'gc_err_classic',
  // the hero dialog
  'hq_title', 'hq_pill', 'hq_pill_tip', 'hq_pill_done', 'hq_pill_done_tip', 'hq_intro', 'hq_step', 'hq_q_play',
  'hq_a_solo', 'hq_a_group', 'hq_q_range', 'hq_a_close', 'hq_a_far', 'hq_q_role', 'hq_a_damage', 'hq_a_support',
  'hq_q_power', 'hq_a_steel', 'hq_a_magic', 'hq_skip', 'hq_skip_tip', 'hq_suggest', 'hq_class_tip', 'hq_gender_tip',
  'hq_name_ph', 'hq_name_tip', 'hq_n_checking', 'hq_n_free', 'hq_n_taken', 'hq_n_held', 'hq_n_bad', 'hq_n_banned',
  'hq_n_login', 'hq_n_unavailable', 'hq_reserve', 'hq_reserve_tip', 'hq_back', 'hq_back_tip', 'hq_later',
  'hq_later_tip', 'hq_done', 'hq_change', 'hq_change_tip', 'hq_release', 'hq_release_tip', 'hq_signin',
  'hq_signin_tip', 'hq_done_bound', 'hq_done_guest', 'hq_done_note', 'hq_e_cap', 'hq_e_busy', 'hq_e_guests',
  'hq_e_fresh', 'hq_e_gone', 'hq_e_net', 'hq_e_slow', 'hq_c0', 'hq_r0', 'hq_c1', 'hq_r1', 'hq_c2', 'hq_r2', 'hq_c3',
  'hq_r3', 'hq_male', 'hq_female', 'hq_name',
];

test('every language has every text with the English placeholders', async () => {
  const p = await env.open();
  const tables = await p.page.evaluate(() => ({ i18n: window.I18N, cache: window.CACHE_TOASTS, langs: window.LANGS }));
  await p.close();
  assert.deepEqual(Object.keys(tables.i18n).sort(), [...LANGS].sort());
  assert.deepEqual(tables.langs.map((l) => l[0]), LANGS);
  const placeholders = (s) => (s.match(/\{n\}|\{v\}|%[123]/g) || []).sort().join(' ');
  const problems = [];
  for (const lang of LANGS) {
    const tab = tables.i18n[lang];
    for (const key of KEYS) {
      const text = tab[key];
      if (typeof text !== 'string' || text.trim() === '') problems.push(`${lang}.${key} missing`);
      else if (placeholders(text) !== placeholders(tables.i18n.en[key])) problems.push(`${lang}.${key} placeholders`);
    }
    for (const key of Object.keys(tab)) if (!KEYS.includes(key)) problems.push(`${lang}.${key} unknown`);
    const cache = tables.cache[lang];
    if (!Array.isArray(cache) || cache.length !== 2 || cache.some((s) => !s)) problems.push(`${lang} cache toasts`);
  }
  assert.deepEqual(problems, []);
});

test('t falls back to English, then to the key; unknown languages are ignored', async () => {
  const p = await env.open();
  const r = await p.page.evaluate(() => {
    window.I18N.de.__only_en = undefined;
    window.I18N.en.__only_en = 'English only';
    LauncherUI.setLanguage('de');
    const out = { play: document.getElementById('playBtn').textContent, lang: document.documentElement.lang,
      fallback: t('__only_en'), key: t('no_such_key'), short: document.getElementById('langShort').textContent };
    LauncherUI.setLanguage('xx');
    out.after = document.documentElement.lang;
    LauncherUI.setLanguage('pt_BR');
    out.br = [document.documentElement.lang, document.getElementById('langShort').textContent];
    return out;
  });
  await p.close();
  assert.equal(r.lang, 'de');
  assert.match(r.play, /BITTE WARTEN/);
  assert.equal(r.fallback, 'English only');
  assert.equal(r.key, 'no_such_key');
  assert.equal(r.short, 'DE');
  assert.equal(r.after, 'de');
  assert.deepEqual(r.br, ['pt-BR', 'BR']);
});

test('the install texts speak of disks, not of the drives of another system, in every language', async () => {
  const p = await env.open();
  const i18n = await p.page.evaluate(() => window.I18N);
  await p.close();
  // "drive" and its counterparts in the page's languages.
  const drive = /\bdrive|unitate|laufwerk|unidad|unità|unidade|meghajtó|sürücü/i;
  const problems = [];
  for (const lang of LANGS)
    for (const key of ['inst_hint', 'inst_nospace'])
      if (drive.test(i18n[lang][key])) problems.push(`${lang}.${key}: ${i18n[lang][key]}`);
  assert.deepEqual(problems, []);
});
