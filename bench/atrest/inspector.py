"""A small client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER): it finds the page
on the inspector's loopback HTTP port and evaluates scripts in it over the inspector's WebSocket.

The HTTP server lists its targets on an HTML page whose "Inspect" buttons open
/socket/<connection>/<target>/<type>; that WebSocket speaks the Web Inspector protocol, where a
page's commands go through Target.sendMessageToTarget to the page target the socket announces."""

import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request


class InspectorError(Exception):
    pass


def socket_paths(port, timeout=2.0):
    """The WebSocket paths of the inspectable pages, as [(title, url, path)]."""
    with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=timeout) as answer:
        html = answer.read().decode(errors="replace")
    rows = re.findall(r'class="targetname">(.*?)</div><div class="targeturl">(.*?)</div>.*?'
                      r"ws=' \+ window\.location\.host \+ '(/socket/[^']+)'", html)
    return rows


class WebSocket:
    """Just enough of RFC 6455 for text messages: client frames masked, no extensions."""

    def __init__(self, port, path, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, port, key))
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise InspectorError("the inspector closed the connection during the handshake")
            head += chunk
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise InspectorError("no WebSocket upgrade: " + head.split(b"\r\n", 1)[0].decode(errors="replace"))

    def send(self, text):
        data = text.encode()
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise InspectorError("the inspector closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def receive(self):
        """The next text message (fragments joined); pings are answered, others skipped."""
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else None
            payload = self._read(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = first & 0x0F
            if opcode == 8:
                raise InspectorError("the inspector closed the WebSocket")
            if opcode == 9:
                self.sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + b"\0\0\0\0" + payload)
                continue
            if opcode in (0, 1):
                message += payload
                if first & 0x80:
                    return message.decode(errors="replace")

    def close(self):
        try:
            self.sock.sendall(bytes([0x88, 0x80]) + b"\0\0\0\0")
        except OSError:
            pass
        self.sock.close()


class Page:
    """The launcher page of one inspector port: evaluate(expression) returns the value as JSON
    gives it back (objects by value)."""

    def __init__(self, port, timeout=10.0):
        self.timeout = timeout
        deadline = time.monotonic() + timeout
        rows = []
        while not rows:
            try:
                rows = socket_paths(port)
            except OSError:
                rows = []
            if not rows:
                if time.monotonic() > deadline:
                    raise InspectorError("no inspectable page on 127.0.0.1:%d" % port)
                time.sleep(0.2)
        # The launcher page, not the site pane's view, which the inspector may list first.
        launcher = [row for row in rows if row[1].startswith("varnok://")]
        self.ws = WebSocket(port, (launcher or rows)[0][2], timeout=timeout)
        self.next_id = 0
        self.target = None
        while self.target is None:
            event = json.loads(self.ws.receive())
            if event.get("method") == "Target.targetCreated":
                self.target = event["params"]["targetInfo"]["targetId"]

    def _call(self, method, params):
        self.next_id += 1
        inner_id = self.next_id
        inner = json.dumps({"id": inner_id, "method": method, "params": params})
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": "Target.sendMessageToTarget",
                                 "params": {"targetId": self.target, "message": inner}}))
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            message = json.loads(self.ws.receive())
            if message.get("method") != "Target.dispatchMessageFromTarget":
                if message.get("error"):
                    raise InspectorError(message["error"].get("message", "inspector error"))
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") != inner_id:
                continue
            if "error" in reply:
                raise InspectorError(reply["error"].get("message", "inspector error"))
            return reply["result"]
        raise InspectorError("no answer to " + method)

    def evaluate(self, expression):
        result = self._call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if result.get("wasThrown"):
            raise InspectorError("the page threw: %s" % result["result"].get("description", "?"))
        return result["result"].get("value")

    def close(self):
        self.ws.close()


def evaluate(port, expression, timeout=10.0, attempts=5):
    """Evaluates in a fresh connection. The inspector now and then drops a connection made just
    after another one closed, so a dropped one is made again (the bench's scripts may run twice)."""
    for attempt in range(attempts):
        try:
            page = Page(port, timeout=timeout)
            try:
                return page.evaluate(expression)
            finally:
                page.close()
        except (InspectorError, OSError) as error:
            if isinstance(error, InspectorError) and str(error).startswith("the page threw"):
                raise
            if attempt == attempts - 1:
                raise
            time.sleep(0.5)
