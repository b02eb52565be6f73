"""The results table and the ratios line."""

GB = 1e9


class Row:
    """One comparison: varnok-patch against a baseline over `data_bytes` of game files."""

    def __init__(self, name, data_bytes, tool, baseline=None, baseline_name="", target=None, own_memory_bound=False):
        self.name = name
        self.data_bytes = data_bytes
        self.tool = tool          # measure.Run or None (not measured)
        self.baseline = baseline  # measure.Run or None
        self.baseline_name = baseline_name
        self.target = target      # minimum speed ratio, or None
        # Applying a delta holds the old file and the decoder's window: its memory grows with the
        # file sizes, and is reported on its own instead of against the streaming target.
        self.own_memory_bound = own_memory_bound

    @property
    def ratio(self):
        """How many times faster varnok-patch was (baseline time / varnok-patch time)."""
        if not (self.tool and self.baseline and self.tool.ok and self.baseline.ok) or self.tool.seconds <= 0:
            return None
        return self.baseline.seconds / self.tool.seconds


def _cell(run, data_bytes):
    if run is None:
        return f"{'n/a':>8} {'':>6} {'':>8}"
    if not run.ok:
        return f"{'FAILED':>8} {'':>6} {'':>8}"
    rate = data_bytes / GB / run.seconds if run.seconds > 0 else 0.0
    return f"{run.seconds:8.2f} {rate:6.2f} {run.max_rss_mib:8.1f}"


def _mark(row):
    if row.target is None:
        return ""
    if row.ratio is None:
        return f">= {row.target:.2f}  not measured"
    return f">= {row.target:.2f}" + ("" if row.ratio >= row.target else "  MISSED")


def format_table(rows, rss_limit_mib, notes):
    lines = []
    head = f"{'row':<44} {'varnok-patch':^24}   {'baseline':^24} {'ratio':>7}  target"
    sub = f"{'':<44} {'s':>8} {'GB/s':>6} {'RSS MiB':>8}   {'s':>8} {'GB/s':>6} {'RSS MiB':>8}"
    lines += [head, sub, "-" * len(head + " " * 18)]
    for row in rows:
        ratio = f"{row.ratio:6.2f}x" if row.ratio is not None else f"{'-':>7}"
        lines.append(f"{row.name:<44} {_cell(row.tool, row.data_bytes)}   "
                     f"{_cell(row.baseline, row.data_bytes)} {ratio}  {_mark(row)}")
    lines.append("")
    lines.append("baselines:")
    parent = ""
    for row in rows:
        if not row.name.startswith(" "):
            parent = row.name
        if row.baseline_name:
            name = row.name if not row.name.startswith(" ") else f"{parent}, {row.name.strip()[len('same, '):]}"
            lines.append(f"  {name}: {row.baseline_name}")
    peaks = [row.tool.max_rss_mib for row in rows if row.tool and row.tool.ok and not row.own_memory_bound]
    if peaks:
        peak = max(peaks)
        mark = "" if peak < rss_limit_mib else "  MISSED"
        lines.append(f"varnok-patch peak memory: {peak:.1f} MiB over all rows "
                     f"(target < {rss_limit_mib} MiB, whatever the file sizes){mark}")
    lines += notes
    return "\n".join(lines)


def ratios_line(ratios):
    """ratios: {name: ratio or None}, in the order to print."""
    def text(value):
        return f"{value:.2f}" if value is not None else "n/a"
    return "ratios: " + " ".join(f"{name}={text(value)}" for name, value in ratios.items())
