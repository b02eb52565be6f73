"""The pipelines a user could script with standard tools, written out as bash scripts so that
each runs as one measured process tree.

Process start-up is not free (on the reference machine about 6 ms for openssl and 17 ms for
curl), so the full-install pipeline hands many files to each openssl and gzip run: it then
measures the data path (download, SHA-256, gunzip) rather than thousands of process starts."""

import os
import shlex

_FETCH_LIST = """\
set -euo pipefail
ROOT={root}; STAGE={stage}; DEST={dest}; CA={ca}; KEY={key}
mkdir -p "$STAGE" "$DEST"
curl -sS --fail --cacert "$CA" -o "$STAGE/checksums.txt" "$ROOT/checksums.txt" \\
     -o "$STAGE/checksums.sig" "$ROOT/checksums.sig"
openssl dgst -sha256 -verify "$KEY" -signature "$STAGE/checksums.sig" "$STAGE/checksums.txt" >/dev/null
awk -F'\\t' -v dest="$DEST" 'NF >= 5 {{ print dest "/" $1 ".gz" }}' "$STAGE/checksums.txt" > "$STAGE/packed.lst"
# Folders first, once each.
sed 's|/[^/]*$||' "$STAGE/packed.lst" | sort -u | tr '\\n' '\\0' | xargs -0 -r mkdir -p
"""

_CURL_CONFIG = """\
# A curl config file lists each URL and its output.
awk -F'\\t' -v root="$ROOT" -v dest="$DEST" 'NF >= 5 {{
    printf "url = \\"%s/files/%s.gz\\"\\noutput = \\"%s/%s.gz\\"\\n", root, $1, dest, $1
}}' "$STAGE/checksums.txt" > "$STAGE/curl.cfg"
"""

_ONE_CONNECTION = """\
# One curl run keeps its one HTTP/1.1 connection open from the first transfer to the last.
curl -sS --fail --cacert "$CA" --http1.1 -K "$STAGE/curl.cfg"
"""

_PARALLEL_HTTP2 = """\
# One curl run with eight transfers at a time, multiplexed over HTTP/2.
curl -sS --fail --cacert "$CA" --http2 --parallel --parallel-max 8 -K "$STAGE/curl.cfg"
"""

_CHECK_AND_UNPACK = """\
# SHA-256 of every packed copy against the signed list, then gunzip in place (path.gz -> path).
tr '\\n' '\\0' < "$STAGE/packed.lst" | xargs -0 openssl dgst -sha256 -r > "$STAGE/sums"
awk -F'\\t' -v dest="$DEST" '
    NR == FNR {{ if (NF >= 5) {{ want[dest "/" $1 ".gz"] = substr($5, 1, 64); listed++ }} next }}
    {{ cut = index($0, " "); hash = substr($0, 1, cut - 1); path = substr($0, cut + 2)
      if (want[path] != hash) {{ print "SHA-256 mismatch: " path > "/dev/stderr"; bad = 1 }}
      seen++ }}
    END {{ exit (bad || seen != listed) }}' "$STAGE/checksums.txt" "$STAGE/sums"
tr '\\n' '\\0' < "$STAGE/packed.lst" | xargs -0 gzip -d
"""

_CONNECTION_PER_FILE = """\
# One curl process per packed file: a new TCP connection and TLS handshake every time.
while IFS=$'\\t' read -r path size packed crc sha rest; do
    [ -n "$sha" ] || continue
    curl -sS --fail --cacert "$CA" --http1.1 -o "$DEST/$path.gz" "$ROOT/files/$path.gz"
done < "$STAGE/checksums.txt"
"""

_CONNECTION_CLOSE = """\
# One curl run, but the server closes the connection after every answer: a new TCP connection
# and a full TLS handshake (the server keeps no sessions) per file, without process start-up.
curl -sS --fail --cacert "$CA" --http1.1 -H "Connection: close" -K "$STAGE/curl.cfg"
"""

KINDS = {
    # kind: (parts, what the table says about it, whether it leaves the unpacked game)
    "pipeline": ((_CURL_CONFIG, _ONE_CONNECTION, _CHECK_AND_UNPACK),
                 "signed list, one curl -K run over one HTTP/1.1 connection, openssl dgst -sha256 and gzip -d "
                 "over every file (many files per process)", True),
    "curl-one-connection": ((_CURL_CONFIG, _ONE_CONNECTION),
                            "one curl -K run over one reused HTTP/1.1 connection, download only", False),
    "curl-parallel": ((_CURL_CONFIG, _PARALLEL_HTTP2),
                      "one curl -K run, --parallel --parallel-max 8 --http2 (one multiplexed connection), "
                      "download only", False),
    "curl-per-file": ((_CONNECTION_PER_FILE,),
                      "one curl process per file (new TCP + TLS each), download only", False),
    "connection-close": ((_CURL_CONFIG, _CONNECTION_CLOSE),
                         "one curl -K run with 'Connection: close' (new TCP + TLS per file), download only",
                         False),
}


def write_script(kind, path, root_url, stage, dest, ca, public_key):
    """Writes the baseline `kind` of KINDS as a bash script. Downloads go to dest/PATH.gz; the
    pipeline leaves dest/PATH unpacked in their place."""
    parts, _, _ = KINDS[kind]
    with open(path, "w") as handle:
        handle.write(_FETCH_LIST.format(root=shlex.quote(root_url), stage=shlex.quote(stage),
                                        dest=shlex.quote(dest), ca=shlex.quote(ca), key=shlex.quote(public_key)))
        for part in parts:
            handle.write(part.format())
    os.chmod(path, 0o755)


def describe(kind):
    return KINDS[kind][1]


def leaves_unpacked(kind):
    return KINDS[kind][2]
