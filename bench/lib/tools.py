"""The project's own tools: building them (Release) and calling varnok-publish."""

import os
import subprocess


class Tools:
    def __init__(self, source_dir, build_dir):
        self.source_dir = source_dir
        self.build_dir = build_dir
        self.publish = os.path.join(build_dir, "tools", "publish", "varnok-publish")
        self.patch = os.path.join(build_dir, "tools", "patch", "varnok-patch")

    def build(self, log):
        """Builds varnok-publish and, when its sources are in the tree, varnok-patch. Returns the
        list of tools that could not be built."""
        if not os.path.exists(os.path.join(self.build_dir, "build.ninja")):
            subprocess.run(["cmake", "-S", self.source_dir, "-B", self.build_dir, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=log, stderr=log)
        missing = []
        targets = ["varnok-publish"]
        if os.path.exists(os.path.join(self.source_dir, "tools", "patch", "CMakeLists.txt")):
            targets.append("varnok-patch")
        else:
            missing.append("varnok-patch (tools/patch is not in the tree yet)")
        for target in targets:
            done = subprocess.run(["cmake", "--build", self.build_dir, "-j2", "--target", target],
                                  stdout=log, stderr=log)
            if done.returncode != 0:
                missing.append(f"{target} (build failed; see the build log)")
        return missing

    def commit(self):
        """The source tree's commit, with "+changes" when the tree differs from it."""
        def git(*argv):
            done = subprocess.run(["git", "-C", self.source_dir, *argv], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
            return done.stdout.decode().strip() if done.returncode == 0 else None
        head = git("rev-parse", "--short=12", "HEAD")
        if head is None:
            return "unknown (not a git checkout)"
        return head + ("+changes" if git("status", "--porcelain", "--untracked-files=no") else "")

    def commit_of_build(self):
        """The commit the build folder was configured from, as far as its CMake cache tells, else
        "unknown"."""
        try:
            with open(os.path.join(self.build_dir, "CMakeCache.txt")) as handle:
                for line in handle:
                    if line.startswith("CMAKE_HOME_DIRECTORY:"):
                        return Tools(line.split("=", 1)[1].strip(), self.build_dir).commit()
        except OSError:
            pass
        return "unknown"

    def have_patch(self):
        return os.access(self.patch, os.X_OK)

    def _publish_argv(self, *args):
        return [self.publish, *map(str, args)]

    def keygen(self, folder, log):
        subprocess.run(self._publish_argv("keygen", "--out", folder), check=True, stdout=log, stderr=log)
        return os.path.join(folder, "private.pem"), os.path.join(folder, "public.pem")

    def publish_sets(self, jobs, private_key, log, parallel=2):
        """jobs: [(kind "base"|"version", game folder, number, tree)], run `parallel` at a time."""
        pending = list(jobs)
        running = []
        while pending or running:
            while pending and len(running) < parallel:
                kind, game, number, tree = pending.pop(0)
                argv = self._publish_argv(kind, "--key", private_key, "--game", game,
                                          "--version", number, "--tree", tree)
                running.append((argv, subprocess.Popen(argv, stdout=log, stderr=log)))
            argv, process = running.pop(0)
            if process.wait() != 0:
                for _, other in running:
                    other.wait()
                raise RuntimeError("publishing failed: " + " ".join(argv))

    def publish_version_argv(self, game, number, tree, private_key, delta_from=None):
        argv = self._publish_argv("version", "--key", private_key, "--game", game, "--version", number, "--tree", tree)
        return argv + (["--delta-from", str(delta_from)] if delta_from is not None else [])

    def publish_latest(self, private_key, tree, game_version, base_version, log):
        subprocess.run(self._publish_argv("latest", "--key", private_key, "--tree", tree,
                                          "--game-version", game_version, "--base-version", base_version),
                       check=True, stdout=log, stderr=log)

    def patch_argv(self, command, folder, site, public_key, ca):
        return [self.patch, command, "--dir", folder, "--site", site, "--key", public_key, "--ca", ca]
