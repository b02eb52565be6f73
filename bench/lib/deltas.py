"""The delta rows: varnok-patch updating version 100 to 101 of a game whose packs change a
little, with the version's deltas, against the same update without them and against
`zstd --patch-from` run by hand over the same files."""

import os
import shlex
import shutil
import subprocess
import time

import measure
import scenarios
import server
from report import Row

HAND_LEVEL = 19  # the level varnok-publish makes its deltas at
# The capped rows: a player's line of about 84 Mbit/s, where the bytes an update saves show as time.
CAP_MIB_PER_SECOND = 10

_HAND_SCRIPT = """\
set -euo pipefail
ROOT={root}; STAGE={stage}; DEST={dest}; CA={ca}; LIST={files}; LIMIT=({limit})
awk -v root="$ROOT" -v stage="$STAGE" '{{
    printf "url = \\"%s/%s.zst\\"\\noutput = \\"%s/%s.zst\\"\\n", root, $0, stage, $0
}}' "$LIST" > "$STAGE.cfg"
# One curl run over one HTTP/1.1 connection fetches every delta; zstd applies each to the old file.
curl -sS --fail --cacert "$CA" --http1.1 --create-dirs "${{LIMIT[@]}}" -K "$STAGE.cfg"
while IFS= read -r path; do
    zstd -q -d --memory=2048MB --patch-from="$DEST/$path" "$STAGE/$path.zst" -o "$DEST/$path.new"
    mv "$DEST/$path.new" "$DEST/$path"
done < "$LIST"
"""


def _link_copy(source, dest):
    """A copy of the tree made of hard links (nothing is written through them: every writer
    replaces files by rename)."""
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    subprocess.run(["cp", "-al", source, dest], check=True)


def _installed_copy(game, dest, version):
    shutil.rmtree(dest, ignore_errors=True)
    _link_copy(game, dest)
    with open(os.path.join(dest, "kaldor.ini"), "w") as handle:
        handle.write(str(version))


class DeltaSets:
    """The trees of the delta rows: version 101 published with deltas from 100 (base 100 and
    version 100 linked from the main tree), the same tree without its delta list, and the deltas
    zstd makes by hand."""

    def __init__(self, work, main_tree, game100, game101, changed):
        self.work = work
        self.main_tree = main_tree
        self.game100 = game100
        self.game101 = game101
        self.changed = changed  # [(path, size, kind)] that 101 changes
        self.with_www = os.path.join(work, "www-delta")
        self.without_www = os.path.join(work, "www-nodelta")
        self.hand_www = os.path.join(work, "www-hand")
        self.publish_seconds = None
        self.hand_seconds = None

    def prepare(self, tools, private_key, log, parallel=3):
        tree = os.path.join(self.with_www, "autopatcher")
        for sub in ("base/100", "100"):
            _link_copy(os.path.join(self.main_tree, sub), os.path.join(tree, sub))
        # By hand: zstd's own patch-from mode over every changed file, at the publisher's level,
        # `parallel` files at a time while varnok-publish makes its own (both take minutes for a
        # large game: level 19 runs at a few MB/s).
        hand_jobs = []
        for path, _, _ in self.changed:
            out = os.path.join(self.hand_www, "hand", path + ".zst")
            os.makedirs(os.path.dirname(out), exist_ok=True)
            hand_jobs.append(["zstd", "-q", "-f", f"-{HAND_LEVEL}", "--patch-from=" + os.path.join(self.game100, path),
                              os.path.join(self.game101, path), "-o", out])
        start = time.perf_counter()
        publisher = subprocess.Popen(tools.publish_version_argv(self.game101, 101, tree, private_key, delta_from=100),
                                     stdout=log, stderr=log)
        running = []
        while hand_jobs or running:
            while hand_jobs and len(running) < parallel:
                running.append(subprocess.Popen(hand_jobs.pop(0), stdout=log, stderr=log))
            if running.pop(0).wait() != 0:
                raise RuntimeError("zstd --patch-from failed; see the publish log")
        self.hand_seconds = time.perf_counter() - start
        if publisher.wait() != 0:
            raise RuntimeError("varnok-publish --delta-from failed; see the publish log")
        self.publish_seconds = time.perf_counter() - start
        tools.publish_latest(private_key, tree, 101, 100, log)
        _link_copy(self.with_www, self.without_www)
        bare = os.path.join(self.without_www, "autopatcher", "101")
        for name in ("deltas.txt", "deltas.sig"):
            os.unlink(os.path.join(bare, name))
        shutil.rmtree(os.path.join(bare, "deltas"))
        with open(os.path.join(self.work, "hand.lst"), "w") as handle:
            handle.writelines(path + "\n" for path, _, _ in self.changed)

    def sites(self, ports, logs):
        """nginx sites (with, without, by hand), each logging its body bytes."""
        return [(port, root, log) for port, root, log in
                zip(ports, (self.with_www, self.without_www, self.hand_www), logs)]

    def published_deltas(self):
        """{path: bytes} of varnok-publish's deltas."""
        listed = {}
        with open(os.path.join(self.with_www, "autopatcher", "101", "deltas.txt")) as handle:
            for line in handle:
                pieces = line.rstrip("\n").split("\t")
                listed[pieces[0]] = int(pieces[2])
        return listed

    def hand_delta(self, path):
        return os.path.getsize(os.path.join(self.hand_www, "hand", path + ".zst"))


def _logged_run(ctx, logs, run):
    """run() with the body bytes the servers sent meanwhile (summed over `logs`)."""
    since = [server.body_bytes_logged(log)[1] for log in logs]
    result = run()
    sent = sum(server.body_bytes_logged(log, at)[0] for log, at in zip(logs, since))
    return result, sent


