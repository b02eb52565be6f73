#!/usr/bin/env python3
"""The feeds end to end: the launcher against the stand-in site, its page read and reloaded
through WebKit's remote inspector, its balloons read from a fake notification server's log.

Run by tests/e2e/feeds_e2e.sh, which builds and starts the launcher, the site serving the feeds
folder --feeds, a private Xvfb and session bus, and the notification server. Checked, in order:
  the page shows all eleven feeds of the folder (server status, stats, news, update notes,
  season with its countdown, links, features, tips, effects, navigation, seasonal layer, member
  count), settings.ini keeps the first documents' markers, and no balloon was raised for them;
  the site's news gets a new first title: the next pass (a page reload makes one) raises exactly
  one "Varnok news" balloon with it and stores it, and a further pass raises none;
  maintenance on: the page's status turns "maintenance" and stays so, one "Maintenance started"
  balloon with the site's message;
  maintenance off: one "Maintenance is over" balloon, and the status leaves maintenance for a
  patch check that ends ready.
"""

import argparse
import configparser
import datetime
import json
import os
import ssl
import sys
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "atrest"))

import inspector  # noqa: E402
from launcher_run import Failure, LauncherRun, add_launcher_arguments, run_to_end  # noqa: E402

FEED_BALLOONS = ("Varnok news", "Varnok tip", "Maintenance started", "Maintenance is over")
# A reloaded page normally gets its pass at once; one that comes while the 60-second timer's pass
# runs is dropped, and the next tick brings the feeds.
PASS_TIMEOUT = 75

# What the page holds of each feed, read in one evaluation. "fresh": the page was loaded after
# the last reload was asked for.
SNAPSHOT = """(function () {
  var cd = document.getElementById('seasonCount');
  return {
    fresh: typeof window.feedsE2eOldPage === 'undefined',
    state: S.state,
    online: S.server.online, players: S.server.players, maintenanceUntil: S.server.maintenanceUntil,
    pillMaintenance: document.getElementById('serverPill').classList.contains('maint'),
    stats: S.stats.map(function (x) { return x.label; }),
    news: S.news.map(function (x) { return x.title; }),
    changelog: S.changelog.map(function (x) { return x.version; }),
    season: S.season && S.season.title,
    countdownDays: cd && !cd.classList.contains('hidden') ? document.getElementById('cdDays').textContent : null,
    links: S.links,
    features: S.features.map(function (x) { return x.title; }),
    tips: S.tips.items.map(function (x) { return x.text; }),
    fx: S.fx,
    nav: S.nav.map(function (x) { return x.key; }),
    festive: S.festive && S.festive.event,
    discord: S.discord && S.discord.membersOnline
  };
})()"""


