"""The sample game: a deterministic, real-looking game folder of a few hundred files in three
versions. Base 100 is the full-install set; 101 and 102 change, add and remove files.

Every file is described by (kind, size, revision) and its bytes come from a generator seeded
with its path and revision, so a file that does not change between versions is byte-identical
in both, and two runs write the same bytes.

Removals only touch files added after the base: a published base stays the floor of every
install (the patcher restores a missing non-preserved base file and never deletes one), so a
studio that drops a base file publishes a new base."""

import os
import random
import shutil

SEED = "varnok-sample-1"
BASE_VERSION = 100
VERSIONS = (100, 101, 102)

# The player's folders: written by a full install only, never listed in a version's file list,
# so an update never overwrites the player's own configuration or guild marks.
PLAYER_PREFIXES = ("UserData/", "mark/")

CLIENT = "Varnok.exe"
CONFIG = "UserData/kaldor.cfg"

_WORDS = ("quest npc reward gold silver potion blade shield armor helm ring amulet dragon wolf "
          "forest cave river village castle guard merchant smith hunter mage priest rogue knight "
          "level skill cooldown damage heal buff debuff zone spawn loot drop rate boss raid party "
          "guild chat trade market auction mount pet stable harbor ship island desert snow").split()


def _rng(path, revision):
    return random.Random(f"{SEED}:{path}:{revision}")


def _random_bytes(rnd, size):
    return rnd.randbytes(size)


def _text(rnd, size, style):
    lines = []
    length = 0
    number = 0
    while length < size:
        number += 1
        words = " ".join(rnd.choice(_WORDS) for _ in range(rnd.randint(3, 9)))
        if style == "xml":
            line = f'  <entry id="{number}" value="{rnd.randint(0, 9999)}">{words}</entry>'
        elif style == "lua":
            line = f'  {{ id = {number}, name = "{words}", value = {rnd.randint(0, 9999)} }},'
        else:
            line = f"{number}\t{words}"
        lines.append(line)
        length += len(line) + 2
    head = {"xml": '<?xml version="1.0" encoding="utf-8"?>\r\n<table>\r\n',
            "lua": "return {\r\n"}.get(style, "")
    tail = {"xml": "</table>\r\n", "lua": "}\r\n"}.get(style, "")
    return (head + "\r\n".join(lines) + "\r\n" + tail).encode()


def _table(rnd, size):
    """Fixed-size records with small numbers and zero padding: compresses about 3:1."""
    out = bytearray()
    record = 0
    while len(out) < size:
        record += 1
        out += record.to_bytes(4, "little")
        out += bytes(rnd.randint(0, 15) for _ in range(8))
        out += rnd.randbytes(4)
        out += bytes(16)
    return bytes(out[:size])


def _pack(rnd, size):
    """A data pack: a header, then chunks alternating compressed-looking and table data."""
    out = bytearray(b"VPK2" + size.to_bytes(4, "little"))
    while len(out) < size:
        chunk = rnd.randint(8 * 1024, 48 * 1024)
        out += _random_bytes(rnd, chunk) if rnd.random() < 0.5 else _table(rnd, chunk)
    return bytes(out[:size])


def _kaldor_cfg():
    keys = [("WIDTH", 6, "1280"), ("HEIGHT", 6, "800"), ("BPP", 6, "32"), ("FREQUENCY", 5, "60"),
            ("SOFTWARE_CURSOR", 3, "0"), ("MUSIC_VOLUME", 4, "0.800"), ("VOICE_VOLUME", 4, "5"),
            ("GAMMA", 6, "3"), ("FOG_MODE_ON", 3, "1"), ("WINDOWED", 4, "1"), ("EFFECT_LEVEL", 4, "2"),
            ("DROP_ITEM_LEVEL", 3, "1"), ("PET_STATUS", 5, "1"), ("NPC_NAME_STATUS", 3, "1"),
            ("USE_DEFAULT_IME", 3, "0"), ("SHADOW_TARGET_LEVEL", 2, "3"), ("SHADOW_QUALITY_LEVEL", 2, "2")]
    lines = [key + "\t" * tabs + value for key, tabs, value in keys]
    lines += ["", "[CHAT]", "FILTER\t1", "LAST_CHANNEL\t2"]
    return ("\r\n".join(lines) + "\r\n").encode()


def _content(path, kind, size, revision, client):
    if kind == "client":
        with open(client, "rb") as handle:
            return handle.read()
    if kind == "config":
        return _kaldor_cfg()
    rnd = _rng(path, revision)
    if kind == "random":
        return _random_bytes(rnd, size)
    if kind == "table":
        return _table(rnd, size)
    if kind == "pack":
        return _pack(rnd, size)
    return _text(rnd, size, kind)  # "xml", "lua", "text"


