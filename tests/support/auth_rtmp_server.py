#!/usr/bin/env python3
"""A loopback RTMP server that lets a client publish only after one of the two
challenge-response schemes ("adobe" or "llnw").

Usage: auth_rtmp_server.py SCHEME USER PORT_FILE EVENT_LOG [OPAQUE]
The password comes from the environment variable ORVA_AUTH_PASSWORD, so it
appears in no command line and no log. The server binds 127.0.0.1 on a free
port and writes the port to PORT_FILE. An adobe challenge carries an opaque
equal to its challenge (OPAQUE "same", the default), one of its own
("distinct") or none ("none"); the response must hash the opaque when there is
one, else the challenge, as the scheme's servers check it. A llnw digest must
name the application with its default instance ("/live/_definst_"), as
clients send it. Query values are URL-decoded. EVENT_LOG gets one line per
event:
  connect <query-free app> <authmod or ->   a connect command arrived
  challenge <client challenge or cnonce>    a response arrived (its value)
  accepted | refused                        the response checked
  published <video messages> <audio messages> <data messages>   a publisher left
Each connection is served by a thread of its own; the server runs until killed.
"""
import base64
import hashlib
import os
import secrets
import socket
import struct
import sys
import threading
import urllib.parse

SCHEME, USER, PORT_FILE, EVENT_LOG = sys.argv[1:5]
OPAQUE = sys.argv[5] if len(sys.argv) > 5 else "same"
PASSWORD = os.environ.get("ORVA_AUTH_PASSWORD", "")
LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK, open(EVENT_LOG, "a") as f:
        f.write(line + "\n")


def md5_base64(text):
    return base64.b64encode(hashlib.md5(text.encode()).digest()).decode()


def md5_hex(text):
    return hashlib.md5(text.encode()).hexdigest()


# AMF0 -------------------------------------------------------------------------

def amf_encode(value):
    if value is None:
        return b"\x05"
    if isinstance(value, bool):
        return b"\x01" + (b"\x01" if value else b"\x00")
    if isinstance(value, (int, float)):
        return b"\x00" + struct.pack(">d", float(value))
    if isinstance(value, str):
        data = value.encode()
        return b"\x02" + struct.pack(">H", len(data)) + data
    if isinstance(value, dict):
        out = b"\x03"
        for key, item in value.items():
            name = key.encode()
            out += struct.pack(">H", len(name)) + name + amf_encode(item)
        return out + b"\x00\x00\x09"
    raise ValueError("no AMF0 form for %r" % (value,))


def amf_decode(data, at):
    marker = data[at]
    at += 1
    if marker == 0x00:
        return struct.unpack(">d", data[at:at + 8])[0], at + 8
    if marker == 0x01:
        return data[at] != 0, at + 1
    if marker == 0x02:
        length = struct.unpack(">H", data[at:at + 2])[0]
        return data[at + 2:at + 2 + length].decode(errors="replace"), at + 2 + length
    if marker in (0x03, 0x08):
        if marker == 0x08:
            at += 4
        result = {}
        while True:
            length = struct.unpack(">H", data[at:at + 2])[0]
            at += 2
            if length == 0 and data[at] == 0x09:
                return result, at + 1
            name = data[at:at + length].decode(errors="replace")
            result[name], at = amf_decode(data, at + length)
    if marker in (0x05, 0x06):
        return None, at
    raise ValueError("AMF0 marker %d not read" % marker)


def amf_decode_all(data):
    values, at = [], 0
    while at < len(data):
        value, at = amf_decode(data, at)
        values.append(value)
    return values


# Chunk stream -----------------------------------------------------------------

class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.in_chunk_size = 128
        self.out_chunk_size = 128
        self.headers = {}  # chunk stream id -> [timestamp, length, type, stream id]
        self.partial = {}  # chunk stream id -> bytes of the message so far

    def read(self, count):
        while len(self.buffer) < count:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError()
            self.buffer += data
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def handshake(self):
        c0c1 = self.read(1537)
        s1 = struct.pack(">II", 0, 0) + secrets.token_bytes(1528)
        self.sock.sendall(b"\x03" + s1 + c0c1[1:])
        self.read(1536)

    def next_message(self):
        while True:
            first = self.read(1)[0]
            fmt, csid = first >> 6, first & 0x3F
            if csid == 0:
                csid = 64 + self.read(1)[0]
            elif csid == 1:
                low, high = self.read(2)
                csid = 64 + low + high * 256
            header = self.headers.setdefault(csid, [0, 0, 0, 0])
            if fmt <= 2:
                timestamp = int.from_bytes(self.read(3), "big")
            if fmt <= 1:
                header[1] = int.from_bytes(self.read(3), "big")
                header[2] = self.read(1)[0]
            if fmt == 0:
                header[3] = struct.unpack("<I", self.read(4))[0]
            if fmt <= 2 and timestamp == 0xFFFFFF:
                self.read(4)
            part = self.partial.get(csid, b"")
            part += self.read(min(self.in_chunk_size, header[1] - len(part)))
            if len(part) < header[1]:
                self.partial[csid] = part
                continue
            self.partial[csid] = b""
            if header[2] == 1:
                self.in_chunk_size = struct.unpack(">I", part[:4])[0] & 0x7FFFFFFF
                continue
            return header[2], header[3], part

    def send(self, csid, msg_type, stream_id, payload):
        out = bytes([csid]) + (0).to_bytes(3, "big") + len(payload).to_bytes(3, "big") + bytes([msg_type])
        out += struct.pack("<I", stream_id)
        for at in range(0, len(payload), self.out_chunk_size):
            if at:
                out += bytes([0xC0 | csid])
            out += payload[at:at + self.out_chunk_size]
        self.sock.sendall(out)

    def command(self, stream_id, *values):
        self.send(3, 20, stream_id, b"".join(amf_encode(v) for v in values))


