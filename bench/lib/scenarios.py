"""The measured rows: each runs varnok-patch and its baseline on the same data, one after the
other, with the same page-cache state."""

import os
import shlex
import shutil

import baseline
import measure
from report import Row


class Context:
    """What the rows share: tools, server addresses, keys, folders and repeat counts."""

    def __init__(self, tools, work, logs, ca, public_key, repeat, verify_repeat, enter=None, tag=""):
        self.tools = tools
        self.work = work
        self.logs = logs
        self.ca = ca
        self.public_key = public_key
        self.repeat = repeat
        self.verify_repeat = verify_repeat
        self.enter = enter or (lambda argv: argv)  # where the measured commands run
        self.tag = tag                              # tells this context's logs and folders apart
        self.notes = []
        self.before = None                          # Tools of an earlier build, or None

    def log(self, name):
        return os.path.join(self.logs, self.tag + name + ".log")

    def run(self, argv, log_name):
        return measure.run_measured(self.enter(argv), self.log(log_name))

    def patch(self, command, folder, site, log_name, extra=(), tools=None):
        tools = tools or self.tools
        if not tools.have_patch():
            return None
        return self.run(tools.patch_argv(command, folder, site, self.public_key, self.ca) + list(extra), log_name)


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
    dest = os.path.join(ctx.work, ctx.tag + key + "-patch")
    tool = patch_install_run(ctx, ctx.tools, name, site, game, dest, key + "-patch")
    base = baseline_run(ctx, name, root_url, game, packed_tree, baseline_kind, key)
    return Row(name, data_bytes, tool, base, baseline.describe(baseline_kind), target), dest


def patch_install_run(ctx, tools, name, site, game, dest, log_name):
    """Best of ctx.repeat installs into the empty folder dest with the varnok-patch of `tools`
    (None when it is not built there), the installed tree checked against game."""
    def run_patch():
        _fresh(dest)
        os.sync()
        return _checked(ctx, ctx.patch("install", dest, site, log_name, tools=tools),
                        f"varnok-patch install ({name}, {log_name})", game, dest)

    return measure.best_of(ctx.repeat, run_patch) if tools.have_patch() else None


def baseline_run(ctx, name, root_url, game, packed_tree, kind, key):
    """Best of ctx.repeat runs of the baseline `kind`, its output checked and then removed."""
    stage = os.path.join(ctx.work, f"{ctx.tag}{key}-{kind}-stage")
    plain = os.path.join(ctx.work, f"{ctx.tag}{key}-{kind}")
    script = os.path.join(ctx.work, f"{ctx.tag}{key}-{kind}.sh")
    baseline.write_script(kind, script, root_url, stage, plain, ctx.ca, ctx.public_key)

    def run():
        _fresh(stage)
        _fresh(plain)
        os.sync()
        done = ctx.run(["bash", script], f"{key}-{kind}")
        # The full pipeline leaves the unpacked game; a download-only baseline the packed copies.
        source = game if baseline.leaves_unpacked(kind) else os.path.join(packed_tree, "files")
        return _checked(ctx, done, f"baseline {kind} ({name})", source, plain)

    result = measure.best_of(ctx.repeat, run)
    shutil.rmtree(stage, ignore_errors=True)
    shutil.rmtree(plain, ignore_errors=True)
    return result


def _split_lists(ctx, folder, parts, tag):
    """The files under folder dealt to `parts` list files, largest first, so that each list holds
    about the same bytes."""
    files = []
    for root, _, names in os.walk(folder):
        files += [os.path.join(root, name) for name in names]
    files.sort(key=lambda path: -os.lstat(path).st_size)
    lists = [os.path.join(ctx.work, f"{tag}-{i}.lst") for i in range(parts)]
    for i, path in enumerate(lists):
        with open(path, "w") as handle:
            handle.writelines(name + "\n" for name in files[i::parts])
    return lists


def _rhash_processes_script(ctx, folder, parts, tag):
    """A bash script running `parts` rhash --crc32 processes at once over the split file list."""
    lists = _split_lists(ctx, folder, parts, tag)
    script = os.path.join(ctx.work, f"{tag}.sh")
    with open(script, "w") as handle:
        handle.write("set -u\npids=()\n")
        for path in lists:
            handle.write(f"rhash --crc32 --file-list={shlex.quote(path)} & pids+=($!)\n")
        handle.write('status=0\nfor p in "${pids[@]}"; do wait "$p" || status=1; done\nexit $status\n')
    return ["bash", script]


def verify_rows(ctx, site, folder, data_bytes, label="", cold=True):
    """varnok-patch verify of an intact install against rhash --crc32 of the same tree, one
    process and four processes over the same file list."""
    rows = []
    one = ["rhash", "--crc32", "-r", folder]
    four = _rhash_processes_script(ctx, folder, 4, f"rhash4{label}")

    def tool_run(tag):
        return lambda: ctx.patch("verify", folder, site, f"verify{label}-" + tag)

    def baseline_run_of(argv, tag):
        return lambda: ctx.run(argv, tag)

    def compare(state, before=None):
        tool = (measure.best_of(ctx.verify_repeat, tool_run(state), before) if ctx.tools.have_patch() else None)
        if tool is not None and not tool.ok:
            ctx.notes.append(f"note: varnok-patch verify{label} failed (exit {tool.status}); see {tool.log}")
        base1 = measure.best_of(ctx.verify_repeat, baseline_run_of(one, f"rhash{label}-{state}"), before)
        base4 = measure.best_of(ctx.verify_repeat, baseline_run_of(four, f"rhash4{label}-{state}"), before)
        return tool, base1, base4

    name = f"verify{label}, page cache warm"
    measure.warm_tree(folder)
    tool, base1, base4 = compare("warm")
    rows.append(Row(name, data_bytes, tool, base1, "rhash --crc32 -r over the installed tree", 1.5))
    rows.append(Row("  same, vs 4 rhash processes", data_bytes, tool, base4,
                    "four rhash --crc32 processes at once, each over a quarter of the files", 2.0))
    if not cold:
        return rows
    if measure.drop_caches():
        tool, base1, base4 = compare("cold", measure.drop_caches)
        rows.append(Row(f"verify{label}, page cache cold", data_bytes, tool, base1,
                        "rhash --crc32 -r over the installed tree"))
        rows.append(Row("  same, vs 4 rhash processes", data_bytes, tool, base4,
                        "four rhash --crc32 processes at once, each over a quarter of the files"))
    else:
        ctx.notes.append("note: cold-cache verify skipped (cannot write /proc/sys/vm/drop_caches here)")
    return rows


def update_row(ctx, site, folder, new_game, changed_bytes):
    """varnok-patch update of an install of 100 to 101; no baseline, the row shows its time."""
    os.sync()
    run = _checked(ctx, ctx.patch("update", folder, site, "update"), "varnok-patch update", new_game, folder)
    return Row("update 100 -> 101 (changed files)", changed_bytes, run)
