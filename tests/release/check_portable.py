#!/usr/bin/env python3
"""Checks that a launcher executable starts on the desktops players have, not only on the
system it was built on: every versioned symbol it needs at load time is old enough (glibc 2.34,
OpenSSL 3.0, zlib 1.2.11, the unwinder of any GCC since 7), it needs no library beyond glibc, GTK 3 and its
stack, X11, libepoxy, libcurl 4, OpenSSL 3 and zlib (the web engine, tray, notification and
keyring libraries are opened at run time), and it hands no C++ runtime of its own to the
libraries it loads (they bring the system's).

    check_portable.py EXECUTABLE                   # exit 1 with the reasons when it is not
    check_portable.py --report EXECUTABLE          # also prints its size, newest glibc symbol, libraries
    check_portable.py --expect-refused WORD... -- EXECUTABLE
        # exit 0 only when the check refuses EXECUTABLE and names every WORD (the check's own test)
"""

import argparse
import os
import re
import subprocess
import sys

# The oldest version of each versioned library that the launcher must load with. A version
# namespace not listed here (libstdc++'s GLIBCXX and CXXABI among them) is refused.
FLOORS = {
    "GLIBC": (2, 34),        # RHEL 9; Ubuntu 22.04 has 2.35, Debian 12 2.36
    "OPENSSL": (3, 0, 0),    # Ubuntu 22.04 and Debian 12 ship 3.0
    "GCC": (7, 0, 0),        # libgcc_s, the unwinder glibc itself needs
    "CURL_OPENSSL": (4,),    # libcurl 4 built with OpenSSL: Debian's and Ubuntu's libcurl4
    "ZLIB": (1, 2, 11),      # Ubuntu 22.04 and RHEL 9
}

LIBRARIES = {
    # glibc
    "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2",
    # the GCC unwinder (the C++ runtime itself is linked in)
    "libgcc_s.so.1",
    # GTK 3 and its stack
    "libgtk-3.so.0", "libgdk-3.so.0", "libpango-1.0.so.0", "libpangocairo-1.0.so.0", "libcairo.so.2",
    "libgdk_pixbuf-2.0.so.0", "libglib-2.0.so.0", "libgobject-2.0.so.0", "libgio-2.0.so.0",
    "libgmodule-2.0.so.0",
    # X11, GL
    "libX11.so.6", "libxcb.so.1", "libXrandr.so.2", "libepoxy.so.0",
    # the network and the checksums
    "libcurl.so.4", "libssl.so.3", "libcrypto.so.3", "libz.so.1",
}

VERSION = re.compile(r"^(.*?)_(\d+(?:\.\d+)*)$")


def objdump(flag, path):
    return subprocess.run(["objdump", flag, path], check=True, capture_output=True, text=True).stdout


def symbols(path):
    """(name, section, version) of each dynamic symbol; section *UND* for what it needs."""
    found = []
    # objdump -T: "ADDRESS FLAGS SECTION<tab>SIZE [VERSION or (VERSION)] NAME"
    for line in objdump("-T", path).splitlines():
        if "\t" not in line or not re.match(r"^[0-9a-f]+ ", line):
            continue
        left, right = line.split("\t", 1)
        fields = right.split()
        if len(fields) < 2:
            continue
        version = fields[1].strip("()") if len(fields) > 2 else ""
        found.append((fields[-1], left.split()[-1], version))
    return found


def needed(path):
    return [line.split()[1] for line in objdump("-p", path).splitlines() if line.strip().startswith("NEEDED")]


def parse_version(text):
    match = VERSION.match(text)
    if not match:
        return None, None
    return match.group(1), tuple(int(n) for n in match.group(2).split("."))


def problems(path):
    found = []
    all_symbols = symbols(path)
    if not any(section == "*UND*" for _, section, _ in all_symbols):
        return ["no dynamic symbols read from %s" % path]
    for name, section, version in all_symbols:
        if section != "*UND*":
            # Copy-relocated data (stderr, environ) and the linker's own symbols are fine; code of
            # the C++ runtime that the libraries loaded later would bind to instead of theirs is not.
            if name.startswith(("_Z", "__cxa_", "__gxx_", "_Unwind_")):
                found.append("exports the C++ symbol %s: libraries it loads would bind to it, not to their own runtime" % name)
            continue
        if not version or version == "Base":
            continue
        namespace, number = parse_version(version)
        floor = FLOORS.get(namespace)
        if floor is None:
            found.append("needs %s@%s, a library outside the allowed set" % (name, version))
        elif number > floor:
            found.append("needs %s@%s, newer than %s_%s" % (name, version, namespace, ".".join(map(str, floor))))
    libraries = needed(path)
    if "libc.so.6" not in libraries:
        found.append("no NEEDED entries read from %s" % path)
    for library in libraries:
        if library not in LIBRARIES:
            found.append("needs the library %s at load time" % library)
    return found


def newest_glibc(path):
    best = None
    for name, section, version in symbols(path):
        namespace, number = parse_version(version)
        if section == "*UND*" and namespace == "GLIBC" and (best is None or number > best[0]):
            best = (number, "%s@%s" % (name, version))
    return best[1] if best else "none"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--expect-refused", nargs="+", metavar="WORD")
    parser.add_argument("executable")
    options = parser.parse_args()

    found = problems(options.executable)
    if options.expect_refused is not None:
        missing = [w for w in options.expect_refused if not any(w in line for line in found)]
        for line in found:
            print("refused as it should be: %s" % line)
        if not found or missing:
            print("check_portable: %s was not refused for %s" % (options.executable, missing or "anything"))
            return 1
        return 0

    if options.report:
        print("size: %d bytes (%.1f MiB)" % (os.path.getsize(options.executable),
                                              os.path.getsize(options.executable) / 1048576))
        print("newest glibc symbol: %s" % newest_glibc(options.executable))
        print("load-time libraries: %s" % " ".join(needed(options.executable)))
    for line in found:
        print("check_portable: %s %s" % (options.executable, line), file=sys.stderr)
    if found:
        return 1
    print("check_portable: %s needs nothing newer than glibc 2.34 and no other library" % options.executable)
    return 0


if __name__ == "__main__":
    sys.exit(main())
