"""The measured rows: each runs varnok-patch and its baseline on the same data, one after the
other, with the same page-cache state."""

import os
import shutil

import baseline
import measure
from report import Row


class Context:
    """What the rows share: tools, server addresses, keys, folders and repeat counts."""

    def __init__(self, tools, work, logs, ca, public_key, repeat, verify_repeat):
        self.tools = tools
        self.work = work
        self.logs = logs
        self.ca = ca
        self.public_key = public_key
        self.repeat = repeat
        self.verify_repeat = verify_repeat
        self.notes = []

    def log(self, name):
        return os.path.join(self.logs, name + ".log")

    def patch(self, command, folder, site, log_name):
        if not self.tools.have_patch():
            return None
        argv = self.tools.patch_argv(command, folder, site, self.public_key, self.ca)
        return measure.run_measured(argv, self.log(log_name))


def _fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def check_copy(source, dest):
    """Empty when every file of source is in dest with the same size, else what is wrong."""
    for folder, _, names in os.walk(source):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), source)
            try:
                if os.stat(os.path.join(dest, relative)).st_size != os.stat(os.path.join(folder, name)).st_size:
                    return f"{relative} has the wrong size"
            except FileNotFoundError:
                return f"{relative} is missing"
    return ""


def _checked(ctx, run, label, source, dest):
    if run is not None and run.ok:
        problem = check_copy(source, dest)
        if problem:
            ctx.notes.append(f"note: {label} left a wrong tree ({problem}); counted as failed")
            run.status = -1
    elif run is not None:
        ctx.notes.append(f"note: {label} failed (exit {run.status}); see {run.log}")
    return run


def install_row(ctx, name, site, root_url, game, packed_tree, data_bytes, baseline_kind, target, key):
    """varnok-patch install into an empty folder against a scripted baseline. Returns the row
    and the folder varnok-patch installed into."""
    measure.warm_tree(packed_tree)  # the server reads from the page cache in every run
    dest = os.path.join(ctx.work, key + "-patch")

    def run_patch():
        _fresh(dest)
        os.sync()
        return _checked(ctx, ctx.patch("install", dest, site, key + "-patch"), f"varnok-patch install ({name})",
                        game, dest)

    tool = measure.best_of(ctx.repeat, run_patch) if ctx.tools.have_patch() else None
    base = baseline_run(ctx, name, root_url, game, packed_tree, baseline_kind, key)
    return Row(name, data_bytes, tool, base, baseline.describe(baseline_kind), target), dest


def baseline_run(ctx, name, root_url, game, packed_tree, kind, key):
    """Best of ctx.repeat runs of the baseline `kind`, its output checked and then removed."""
    stage = os.path.join(ctx.work, f"{key}-{kind}-stage")
    plain = os.path.join(ctx.work, f"{key}-{kind}")
    script = os.path.join(ctx.work, f"{key}-{kind}.sh")
    baseline.write_script(kind, script, root_url, stage, plain, ctx.ca, ctx.public_key)

    def run():
        _fresh(stage)
        _fresh(plain)
        os.sync()
        done = measure.run_measured(["bash", script], ctx.log(f"{key}-{kind}"))
        # The full pipeline leaves the unpacked game; a download-only baseline the packed copies.
        source = game if baseline.leaves_unpacked(kind) else os.path.join(packed_tree, "files")
        return _checked(ctx, done, f"baseline {kind} ({name})", source, plain)

    result = measure.best_of(ctx.repeat, run)
    shutil.rmtree(stage, ignore_errors=True)
    shutil.rmtree(plain, ignore_errors=True)
    return result


def verify_rows(ctx, site, folder, data_bytes):
    """varnok-patch verify of an intact install against rhash --crc32 of the same tree."""
    rows = []
    rhash = ["rhash", "--crc32", "-r", folder]

    def tool_run(tag):
        return lambda: ctx.patch("verify", folder, site, "verify-" + tag)

    def rhash_run(tag):
        return lambda: measure.run_measured(rhash, ctx.log("rhash-" + tag))

    label = "rhash --crc32 -r over the installed tree"
    measure.warm_tree(folder)
    tool = measure.best_of(ctx.verify_repeat, tool_run("warm")) if ctx.tools.have_patch() else None
    base = measure.best_of(ctx.verify_repeat, rhash_run("warm"))
    if tool is not None and not tool.ok:
        ctx.notes.append(f"note: varnok-patch verify failed (exit {tool.status}); see {tool.log}")
    rows.append(Row("verify, page cache warm", data_bytes, tool, base, label, 1.5))
    if measure.drop_caches():
        tool = (measure.best_of(ctx.verify_repeat, tool_run("cold"), measure.drop_caches)
                if ctx.tools.have_patch() else None)
        base = measure.best_of(ctx.verify_repeat, rhash_run("cold"), measure.drop_caches)
        rows.append(Row("verify, page cache cold", data_bytes, tool, base, label))
    else:
        ctx.notes.append("note: cold-cache verify skipped (cannot write /proc/sys/vm/drop_caches here)")
    return rows


def update_row(ctx, site, folder, new_game, changed_bytes):
    """varnok-patch update of an install of 100 to 101; no baseline, the row shows its time."""
    os.sync()
    run = _checked(ctx, ctx.patch("update", folder, site, "update"), "varnok-patch update", new_game, folder)
    return Row("update 100 -> 101 (changed files)", changed_bytes, run)
