"""Synthetic game trees for the patcher benchmarks.

A tree has a realistic size mix (many small files, a fair number of medium ones, a few large
textures and some big packs), half of its bytes compressible text-like data and half random
bytes. Everything comes from one seeded generator, so the same options give the same bytes.
"""

import math
import os
import random
import shutil

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB

CHUNK = 1 * MIB
POOL_BYTES = 8 * MIB
LARGEST_FILE = 2 * GIB - 1  # the file list's 32-bit size limit


def _log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def plan_sizes(total_bytes, file_count, rng):
    """File sizes adding up to total_bytes: 70 % small, 25 % medium, 4.4 % large, 0.2 % packs."""
    packs = max(2, round(file_count * 0.002))
    large = max(1, round(file_count * 0.044))
    medium = max(1, round(file_count * 0.25))
    small = max(1, file_count - packs - large - medium)
    sizes = ([_log_uniform(rng, 512, 64 * KIB) for _ in range(small)] +
             [_log_uniform(rng, 64 * KIB, 1 * MIB) for _ in range(medium)] +
             [_log_uniform(rng, 1 * MIB, 16 * MIB) for _ in range(large)])
    # The loose files take at most 55 % of the bytes; the packs hold the rest.
    loose_budget = int(total_bytes * 0.55)
    loose = sum(sizes)
    if loose > loose_budget:
        scale = loose_budget / loose
        sizes = [max(1, int(s * scale)) for s in sizes]
    remainder = max(packs, total_bytes - sum(sizes))
    weights = [rng.uniform(0.5, 1.5) for _ in range(packs)]
    pack_sizes = [min(LARGEST_FILE, max(1, int(remainder * w / sum(weights)))) for w in weights]
    pack_sizes[-1] = min(LARGEST_FILE, max(1, remainder - sum(pack_sizes[:-1])))
    return sizes[:small], sizes[small:small + medium], sizes[small + medium:], pack_sizes


def _name_files(rng, small, medium, large, packs):
    """Relative paths in a game-like layout; the client executable is one of the medium files."""
    entries = []
    for i, size in enumerate(small):
        entries.append((f"data/d{i % 64:02d}/obj_{i:05d}.dat", size))
    for i, size in enumerate(medium):
        kind = ("sound", "snd") if i % 3 == 0 else ("model", "mdl")
        entries.append((f"{kind[0]}/m{i % 16:02d}/res_{i:05d}.{kind[1]}", size))
    for i, size in enumerate(large):
        entries.append((f"texture/t{i % 8}/tex_{i:04d}.tex", size))
    for i, size in enumerate(packs):
        entries.append((f"pack/pack_{i:03d}.vpk", size))
    exe = next((i for i, (_, size) in enumerate(entries) if size >= 256 * KIB), 0)
    entries[exe] = ("Varnok.exe", entries[exe][1])
    rng.shuffle(entries)
    return entries


def _assign_kinds(entries):
    """Half of the bytes compressible: largest files first, each to the kind that has fewer bytes."""
    kinds = {}
    totals = {"text": 0, "random": 0}
    for path, size in sorted(entries, key=lambda e: (-e[1], e[0])):
        kind = "text" if totals["text"] <= totals["random"] else "random"
        kinds[path] = kind
        totals[kind] += size
    return kinds


class ContentSource:
    """Bytes for the files: random bytes, or slices of a pool of text-like lines."""

    def __init__(self, seed):
        rng = random.Random(seed * 7919 + 1)
        vocab = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
                 for _ in range(3000)]
        parts = []
        length = 0
        while length < POOL_BYTES:
            words = rng.choices(vocab, k=12)
            line = f"{rng.randint(0, 99999)} {' '.join(words)} {rng.random():.4f}\n"
            parts.append(line)
            length += len(line)
        self.pool = "".join(parts).encode()[:POOL_BYTES]

    def write(self, handle, size, kind, rng):
        left = size
        while left > 0:
            n = min(CHUNK, left)
            if kind == "random":
                handle.write(rng.randbytes(n))
            else:
                start = rng.randrange(0, len(self.pool) - n) if len(self.pool) > n else 0
                handle.write(self.pool[start:start + n])
            left -= n


