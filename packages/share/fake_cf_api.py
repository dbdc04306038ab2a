"""A stand-in for the hosting provider's API on 127.0.0.1, for tests.

Usage: fake_cf_api.py SCENARIO.json LOG.jsonl [--tls CERT KEY]
The scenario maps a method to {"status": int, "body": text, "headers": {}}
("hang": true never answers; "wait_for": PATH answers once that file exists,
within 30 seconds). Every request is logged as one JSON line.
Prints the port, then serves for at most 120 seconds.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

scenario = json.load(open(sys.argv[1]))
log_path = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        with open(log_path, "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": dict(self.headers), "body": body}) + "\n")
        reply = scenario.get(self.command, {"status": 404, "body": "{}"})
        if reply.get("hang"):
            time.sleep(30)
            return
        if reply.get("wait_for"):
            deadline = time.monotonic() + 30
            while not os.path.exists(reply["wait_for"]) and time.monotonic() < deadline:
                time.sleep(0.02)
        data = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_PUT = do_POST = _answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3 and sys.argv[3] == "--tls":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Timer(120, server.shutdown).start()
server.serve_forever()
