"""Loopback HTTPS for the benchmarks: a throw-away CA and server certificate made by
scripts/dev-certs, and nginx run as the current user with its own config, pid, logs and temp
paths, serving one or more static trees on 127.0.0.1."""

import os
import pwd
import grp
import signal
import socket
import subprocess
import time


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make_certificates(folder):
    """CA and server certificate for 127.0.0.1 and localhost, made by the project's own
    scripts/dev-certs. Returns (ca, cert, key) paths."""
    subprocess.run([os.path.join(ROOT, "scripts", "dev-certs"), folder], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return tuple(os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key"))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def _config(folder, sites, cert, key):
    """sites: [(port, document root)]."""
    user = ""
    if os.geteuid() == 0:  # the user directive only matters (and is only allowed) for root
        user = f"user {pwd.getpwuid(os.getuid()).pw_name} {grp.getgrgid(os.getgid()).gr_name};\n"
    temp = os.path.join(folder, "temp")
    servers = "".join(f"""
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {root};
        location / {{ }}
    }}
""" for port, root in sites)
    return f"""{user}worker_processes 1;
daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 512; }}
http {{
    access_log off;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    types {{ text/plain txt; }}
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 120s;
    keepalive_requests 1000000;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache off;
    ssl_session_tickets off;
{servers}}}
"""


class Nginx:
    """nginx in the foreground as our child; stop() ends it (call it from a finally)."""

    def __init__(self, folder, sites, cert, key):
        self.folder = folder
        os.makedirs(os.path.join(folder, "temp"), exist_ok=True)
        self.conf = os.path.join(folder, "nginx.conf")
        with open(self.conf, "w") as handle:
            handle.write(_config(folder, sites, cert, key))
        self.sites = sites
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            ["nginx", "-p", self.folder, "-e", os.path.join(self.folder, "error.log"), "-c", self.conf],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        for port, _ in self.sites:
            while True:
                if self.process.poll() is not None:
                    raise RuntimeError("nginx exited at start; see " + os.path.join(self.folder, "error.log"))
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise RuntimeError(f"nginx is not listening on 127.0.0.1:{port}")
                    time.sleep(0.05)

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)  # fast shutdown of the master and its worker
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
