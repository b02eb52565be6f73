#!/usr/bin/env python3
"""End to end through a real web server: the sample game is published, nginx serves it with the
repository's configuration, and varnok-patch installs, updates, verifies and repairs a game
folder from it.

usage: patch_e2e.py --source REPO --publish EXE --patch EXE --client EXE --nginx EXE --work DIR
"""

import argparse
import http.client
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nginx_site import NginxSite  # noqa: E402

# The launcher's own files in a game folder; everything else must match the published game.
LAUNCHER_FILES = {"kaldor.ini", "unins.ini", ".varnok_home"}

ARGS = None


def folder_files(folder, ignore=frozenset()):
    """relative path -> bytes of every file under `folder`."""
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if relative not in ignore:
                with open(path, "rb") as handle:
                    found[relative] = handle.read()
    return found


class PatchThroughNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="e2e-patch-", dir=ARGS.work)
        cls.sample = os.path.join(cls.work, "sample")
        subprocess.run([sys.executable, os.path.join(ARGS.source, "tools/samplegame/make"), cls.sample,
                        "--publish", ARGS.publish, "--client", ARGS.client],
                       check=True, stdout=subprocess.DEVNULL)
        cls.tree = os.path.join(cls.sample, "tree")
        certs = os.path.join(cls.work, "certs")
        subprocess.run([os.path.join(ARGS.source, "scripts/dev-certs"), certs], check=True, stdout=subprocess.DEVNULL)
        cls.ca, cert, key = (os.path.join(certs, name) for name in ("ca.pem", "server.pem", "server.key"))
        cls.site = NginxSite(ARGS.nginx, ARGS.source, os.path.join(cls.work, "nginx"), cls.tree, cert, key)
        try:
            cls.site.start()
        except Exception:
            cls.site.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    # --- helpers -------------------------------------------------------------------------

    def publish_latest(self, game_version):
        subprocess.run([ARGS.publish, "latest", "--key", os.path.join(self.sample, "keys/private.pem"),
                        "--tree", self.tree, "--game-version", str(game_version), "--base-version", "100"],
                       check=True, stdout=subprocess.DEVNULL)

    def patch(self, command, folder):
        return subprocess.run([ARGS.patch, command, "--dir", folder, "--site", self.site.url,
                               "--key", os.path.join(self.sample, "keys/public.pem"), "--ca", self.ca],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)

    def assert_patch(self, command, folder, status=0):
        result = self.patch(command, folder)
        self.assertEqual(result.returncode, status, f"varnok-patch {command}:\n{result.stdout}")

    def assert_tree_is(self, folder, version, overrides=None):
        expected = folder_files(os.path.join(self.sample, "game", str(version)))
        expected.update(overrides or {})
        actual = folder_files(folder, LAUNCHER_FILES)
        self.assertEqual(sorted(set(actual) - set(expected)), [], "files that should not be there")
        self.assertEqual(sorted(set(expected) - set(actual)), [], "files missing")
        differing = sorted(path for path in expected if expected[path] != actual[path])
        self.assertEqual(differing, [], "files whose bytes differ")
        with open(os.path.join(folder, "kaldor.ini")) as handle:
            self.assertEqual(handle.read().strip(), str(version))

    def get(self, path, headers=None):
        context = ssl.create_default_context(cafile=self.ca)
        connection = http.client.HTTPSConnection("127.0.0.1", self.site.port, context=context, timeout=10)
        try:
            connection.request("GET", path, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    # --- tests ---------------------------------------------------------------------------

    def test_install_update_verify_and_repair(self):
        folder = os.path.join(self.work, "Varnok")
        os.makedirs(folder)
        with open(os.path.join(folder, ".varnok_home"), "w"):
            pass

        self.publish_latest(100)
        self.assert_patch("install", folder)
        self.assert_tree_is(folder, 100)

        # The player's own config changes; no update or repair may bring the shipped one back.
        config = os.path.join(folder, "UserData/kaldor.cfg")
        with open(config, "ab") as handle:
            handle.write(b"CAMERA_ZOOM\t3\r\n")
        with open(config, "rb") as handle:
            players_config = handle.read()

        self.publish_latest(102)
        self.assert_patch("update", folder)
        self.assert_tree_is(folder, 102, {"UserData/kaldor.cfg": players_config})
        self.assertFalse(os.path.exists(os.path.join(folder, "data/event/harvest")))
        self.assert_patch("verify", folder)

        # Same size, one byte flipped (only the CRC can tell), and a missing file.
        pack = os.path.join(folder, "data/pack/data07.vpk")
        with open(pack, "r+b") as handle:
            handle.seek(70_000)
            byte = handle.read(1)
            handle.seek(70_000)
            handle.write(bytes([byte[0] ^ 0xFF]))
        os.remove(os.path.join(folder, "data/textures/chars/chars_004.dds"))
        self.assert_patch("verify", folder, status=1)
        self.assert_patch("repair", folder)
        self.assert_tree_is(folder, 102, {"UserData/kaldor.cfg": players_config})
        self.assert_patch("verify", folder)

    def test_server_keeps_the_patch_contract(self):
        self.publish_latest(102)
        packed = "/autopatcher/102/files/data/pack/data01.vpk.gz"
        with open(os.path.join(self.tree, "102/files/data/pack/data01.vpk.gz"), "rb") as handle:
            on_disk = handle.read()

        status, headers, body = self.get(packed)
        self.assertEqual((status, body), (200, on_disk))
        self.assertNotIn("content-encoding", headers)  # the .gz file is data, not a transfer coding
        self.assertIn("immutable", headers.get("cache-control", ""))

        status, headers, body = self.get(packed, {"Range": "bytes=1000-"})
        self.assertEqual((status, body), (206, on_disk[1000:]))
        self.assertEqual(headers["content-range"], f"bytes 1000-{len(on_disk) - 1}/{len(on_disk)}")

        status, headers, body = self.get("/autopatcher/latest.txt")
        with open(os.path.join(self.tree, "latest.txt"), "rb") as handle:
            self.assertEqual((status, body), (200, handle.read()))
        self.assertIn("no-cache", headers.get("cache-control", ""))
        self.assertTrue(headers["content-type"].startswith("text/plain"))
        status, headers, _ = self.get("/autopatcher/latest.sig")
        self.assertEqual((status, headers["content-type"]), (200, "application/octet-stream"))

        with open(os.path.join(self.tree, ".publish-notes"), "w") as handle:
            handle.write("not for the players\n")
        for missing in ("/autopatcher/102/files/no/such.gz", "/autopatcher/102/", "/autopatcher/",
                        "/autopatcher/.publish-notes", "/api/launcher/me"):
            with self.subTest(path=missing):
                self.assertEqual(self.get(missing)[0], 404)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("source", "publish", "patch", "client", "nginx", "work"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