# Authentication ----------------------------------------------------------------

CHALLENGES = {}  # user -> (salt, checked value) of adobe, or nonce of llnw; the last one given
CHALLENGES_LOCK = threading.Lock()


def refusal_description(query):
    """The _error description for a connect, or None when it may go on."""
    authmod = query.get("authmod")
    if authmod != SCHEME:
        return "[ AccessManager.Reject ] : [ code=403 need auth; authmod=%s ]" % SCHEME
    if "response" not in query:
        with CHALLENGES_LOCK:
            if SCHEME == "adobe":
                salt, challenge = secrets.token_urlsafe(6), secrets.token_urlsafe(6)
                opaque = {"same": challenge, "distinct": secrets.token_urlsafe(6), "none": None}[OPAQUE]
                CHALLENGES[query.get("user")] = (salt, opaque if opaque is not None else challenge)
                values = "&salt=%s&challenge=%s" % (salt, challenge)
                if opaque is not None:
                    values += "&opaque=%s" % opaque
            else:
                nonce = secrets.token_hex(8)
                CHALLENGES[query.get("user")] = nonce
                values = "&nonce=%s" % nonce
        return ("[ AccessManager.Reject ] : [ authmod=%s ] : ?reason=needauth&user=%s%s"
                % (SCHEME, query.get("user", ""), values))
    log("challenge %s" % (query.get("challenge") or query.get("cnonce") or "-"))
    if query.get("user") == USER and query["response"] in expected_responses(query):
        log("accepted")
        return None
    log("refused")
    return "[ AccessManager.Reject ] : [ authmod=%s ] : ?reason=authfailed" % SCHEME


def expected_responses(query):
    with CHALLENGES_LOCK:
        given = CHALLENGES.get(query.get("user"))
    if given is None:
        return []
    if SCHEME == "adobe":
        salt, checked = given
        hash1 = md5_base64(USER + salt + PASSWORD)
        return [md5_base64(hash1 + checked + query.get("challenge", ""))]
    hash1 = md5_hex("%s:live:%s" % (USER, PASSWORD))
    return [md5_hex("%s:%s:%s:%s:auth:%s" % (hash1, given, query.get("nc", ""), query.get("cnonce", ""),
                                             md5_hex("publish:/live/_definst_")))]


def parse_query(text):
    """name=value pairs, percent-decoded: Base64 keeps its '+', '/' and '='."""
    pairs = (part.partition("=") for part in text.split("&") if part)
    return {name: urllib.parse.unquote(value) for name, _, value in pairs}


def serve(sock):
    connection = Connection(sock)
    counts = {8: 0, 9: 0, 18: 0}
    publishing = False
    try:
        connection.handshake()
        while True:
            msg_type, stream_id, payload = connection.next_message()
            if msg_type in counts and publishing:
                counts[msg_type] += 1
                continue
            if msg_type != 20:
                continue
            values = amf_decode_all(payload)
            name, transaction = values[0], values[1]
            if name == "connect":
                app = values[2].get("app", "")
                base, _, query_text = app.partition("?")
                query = parse_query(query_text)
                log("connect %s %s" % (base, query.get("authmod", "-")))
                description = refusal_description(query)
                if description is not None:
                    connection.command(0, "_error", transaction, None,
                                       {"level": "error", "code": "NetConnection.Connect.Rejected",
                                        "description": description})
                    continue  # the client closes and tries again
                connection.command(0, "_result", transaction,
                                   {"fmsVer": "FMS/3,0,1,123", "capabilities": 31},
                                   {"level": "status", "code": "NetConnection.Connect.Success",
                                    "description": "Connection succeeded."})
            elif name == "createStream":
                connection.command(0, "_result", transaction, None, 1)
            elif name == "publish":
                publishing = True
                connection.command(stream_id, "onStatus", 0, None,
                                   {"level": "status", "code": "NetStream.Publish.Start",
                                    "description": "Publishing."})
            elif name in ("releaseStream", "FCPublish", "FCUnpublish", "deleteStream"):
                if name == "FCPublish":
                    connection.command(0, "onFCPublish", 0, None,
                                       {"code": "NetStream.Publish.Start", "description": "FCPublish"})
    except (EOFError, OSError, ValueError, IndexError, struct.error):
        pass
    finally:
        if publishing:
            log("published %d %d %d" % (counts[9], counts[8], counts[18]))
        sock.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(PORT_FILE + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(PORT_FILE + ".tmp", PORT_FILE)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock,), daemon=True).start()


main()
