# shellcheck shell=bash
# The demo's seasonal stage: the stand-in site switches its festive feed to winter (snow settling
# on the dock, lights below the title bar), then to halloween (pumpkins, bats, a ghost and
# cobwebs), a screenshot of each, and back to the feed it served before. Sourced by scripts/demo
# after its maintenance stage; uses its say, wait_for, page_says, reload_page and screenshot, and
# site_control and dev_page of scripts/lib/devstack.sh.

# What the seasonal layer holds now, through the page (a JavaScript expression).
festive_probe() {  # expression on s, the engine's inspect(): true or false
  page_says "(function () { var e = window.festiveEngine, s = e && e.inspect(); return !!s && ($1); })()"
}

# The site serves the configuration of EVENT; the page is reloaded so that it reads it at once.
festive_switch() {  # event
  site_control festive "{\"event\": \"$1\"}"
  reload_page
  wait_for 40 page_says "!!S.festive && S.festive.event === '$1'" ||
    { say "the page did not take the $1 configuration"; return 1; }
}

demo_festive() {
  local before
  before="$(dev_page "S.festive ? S.festive.event : ''" 2>/dev/null || echo '""')"

  if festive_switch winter; then
    # about twelve seconds of frames: the snow fills the window and settles on the dock
    wait_for 40 festive_probe "s.frames > 360 && s.piles.some(function (p) { return p.name === 'dock' && p.visible; })" ||
      say "the winter layer did not run for twelve seconds (the window may be out of focus)"
    screenshot festive-winter
    say "winter on the site: snow drifts on the wind and piles up on the dock, lights hang below the title bar"
  fi
  if festive_switch halloween; then
    # the first bats come after 8 to 15 s at this configuration's rate
    wait_for 40 festive_probe "s.frames > 300 && s.flyers.flocks > 0" ||
      say "no bats within forty seconds"
    screenshot festive-halloween
    say "halloween: pumpkins on the dock and the rope, bats, a ghost over the notes, cobwebs in the corners of the sidebar and the PLAY button, none of them over a text or a button"
  fi

  site_control feed '{"name": "festive.json", "restore": true}'
  reload_page
  wait_for 40 page_says "(S.festive ? S.festive.event : '') === $before" ||
    say "the page did not return to the site's own festive configuration"
}
