"""HTTPS for the benchmarks: a throw-away CA and server certificate made by scripts/dev-certs,
and nginx run as the current user with its own config, pid, logs and temp paths, serving one or
more static trees on 127.0.0.1 (or another address), with HTTP/2 offered beside HTTP/1.1."""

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


def make_ip_certificate(tls_folder, address):
    """A server certificate for `address` alone, signed by the CA of make_certificates (for a
    server that is not on 127.0.0.1). Returns (cert, key) paths."""
    cert, key = (os.path.join(tls_folder, f"server-{address}.{ext}") for ext in ("pem", "key"))
    ext = os.path.join(tls_folder, f"server-{address}.ext")
    with open(ext, "w") as handle:
        handle.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     f"extendedKeyUsage=serverAuth\nsubjectAltName=IP:{address}\n")
    csr = os.path.join(tls_folder, f"server-{address}.csr")
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE}
    subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-sha256", "-subj", f"/CN={address}", "-keyout", key, "-out", csr], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", os.path.join(tls_folder, "ca.pem"),
                    "-CAkey", os.path.join(tls_folder, "ca.key"), "-CAcreateserial",
                    "-CAserial", os.path.join(tls_folder, "ca.srl"), "-days", "2", "-sha256",
                    "-extfile", ext, "-out", cert], **quiet)
    return cert, key


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def _config(folder, sites, cert, key, address, namespace_root):
    """sites: [(port, document root)] or [(port, document root, log)], each on address, HTTPS with
    HTTP/2 offered (ALPN). A site with a log writes the body bytes of every answer to it, one
    number a line (see body_bytes_logged)."""
    user = ""
    if namespace_root:  # root of our own user namespace: its only user
        user = "user root root;\n"
    elif os.geteuid() == 0:  # the user directive only matters (and is only allowed) for root
        user = f"user {pwd.getpwuid(os.getuid()).pw_name} {grp.getgrgid(os.getgid()).gr_name};\n"
    temp = os.path.join(folder, "temp")
    servers = "".join(f"""
    server {{
        listen {address}:{site[0]} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {site[1]};
        {f"access_log {site[2]} body_bytes;" if len(site) > 2 else ""}
        location / {{ }}
    }}
""" for site in sites)
    return f"""{user}worker_processes 1;
daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 512; }}
http {{
    access_log off;
    log_format body_bytes '$body_bytes_sent';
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


def _listening(address, port):
    try:
        socket.create_connection((address, port), timeout=0.5).close()
        return True
    except OSError:
        return False


def body_bytes_logged(log, since=0):
    """(bytes of answer bodies logged in `log` from byte offset `since` on, the log's size now).
    nginx writes each line when the answer is done, so the sum is complete once the client ended."""
    try:
        with open(log, "rb") as handle:
            handle.seek(since)
            text = handle.read()
    except FileNotFoundError:
        return 0, since
    return sum(int(line) for line in text.split() if line.isdigit()), since + len(text)


class Nginx:
    """nginx in the foreground as our child; stop() ends it (call it from a finally). `prefix`
    runs it elsewhere (in another network namespace), where `listening(port)` tells whether it
    answers."""

    def __init__(self, folder, sites, cert, key, address="127.0.0.1", prefix=(), listening=None,
                 namespace_root=False):
        self.folder = folder
        os.makedirs(os.path.join(folder, "temp"), exist_ok=True)
        self.conf = os.path.join(folder, "nginx.conf")
        with open(self.conf, "w") as handle:
            handle.write(_config(folder, sites, cert, key, address, namespace_root))
        self.sites = sites
        self.address = address
        self.prefix = list(prefix)
        self.listening = listening or (lambda port: _listening(address, port))
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            self.prefix + ["nginx", "-p", self.folder, "-e", os.path.join(self.folder, "error.log"), "-c", self.conf],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        for port, *_ in self.sites:
            while not self.listening(port):
                if self.process.poll() is not None:
                    raise RuntimeError("nginx exited at start; see " + os.path.join(self.folder, "error.log"))
                if time.monotonic() > deadline:
                    raise RuntimeError(f"nginx is not listening on {self.address}:{port}")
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