def _base_files():
    """path -> (kind, size, revision) of version 100."""
    rnd = random.Random(SEED + ":layout")
    files = {CLIENT: ("client", 0, 0), CONFIG: ("config", 0, 0)}

    def add(path, kind, low, high):
        files[path] = (kind, rnd.randint(low, high), 0)

    for name in ("render", "audio", "physics", "netcore", "script", "ui", "crypt", "video",
                 "input", "font", "zip", "sdk"):
        add(f"lib/{name}.dll", "table", 20_000, 90_000)
    for zone in range(1, 13):
        folder = f"data/maps/zone{zone:02}"
        add(f"{folder}/terrain.hmap", "table", 12_000, 40_000)
        add(f"{folder}/objects.xml", "xml", 3_000, 10_000)
        add(f"{folder}/navmesh.bin", "random", 2_000, 8_000)
        add(f"{folder}/lights.xml", "xml", 800, 2_500)
    for group in ("chars", "items", "ui", "world"):
        for index in range(1, 21):
            add(f"data/textures/{group}/{group}_{index:03}.dds", "random", 1_000, 22_000)
    for index in range(1, 7):
        add(f"data/sound/bgm/theme_{index:02}.ogg", "random", 40_000, 110_000)
    for index in range(1, 31):
        add(f"data/sound/sfx/sfx_{index:03}.ogg", "random", 1_500, 9_000)
    for index in range(1, 21):
        add(f"data/sound/voice/npc_{index:03}.ogg", "random", 3_000, 14_000)
    for group in ("quests", "npc", "skills"):
        for index in range(1, 16):
            add(f"data/scripts/{group}/{group}_{index:02}.lua", "lua", 1_000, 7_000)
    for name in ("login", "hud", "inventory", "map", "chat", "shop", "guild", "party", "options",
                 "quest", "skills", "mail", "trade", "char_select", "loading"):
        add(f"data/ui/{name}.xml", "xml", 1_500, 6_000)
    for name in ("body", "title", "mono"):
        add(f"data/ui/fonts/{name}.ttf", "random", 20_000, 50_000)
    for lang in ("en", "de", "fr", "es", "pt_BR"):
        add(f"data/lang/{lang}/strings.txt", "text", 6_000, 12_000)
    for index in range(1, 9):
        add(f"data/pack/data{index:02}.vpk", "pack", 90_000, 320_000)
    add("Readme.txt", "text", 1_500, 3_000)
    add("Changelog.txt", "text", 1_000, 2_000)
    add("UserData/keymap.cfg", "text", 600, 1_200)
    add("UserData/macros.txt", "text", 300, 900)
    for index in range(1, 6):
        add(f"mark/{index:06}.bmp", "random", 1_000, 1_200)
    return files


def _changed(files, paths, revision):
    for path in paths:
        kind, size, _ = files[path]
        files[path] = (kind, size, revision)


def _added(files, entries, revision):
    for path, kind, size in entries:
        files[path] = (kind, size, revision)


def version_files():
    """version -> {path: (kind, size, revision)}."""
    v100 = _base_files()
    v101 = dict(v100)
    _changed(v101, [f"data/maps/zone{z:02}/terrain.hmap" for z in (2, 5, 9)]
             + ["data/maps/zone05/objects.xml", "data/pack/data03.vpk", "data/pack/data07.vpk",
                "Changelog.txt"]
             + [f"data/textures/world/world_{i:03}.dds" for i in range(1, 11)]
             + [f"data/scripts/quests/quests_{i:02}.lua" for i in range(1, 6)], 101)
    _added(v101, [("data/maps/zone13/terrain.hmap", "table", 30_000),
                  ("data/maps/zone13/objects.xml", "xml", 7_000),
                  ("data/maps/zone13/navmesh.bin", "random", 5_000),
                  ("data/maps/zone13/lights.xml", "xml", 1_800),
                  ("data/event/harvest/banner.dds", "random", 18_000),
                  ("data/event/harvest/pumpkin.dds", "random", 9_000),
                  ("data/event/harvest/event.lua", "lua", 4_000),
                  ("data/event/harvest/rewards.xml", "xml", 3_000),
                  ("data/event/harvest/music.ogg", "random", 60_000),
                  ("data/event/harvest/strings.txt", "text", 2_000),
                  ("data/sound/sfx/sfx_031.ogg", "random", 4_000),
                  ("data/sound/sfx/sfx_032.ogg", "random", 5_000),
                  ("data/sound/sfx/sfx_033.ogg", "random", 6_000)], 101)

    v102 = dict(v101)
    for path in [p for p in v102 if p.startswith("data/event/harvest/")]:
        del v102[path]
    _changed(v102, ["data/pack/data01.vpk", "data/pack/data07.vpk", "lib/netcore.dll", "Readme.txt",
                    "Changelog.txt", "data/maps/zone13/objects.xml"]
             + [f"data/lang/{lang}/strings.txt" for lang in ("en", "de", "fr", "es", "pt_BR")]
             + [f"data/textures/chars/chars_{i:03}.dds" for i in range(3, 11)]
             + [f"data/scripts/skills/skills_{i:02}.lua" for i in (1, 4, 7, 12)], 102)
    _added(v102, [("data/maps/zone14/terrain.hmap", "table", 34_000),
                  ("data/maps/zone14/objects.xml", "xml", 8_000),
                  ("data/maps/zone14/navmesh.bin", "random", 6_000),
                  ("data/maps/zone14/lights.xml", "xml", 2_000),
                  ("data/sound/bgm/theme_winter.ogg", "random", 90_000),
                  ("data/event/winter/banner.dds", "random", 20_000),
                  ("data/event/winter/snowman.dds", "random", 11_000),
                  ("data/event/winter/event.lua", "lua", 5_000),
                  ("data/event/winter/rewards.xml", "xml", 3_500),
                  ("data/event/winter/strings.txt", "text", 2_500)], 102)
    return {100: v100, 101: v101, 102: v102}


def is_player_file(path):
    return path.startswith(PLAYER_PREFIXES)


def write_game(folder, files, client):
    """Writes the folder a fresh install of this version holds."""
    for path in sorted(files):
        kind, size, revision = files[path]
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as handle:
            handle.write(_content(path, kind, size, revision, client))
        if kind == "client":
            os.chmod(target, 0o755)


def write_list_folder(folder, game_folder, files):
    """The files a version's list carries: the game without the player's folders (hard links)."""
    for path in sorted(files):
        if is_player_file(path):
            continue
        source, target = os.path.join(game_folder, path), os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