def _update_runs(ctx, sets, sites, logs, cap):
    """varnok-patch with and without the delta list and the script by hand, each over a fresh copy
    of the install of 100: ({kind: run}, {kind: body bytes sent})."""
    with_site, without_site, hand_site = sites
    tag = f"-cap{cap}" if cap else ""
    limit = ["--limit", str(cap)] if cap else []
    runs, sent = {}, {}
    for kind, site, log in (("with", with_site, logs[0]), ("without", without_site, logs[1])):
        dest = os.path.join(ctx.work, f"delta-update-{kind}")
        _installed_copy(sets.game100, dest, 100)
        measure.warm_tree(dest)
        os.sync()
        runs[kind], sent[kind] = _logged_run(ctx, [log], lambda: scenarios._checked(
            ctx, ctx.patch("update", dest, site, f"update-deltas-{kind}{tag}", limit),
            f"varnok-patch update ({kind} deltas{tag})", sets.game101, dest))
        shutil.rmtree(dest, ignore_errors=True)

    dest = os.path.join(ctx.work, "delta-update-hand")
    stage = os.path.join(ctx.work, "delta-update-hand-stage")
    script = os.path.join(ctx.work, f"delta-update-hand{tag}.sh")
    with open(script, "w") as handle:
        handle.write(_HAND_SCRIPT.format(root=shlex.quote(hand_site + "/hand"), stage=shlex.quote(stage),
                                         dest=shlex.quote(dest), ca=shlex.quote(ctx.ca),
                                         files=shlex.quote(os.path.join(ctx.work, "hand.lst")),
                                         limit=f"--limit-rate {cap}M" if cap else ""))
    _installed_copy(sets.game100, dest, 100)
    shutil.rmtree(stage, ignore_errors=True)
    measure.warm_tree(dest)
    os.sync()
    runs["hand"], sent["hand"] = _logged_run(ctx, [logs[2]], lambda: scenarios._checked(
        ctx, ctx.run(["bash", script], f"update-deltas-hand{tag}"), f"zstd --patch-from by hand{tag}",
        sets.game101, dest))
    shutil.rmtree(dest, ignore_errors=True)
    shutil.rmtree(stage, ignore_errors=True)
    return runs, sent


def delta_rows(ctx, sets, sites, logs, changed_bytes):
    """The rows over loopback and at CAP_MIB_PER_SECOND, and what the loopback runs downloaded:
    {"with": bytes, "without": bytes, "hand": bytes}."""
    rows = []
    sent = {}
    for cap in (0, CAP_MIB_PER_SECOND):
        runs, sent_now = _update_runs(ctx, sets, sites, logs, cap)
        if not cap:
            sent = sent_now
        name = f"update with deltas, {cap} MiB/s" if cap else f"update 100 -> 101 with deltas ({len(sets.changed)} files)"
        rows += [Row(name, changed_bytes, runs["with"],
                     runs["without"], "varnok-patch update of the same version without its delta list (whole packed "
                     "files)" + (f", both at --limit {cap}" if cap else ""), own_memory_bound=True),
                 Row("  same, vs zstd --patch-from by hand", changed_bytes, runs["with"], runs["hand"],
                     f"zstd -{HAND_LEVEL} --patch-from deltas made by hand, one curl -K run"
                     + (f" at --limit-rate {cap}M" if cap else "") + ", zstd -d --patch-from per file "
                     "(no signature or hash checked, no verify pass, no fsync)", own_memory_bound=True)]
    return rows, sent


def bytes_lines(sets, sent, runs_with):
    """What the table cannot show: bytes downloaded, delta sizes and the apply's memory."""
    lines = []
    def mb(n):
        return f"{n / 1e6:.2f} MB" if n >= 1e6 else f"{n / 1e3:.1f} kB"
    if sent.get("with") and sent.get("without"):
        lines.append(f"update with deltas: downloaded {mb(sent['with'])} (file lists included); without: {mb(sent['without'])} "
                     f"({sent['without'] / sent['with']:.1f} times as much); zstd by hand: {mb(sent['hand'])} "
                     f"(with deltas / by hand: {sent['with'] / max(1, sent['hand']):.2f})")
    published = sets.published_deltas()
    if published:
        ours = sum(published.values())
        theirs = sum(sets.hand_delta(path) for path in published)
        lines.append(f"deltas: {len(published)} of {len(sets.changed)} changed files, {mb(ours)} "
                     f"against {mb(theirs)} from zstd -{HAND_LEVEL} --patch-from by hand for the same files "
                     f"(ratio {ours / max(1, theirs):.3f}); made side by side in {sets.publish_seconds:.1f} s by "
                     f"varnok-publish (the whole version) and {sets.hand_seconds:.1f} s by hand (3 files at a time)")
        packs = [path for path in published if path.startswith("pack/")]
        if packs:
            pack_bytes = sum(size for path, size, _ in sets.changed if path in packs)
            lines.append(f"  of which the {len(packs)} packs ({mb(pack_bytes)}, each changed in a few blocks of 4 KiB): "
                         f"{mb(sum(published[p] for p in packs))} against {mb(sum(sets.hand_delta(p) for p in packs))} "
                         "by hand; the rest are files rewritten whole, whose deltas are about their packed size")
        largest = max(size for path, size, _ in sets.changed if path in published)
        if runs_with is not None and runs_with.ok:
            lines.append(f"delta apply: peak RSS of the update {runs_with.max_rss_mib:.1f} MiB, largest file applied "
                         f"{largest / 2**20:.1f} MiB (bound: old file + new file + under 1 MiB above the update's "
                         "own, one apply at a time)")
    return lines
