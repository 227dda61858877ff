#!/usr/bin/env python3
"""A loopback event service for the tests of the desktop program's client:
HTTPS on python's threaded http.server, answers built with xml.etree.

Usage: event_service.py STATE PORT_FILE REQUEST_LOG CERT KEY
Binds 127.0.0.1 on a free port and writes it to PORT_FILE (whole, by a
rename). STATE is a JSON file, read again for every request (so a test may
change it between requests) and written back (by a rename) when live.add or
live.modify changes the active event:

  {"accounts": [{"castid": C, "password": P, "account": {ELEMENT: TEXT, ...}}],
   "event_types": [{ELEMENT: TEXT, ...}, ...],
   "active_event": {ELEMENT: TEXT, ...} or null,
   "faults": {METHOD: FAULT}}

GET /castid/manager/manager.php?castid=&password=&method= answers a
`castid_response` document; the CastID is looked up without regard to case
and the password must match, else the status is "fail". Methods: account.info
(status, castid, account), live.info (status, event when one is active),
event.types (status, event_type elements), live.add (starts the active event
from its parameters; "fail" with error_reason "existing live event" while one
is active), live.modify with status A (archives the active event).

A FAULT changes every answer to that method:
  status: TEXT        the status element's text instead
  castid: TEXT        the castid element's text instead
  omit: [NAME, ...]   leaves these children of account or event out
  omit_account: true  leaves the account element out
  error_reason: TEXT  adds an error_reason element
  body: TEXT          answers this text instead of XML
  http_status: N      answers status N (with its standard reason phrase)
  redirect: URL       answers 302 with that Location
  stall: SECONDS      waits that long before answering
  set_cookie: TEXT    adds a Set-Cookie header
Any other path answers 404. REQUEST_LOG gets one JSON line per request:
{"path": PATH, "params": {NAME: VALUE}} with the query's values decoded
(UTF-8). Runs until killed.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

STATE, PORT_FILE, REQUEST_LOG, CERT, KEY = sys.argv[1:6]
SERVICE_PATH = "/castid/manager/manager.php"
LOCK = threading.Lock()


def load_state():
    with open(STATE, encoding="utf-8") as f:
        return json.load(f)


def save_state(state):
    with open(STATE + ".tmp", "w", encoding="utf-8") as f:
        json.dump(state, f)
    os.replace(STATE + ".tmp", STATE)


def find_account(state, params):
    castid = params.get("castid", "")
    for account in state.get("accounts", []):
        if account["castid"].lower() == castid.lower() and account["password"] == params.get("password"):
            return account
    return None


def add_children(parent, name, values, omit):
    element = ET.SubElement(parent, name)
    for child, text in values.items():
        if child not in omit:
            ET.SubElement(element, child).text = text
    return element


def answer_method(state, method, params, fault):
    """The root element of the answer and whether the state changed."""
    root = ET.Element("castid_response")
    account = find_account(state, params)
    status = "ok" if account else "fail"
    omit = fault.get("omit", [])
    changed = False
    children = []
    if account and method == "account.info":
        children.append(("castid", account["castid"]))
    if not account:
        children.append(("error_reason", "invalid castid or password"))
    elif method == "live.add":
        if state.get("active_event"):
            status = "fail"
            children.append(("error_reason", "existing live event"))
        else:
            state["active_event"] = {
                "eventid": str(int(time.time() * 1000)),
                "event_name": params.get("event_name", ""),
                "event_type": params.get("event_type", ""),
                "event_broadcast_type": params.get("br_type", ""),
                "event_was_archived": params.get("was_archived", ""),
                "event_recorded_locally": params.get("recorded_locally", ""),
                "event_status": "live",
            }
            changed = True
    elif method == "live.modify":
        if params.get("status") == "A" and state.get("active_event"):
            state["active_event"] = None
            changed = True
        else:
            status = "fail"
    elif method not in ("account.info", "live.info", "event.types"):
        status = "fail"
        children.append(("error_reason", "unknown method"))
    ET.SubElement(root, "status").text = fault.get("status", status)
    for name, text in children:
        if name == "castid":
            text = fault.get("castid", text)
        ET.SubElement(root, name).text = text
    if "error_reason" in fault:
        ET.SubElement(root, "error_reason").text = fault["error_reason"]
    if account and method == "account.info" and not fault.get("omit_account"):
        add_children(root, "account", account.get("account", {}), omit)
    if account and method == "live.info" and state.get("active_event"):
        add_children(root, "event", state["active_event"], omit)
    if account and method == "event.types":
        for event_type in state.get("event_types", []):
            add_children(root, "event_type", event_type, omit)
    return root, changed


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True, encoding="utf-8", errors="replace")
        params = {}
        for name, value in pairs:  # a name given twice keeps all its values, in a list
            if name not in params:
                params[name] = value
            elif isinstance(params[name], list):
                params[name].append(value)
            else:
                params[name] = [params[name], value]
        with LOCK:
            with open(REQUEST_LOG, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": url.path, "params": params}) + "\n")
            if url.path != SERVICE_PATH:
                self.reply(404, {}, b"not here")
                return
            state = load_state()
            method = params.get("method", "")
            fault = state.get("faults", {}).get(method, {}) if isinstance(method, str) else {}
            root, changed = answer_method(state, method, params, fault)
            if changed:
                save_state(state)
        time.sleep(float(fault.get("stall", 0)))
        headers = {"Content-Type": "text/xml"}
        if "set_cookie" in fault:
            headers["Set-Cookie"] = fault["set_cookie"]
        if "redirect" in fault:
            self.reply(302, {"Location": fault["redirect"]}, b"")
        elif "http_status" in fault:
            self.reply(int(fault["http_status"]), headers, b"")
        elif "body" in fault:
            self.reply(200, headers, fault["body"].encode("utf-8"))
        else:
            body = b'<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="utf-8", xml_declaration=False)
            self.reply(200, headers, body)

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, text in headers.items():
            self.send_header(name, text)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        """TLS on the connection's own thread: a client that stalls in the
        handshake holds up no other."""
        super().finish_request(CONTEXT.wrap_socket(request, server_side=True), client_address)

    def handle_error(self, request, client_address):
        """A client that hangs up (a refused certificate, a time-out) is no error."""
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
CONTEXT.load_cert_chain(CERT, KEY)
server = Server(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
