"""nginx as the patch server, run as the current user with the repository's server block.

The block in deploy/nginx/varnok-patch.conf is used as shipped, with only its listen address,
certificate paths and document root replaced; the master runs in the foreground as our child
with its own prefix, pid, logs and temporary paths in a private folder."""

import ctypes
import grp
import os
import pwd
import signal
import socket
import subprocess
import time

# The production values in the shipped block and what the test puts in their place.
LISTEN_LINES = ("    listen 443 ssl http2;\n", "    listen [::]:443 ssl http2;\n")
CERT = "/etc/ssl/varnok/fullchain.pem"
CERT_KEY = "/etc/ssl/varnok/privkey.pem"
DOC_ROOT = "/srv/varnok/www"


def _die_with_parent():
    """nginx gets SIGTERM when the test process dies, even by SIGKILL (a ctest timeout)."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def server_block(source_dir, port, cert, key, doc_root):
    """The shipped block with the test's address and paths; fails loudly if it drifted."""
    with open(os.path.join(source_dir, "deploy/nginx/varnok-patch.conf")) as handle:
        text = handle.read()
    for value in (*LISTEN_LINES, CERT, CERT_KEY, DOC_ROOT):
        if value not in text:
            raise RuntimeError(f"deploy/nginx/varnok-patch.conf no longer holds {value.strip()!r}")
    text = text.replace(LISTEN_LINES[0], f"    listen 127.0.0.1:{port} ssl http2;\n")
    text = text.replace(LISTEN_LINES[1], "")
    return text.replace(CERT_KEY, key).replace(CERT, cert).replace(DOC_ROOT, doc_root)


class NginxSite:
    """Serves `tree` at https://127.0.0.1:PORT/autopatcher. stop() from a finally."""

    def __init__(self, nginx, source_dir, folder, tree, cert, key):
        self.nginx, self.source_dir, self.folder = nginx, source_dir, folder
        self.tree, self.cert, self.key = tree, cert, key
        self.process = None
        self.port = 0

    @property
    def url(self):
        return f"https://127.0.0.1:{self.port}"

    def write_config(self):
        """Writes nginx.conf for the current port and returns its path."""
        doc_root = os.path.join(self.folder, "www")
        os.makedirs(doc_root, exist_ok=True)
        link = os.path.join(doc_root, "autopatcher")
        if not os.path.islink(link):
            os.symlink(self.tree, link)
        temp = os.path.join(self.folder, "temp")
        os.makedirs(temp, exist_ok=True)
        block = os.path.join(self.folder, "varnok-patch.conf")
        with open(block, "w") as handle:
            handle.write(server_block(self.source_dir, self.port, self.cert, self.key, doc_root))
        user = ""
        if os.geteuid() == 0:  # only root may (and must) name the workers' user
            user = f"user {pwd.getpwuid(os.getuid()).pw_name} {grp.getgrgid(os.getgid()).gr_name};\n"
        conf = os.path.join(self.folder, "nginx.conf")
        with open(conf, "w") as handle:
            handle.write(f"""{user}worker_processes 1;
daemon off;
pid {self.folder}/nginx.pid;
error_log {self.folder}/error.log warn;
events {{ worker_connections 256; }}
http {{
    access_log {self.folder}/access.log;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    include {block};
}}
""")
        return conf

    def start(self, attempts=3):
        """A free port can be taken between the probe and nginx's bind: try a few."""
        for _ in range(attempts):
            self.port = free_port()
            conf = self.write_config()
            self.process = subprocess.Popen(
                [self.nginx, "-p", self.folder, "-e", os.path.join(self.folder, "error.log"), "-c", conf],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=_die_with_parent)
            if self._wait_listening():
                return
            self.stop()
        with open(os.path.join(self.folder, "error.log")) as handle:
            raise RuntimeError("nginx did not start:\n" + handle.read())

    def _wait_listening(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)  # fast shutdown of the master and its worker
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