class Run(LauncherRun):
    label = "feeds-e2e"

    def __init__(self, options):
        super().__init__(options)
        self.reloads = 0
        self.feeds = {}
        for name in os.listdir(options.feeds):
            if name.endswith(".json"):
                with open(os.path.join(options.feeds, name)) as handle:
                    self.feeds[name] = json.load(handle)
        header = open(options.control_header).read().strip()
        self.control_header = tuple(part.strip() for part in header.split(":", 1))
        self.tls = ssl.create_default_context(cafile=options.ca)


    # --- the launcher, the site, the balloons ------------------------------------------------
    def page(self, expression):
        return inspector.evaluate(self.options.inspector_port, expression)

    def snapshot(self):
        try:
            return self.page(SNAPSHOT)
        except inspector.InspectorError:
            return None   # a page between two loads

    def reload(self):
        """Reloads the page: its "uiReady" starts a feed pass. An evaluation the inspector repeats
        after a dropped connection finds window.name set and does not reload a second time."""
        self.reloads += 1
        tag = "feeds-e2e-%d" % self.reloads
        self.page("window.name === '%s' ? false : (window.name = '%s', window.feedsE2eOldPage = true, "
                  "setTimeout(function () { location.reload(); }, 50), true)" % (tag, tag))

    def control(self, what, body):
        request = urllib.request.Request(self.options.site + "/_control/" + what, data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json",
                                                  self.control_header[0]: self.control_header[1]})
        with urllib.request.urlopen(request, context=self.tls, timeout=10) as answer:
            if answer.status != 200:
                raise Failure("the site's control %s answered %d" % (what, answer.status))

    def balloons(self):
        """The feed balloons shown so far, as (title, text), in order."""
        try:
            lines = open(self.options.notifications).read().splitlines()
        except FileNotFoundError:
            return []
        shown = [json.loads(line) for line in lines if line.strip()]
        return [(n["summary"], n["body"]) for n in shown
                if n["summary"] in FEED_BALLOONS or n["summary"].startswith("New event: ")]

    def markers(self):
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.read(self.options.settings, encoding="utf-8")
        return {key: ini.get("notify", key, fallback="") for key in
                ("lastnews", "lastmaintenance", "lastseason", "lasttip")}

    # --- what the page should show -------------------------------------------------------------
    def mismatches(self, got):
        """The feeds of the folder that the page does not show, as readable lines."""
        if not got:
            return ["the page could not be read"]
        feeds, wrong = self.feeds, []

        def expect(what, have, want):
            if have != want:
                wrong.append("%s: the page has %r, the site serves %r" % (what, have, want))

        status = feeds["status.json"]
        expect("server online", got["online"], status["online"])
        expect("players", got["players"], status["players"])
        expect("stats", got["stats"], [s["label"] for s in status["stats"]][:4])
        expect("news", got["news"], [n["title"] for n in feeds["news.json"]])
        expect("update notes", got["changelog"], [c["version"] for c in feeds["changelog.json"]])
        expect("season", got["season"], feeds["season.json"]["title"])
        if not (got["countdownDays"] or "").isdigit():
            wrong.append("season countdown: the page shows %r days" % got["countdownDays"])
        for key, url in feeds["links.json"].items():
            # The page keeps a link in its URL form, where a bare host gets the path "/".
            parts = urllib.parse.urlsplit(url)
            expect("link " + key, got["links"].get(key), parts._replace(path=parts.path or "/").geturl())
        expect("features", got["features"], [f["title"] for f in feeds["features.json"]][:4])
        expect("tips", got["tips"], [t["text"] for t in feeds["tips.json"]["items"]])
        fx = feeds["fx.json"]
        expect("effects", {k: got["fx"][k] for k in fx}, fx)
        expect("navigation", got["nav"], [i["key"] for i in feeds["nav.json"]["items"]])
        expect("seasonal layer", got["festive"], feeds["festive.json"]["event"])
        expect("members online", got["discord"], feeds["discord.json"]["membersOnline"])
        return wrong

    def pass_done(self, first_news):
        """After a reload: the fresh page got a whole pass (the member count is the last feed)."""
        got = self.snapshot()
        return (got and got["fresh"] and got["discord"] == self.feeds["discord.json"]["membersOnline"] and
                got["news"][:1] == [first_news] and got)

    def no_new_balloons(self, before, what):
        time.sleep(2)   # a balloon follows its document's page calls at once; this is slack
        new = self.balloons()[len(before):]
        if new:
            raise Failure("%s raised balloons: %r" % (what, new))

    def new_balloon(self, before, title, text):
        self.wait('"%s" balloon' % title, lambda: len(self.balloons()) > len(before), 10)
        time.sleep(1)
        new = self.balloons()[len(before):]
        if new != [(title, text)]:
            raise Failure('one "%s" balloon with %r expected, the launcher showed %r' % (title, text, new))

    # --- the steps ----------------------------------------------------------------------------
    def shows_feeds(self):
        last = []

        def matches():
            last[:] = self.mismatches(self.snapshot())
            return not last
        try:
            self.wait("page showing the site's feeds", matches, PASS_TIMEOUT)
        except Failure as failure:
            raise Failure("%s:\n  %s" % (failure, "\n  ".join(last)))
        self.say("the page shows all eleven feeds of the site")
        self.wait("ready page", lambda: self.page("S.state") == "ready", 150)
        self.say("the game is installed and the page is ready")
        feeds = self.feeds
        want = {"lastnews": feeds["news.json"][0]["title"], "lastmaintenance": "0",
                "lastseason": feeds["season.json"]["title"], "lasttip": feeds["tips.json"]["items"][0]["text"]}
        self.wait("notify markers %r (settings.ini has %r)" % (want, self.markers()), lambda: self.markers() == want, 10)
        if self.balloons():
            raise Failure("the first documents ever raised balloons: %r" % self.balloons())
        self.say("settings.ini keeps the markers of the first documents, and no balloon was shown")

    def news(self):
        title = "Rune gates open early tonight"
        news = [{"tag": "NEWS", "title": title, "image": "assets/news-3.png",
                 "url": "https://varnok.example/news/rune-gates"}] + self.feeds["news.json"]
        before = self.balloons()
        self.control("feed", {"name": "news.json", "body": news})
        self.reload()
        self.wait("pass with the new news after a reload", lambda: self.pass_done(title), PASS_TIMEOUT)
        self.new_balloon(before, "Varnok news", title)
        if self.markers()["lastnews"] != title:
            raise Failure("settings.ini keeps lastNews %r" % self.markers()["lastnews"])
        self.say('a new first news title raised one "Varnok news" balloon with it')

        before = self.balloons()
        self.reload()
        self.wait("second pass with the new news", lambda: self.pass_done(title), PASS_TIMEOUT)
        self.no_new_balloons(before, "a pass with the same news")
        self.say("a further pass raised no balloon")

    def maintenance(self):
        message = "The realm is being upgraded. Back within the hour."
        until = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=45)).strftime(
            "%Y-%m-%dT%H:%M:%SZ")
        before = self.balloons()
        self.control("maintenance", {"on": True, "until": until, "message": message})
        self.reload()

        def in_maintenance():
            got = self.snapshot()
            return got and got["fresh"] and got["state"] == "maintenance" and got
        got = self.wait("maintenance status", in_maintenance, PASS_TIMEOUT)
        if got["maintenanceUntil"] != until or not got["pillMaintenance"]:
            raise Failure("the page in maintenance shows until %r, pill %r" % (got["maintenanceUntil"],
                                                                                got["pillMaintenance"]))
        self.new_balloon(before, "Maintenance started", message)
        # Nothing that follows the pass (the boot's patch state, its check) takes the status back.
        for _ in range(6):
            time.sleep(0.5)
            state = self.page("S.state")
            if state != "maintenance":
                raise Failure("the page left the maintenance status for %r while the site is in maintenance" % state)
        if self.markers()["lastmaintenance"] != "1":
            raise Failure("settings.ini keeps lastMaintenance %r" % self.markers()["lastmaintenance"])
        self.say('maintenance on: the page is in maintenance and one "Maintenance started" balloon was shown')

        before = self.balloons()
        self.control("maintenance", {"on": False})
        self.reload()
        self.new_balloon(before, "Maintenance is over", "Servers are back \u2014 you can play again.")
        self.wait("ready page after maintenance", lambda: self.page("S.state") == "ready", 60)
        if self.markers()["lastmaintenance"] != "0":
            raise Failure("settings.ini keeps lastMaintenance %r" % self.markers()["lastmaintenance"])
        self.say('maintenance off: one "Maintenance is over" balloon, and the page is ready again')

    def main(self):
        self.shows_feeds()
        self.news()
        self.maintenance()
        titles = [title for title, _ in self.balloons()]
        if titles != ["Varnok news", "Maintenance started", "Maintenance is over"]:
            raise Failure("the balloons of the run: %r" % titles)
        self.say("passed")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--feeds", required=True, help="the folder the site serves the feeds from")
    parser.add_argument("--site", required=True, help="https://127.0.0.1:PORT")
    parser.add_argument("--ca", required=True, help="the development CA the site's certificate is signed by")
    parser.add_argument("--control-header", required=True, help="a file holding the control surface's header line")
    parser.add_argument("--notifications", required=True, help="the notification server's log")
    parser.add_argument("--settings", required=True, help="the launcher's settings.ini")
    add_launcher_arguments(parser)
    run_to_end(Run(parser.parse_args()), (inspector.InspectorError,))


if __name__ == "__main__":
    main()