def _write_file(root, relative, size, kind, source, rng):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.unlink(path)  # never write through a hard link shared with another tree
    with open(path, "wb") as handle:
        source.write(handle, size, kind, rng)


def generate_game(root, total_bytes, file_count, seed):
    """Writes the tree under root; returns its entries [(path, size, kind)]."""
    rng = random.Random(seed)
    small, medium, large, packs = plan_sizes(total_bytes, file_count, rng)
    entries = _name_files(rng, small, medium, large, packs)
    kinds = _assign_kinds(entries)
    source = ContentSource(seed)
    result = []
    for relative, size in entries:
        _write_file(root, relative, size, kinds[relative], source, rng)
        result.append((relative, size, kinds[relative]))
    return result


def generate_uniform(root, file_count, low, high, seed):
    """file_count files of low..high bytes, half of them compressible; returns the entries."""
    rng = random.Random(seed)
    source = ContentSource(seed)
    result = []
    for i in range(file_count):
        size = rng.randint(low, high)
        kind = "text" if i % 2 == 0 else "random"
        relative = "Varnok.exe" if i == 0 else f"small/s{i % 100:02d}/piece_{i:05d}.dat"
        _write_file(root, relative, size, kind, source, rng)
        result.append((relative, size, kind))
    return result


def derive_update(base_root, new_root, entries, fraction, seed):
    """new_root = base_root with `fraction` of the files rewritten (half keep their size, half
    change it by up to 10 %). Unchanged files are hard links to the base tree's. Returns the
    changed entries [(path, size, kind)]."""
    rng = random.Random(seed + 101)
    count = max(1, round(len(entries) * fraction))
    changed = set(rng.sample(range(len(entries)), count))
    source = ContentSource(seed + 101)
    result = []
    for index, (relative, size, kind) in enumerate(entries):
        target = os.path.join(new_root, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if index not in changed:
            os.link(os.path.join(base_root, relative), target)
            continue
        if index % 2:
            size = min(LARGEST_FILE, max(1, int(size * rng.uniform(0.9, 1.1))))
        _write_file(new_root, relative, size, kind, source, rng)
        result.append((relative, size, kind))
    return result


def derive_delta_update(base_root, new_root, entries, fraction, blocks, seed):
    """new_root = base_root with every pack changed in `blocks` blocks of 4 KiB (rewritten in
    place with bytes of the pack's kind, spread over the file) and `fraction` of the other files
    rewritten as derive_update does: the update of a game whose large archives change a little.
    Unchanged files are hard links to the base tree's. Returns the changed entries."""
    rng = random.Random(seed + 202)
    source = ContentSource(seed + 202)
    others = [i for i, (relative, _, _) in enumerate(entries) if not relative.startswith("pack/")]
    rewritten = set(rng.sample(others, max(1, round(len(others) * fraction))))
    result = []
    for index, (relative, size, kind) in enumerate(entries):
        target = os.path.join(new_root, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if relative.startswith("pack/"):
            shutil.copyfile(os.path.join(base_root, relative), target)
            with open(target, "r+b") as handle:
                for offset in sorted(rng.randrange(0, max(1, size - 4 * KIB)) for _ in range(blocks)):
                    handle.seek(offset)
                    source.write(handle, min(4 * KIB, size - offset), kind, rng)
            result.append((relative, size, kind))
        elif index in rewritten:
            if index % 2:
                size = min(LARGEST_FILE, max(1, int(size * rng.uniform(0.9, 1.1))))
            _write_file(new_root, relative, size, kind, source, rng)
            result.append((relative, size, kind))
        else:
            os.link(os.path.join(base_root, relative), target)
    return result
