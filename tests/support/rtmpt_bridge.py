#!/usr/bin/env python3
"""A loopback RTMPT-to-RTMP bridge: RTMP tunnelled in HTTP/1.1 POST requests
(/open/1, /send/ID/SEQ, /idle/ID/SEQ, /close/ID/SEQ) is carried to an RTMP
server over plain TCP. Every answer's body is one poll-interval byte and the
bytes the RTMP server sent meanwhile; "open" answers the session id.

Usage: rtmpt_bridge.py RTMP_PORT PORT_FILE REQUEST_LOG [DROP_AFTER_BYTES] [--chunked]
Binds 127.0.0.1 on a free port and writes it to PORT_FILE. REQUEST_LOG gets
one line per request ("POST /send/ID/SEQ LENGTH"). As tunnel servers commonly
do, a request without "Content-Type: application/x-fcs", or whose Host header
does not name the host and port it was sent to (the bridge's, or those of an
absolute URI), is refused with 400 (logged as
"REFUSED <why>"). With DROP_AFTER_BYTES, the first session's HTTP connection
and its RTMP connection are cut once that many bytes came through it, as a
failing tunnel does. With --chunked every answer's body comes in chunks
(Transfer-Encoding: chunked). Runs until killed.
"""
import http.server
import os
import secrets
import select
import socket
import socketserver
import sys
import threading

RTMP_PORT = int(sys.argv[1])
PORT_FILE, REQUEST_LOG = sys.argv[2], sys.argv[3]
OPTIONS = sys.argv[4:]
CHUNKED = "--chunked" in OPTIONS
DROP_AFTER = next((int(option) for option in OPTIONS if option.isdigit()), 0)
SESSIONS = {}
LOCK = threading.Lock()
STATE = {"dropped": False, "first": None}
POLL_INTERVAL = b"\x01"


def log(line):
    with LOCK, open(REQUEST_LOG, "a") as f:
        f.write(line + "\n")


class Session:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", RTMP_PORT))
        self.received = 0

    def pending(self, wait):
        """What the RTMP server sent, waiting at most `wait` seconds for the first byte."""
        data = b""
        timeout = wait
        while select.select([self.sock], [], [], timeout)[0]:
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            data += chunk
            timeout = 0
        return data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, status=200):
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/x-fcs")
            if CHUNKED:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "Keep-Alive")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            if CHUNKED:
                # The poll-interval byte and the rest in chunks of their own.
                for chunk in (body[:1], body[1:]):
                    if chunk:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(body)
        except OSError:
            self.close_connection = True  # the client left; what it sent before was passed on

    def refusal(self):
        """Why the request is refused, or None."""
        if self.headers.get("Content-Type") != "application/x-fcs":
            return "Content-Type %s" % self.headers.get("Content-Type")
        # The host the request names: its absolute URI's, else the bridge's own address.
        if self.path.startswith("http://"):
            expected = self.path.split("/", 3)[2]
        else:
            expected = "127.0.0.1:%d" % self.server.server_address[1]
        if self.headers.get("Host") != expected:
            return "Host %s, not %s" % (self.headers.get("Host"), expected)
        return None

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        path = self.path
        if path.startswith("http://"):  # the absolute form a proxy may pass on
            path = "/" + path.split("/", 3)[3]
        refused = self.refusal()
        if refused:
            log("REFUSED %s" % refused)
            self.answer(b"", 400)
            return
        log("POST %s %d" % (path, length))
        parts = path.strip("/").split("/")
        command = parts[0]
        if command == "open":
            session_id = secrets.token_hex(8)
            with LOCK:
                SESSIONS[session_id] = Session()
                if STATE["first"] is None:
                    STATE["first"] = session_id
            self.answer((session_id + "\n").encode())
            return
        session = SESSIONS.get(parts[1]) if len(parts) > 1 else None
        if session is None:
            self.answer(b"", 404)
            return
        if command == "close":
            session.sock.close()
            self.answer(POLL_INTERVAL)
            return
        try:
            if body and command == "send":
                session.sock.sendall(body)
                session.received += len(body)
            # A send is answered at once with what is there; an idle poll waits a little for more.
            data = session.pending(0 if command == "send" else 0.05)
        except OSError:
            self.answer(b"", 404)
            return
        if DROP_AFTER and not STATE["dropped"] and parts[1] == STATE["first"] and session.received >= DROP_AFTER:
            STATE["dropped"] = True
            log("DROP %s" % parts[1])
            session.sock.close()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.answer(POLL_INTERVAL + data)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
