#!/usr/bin/env python3
"""A loopback HTTP (or HTTPS) server for the tests of HTTP clients, on
python's threaded http.server.

Usage: http_test_server.py ROOT PORT_FILE REQUEST_LOG [CERT KEY]
Binds 127.0.0.1 on a free port and writes it to PORT_FILE (whole, by a
rename). With CERT and KEY it speaks TLS. REQUEST_LOG gets one line per
request: "METHOD PATH | Name: value | ... | body N" (the headers as sent).

  GET or PUT /files/NAME   the file ROOT/NAME, 404 when there is none
  GET, PUT or POST /answer?...   an answer made from the query:
      status=N       the status (200), with the standard reason phrase
      type=T         a Content-Type header
      body=B         the body's bytes (percent-encoded), or size=N bytes "x"
      length=none    no Content-Length: the body ends with the connection
      length=N       Content-Length N whatever the body, the connection closed after it
      cookie=C       a Set-Cookie header
      location=L     a Location header
      delay=S        answers after S seconds
  anything else      404
A POST's form fields (application/x-www-form-urlencoded, as a web hook
sends them) are added to its line decoded: " | form NAME=VALUE" each.
Runs until killed.
"""
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse

ROOT, PORT_FILE, REQUEST_LOG = sys.argv[1:4]
TLS = sys.argv[4:6]
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_request()

    def do_PUT(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def handle_request(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        headers = " | ".join(f"{name}: {value}" for name, value in self.headers.items())
        form = ""
        if self.command == "POST":
            fields = urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True)
            form = "".join(f" | form {name}={value}" for name, value in fields)
        with LOCK, open(REQUEST_LOG, "a") as log:
            log.write(f"{self.command} {self.path} | {headers} | body {len(body)}{form}\n")
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/files/"):
            self.serve_file(os.path.basename(url.path))
        elif url.path == "/answer":
            # latin-1 keeps every percent-encoded byte as it is.
            self.answer(urllib.parse.parse_qs(url.query, encoding="latin-1"))
        else:
            self.reply(404, {}, b"not here")

    def serve_file(self, name):
        path = os.path.join(ROOT, name)
        if not os.path.isfile(path):
            self.reply(404, {}, b"no such file")
            return
        with open(path, "rb") as f:
            self.reply(200, {"Content-Type": "application/octet-stream"}, f.read())

    def answer(self, query):
        def value(name, default=None):
            return query[name][0] if name in query else default

        time.sleep(float(value("delay", "0")))
        if "size" in query:
            body = b"x" * int(value("size"))
        else:
            body = value("body", "").encode("latin-1")
        headers = {}
        for header, name in (("Content-Type", "type"), ("Set-Cookie", "cookie"), ("Location", "location")):
            if name in query:
                headers[header] = value(name)
        self.reply(int(value("status", "200")), headers, body, value("length"))

    def reply(self, status, headers, body, length=None):
        """`length` None: the body's own; "none": no Content-Length; else that number."""
        self.send_response(status)
        for name, text in headers.items():
            self.send_header(name, text)
        if length != "none":
            self.send_header("Content-Length", length or str(len(body)))
        if length is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        """A client that hangs up midway (a body it refused) is no error."""
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
if TLS:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(TLS[0], TLS[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
