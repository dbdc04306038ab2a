#!/usr/bin/python3
"""HTTPS test server for the comuni fetch: 127.0.0.1 only, a free port, a
self-signed certificate made at start, a bounded lifetime.

Serves /<case>/codice-fiscale-js/-/codice-fiscale-js-2.3.23.tgz for each case
below. Writes cert.pem, digests.json (case -> SHA-256 of its body) and, once
listening, server.json ({"port", "pid"}) into the work folder, then detaches.
"""
import argparse
import hashlib
import http.server
import io
import json
import os
import random
import ssl
import subprocess
import sys
import tarfile
import threading
import time

ROWS = (
    '// synthetic rows in the published layout\n'
    'export const COMUNI = [ ["A001","PD","ABANO BAGNI",0],\n'
    '["A001","PD","ABANO TERME",1],\n'
    '["D704","FC","FORLI\'",1],\n'
    '["Q999","ZZ","PAESE DI PROVA",1],\n'
    ']\n'
)


def tarball(members, compress=True):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w:gz" if compress else "w") as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            tar.addfile(info, io.BytesIO(data))
    return raw.getvalue()


def noise(size):
    return random.Random(7).randbytes(size)


def bodies():
    package = ("package/package.json", b'{"name": "codice-fiscale-js", "version": "2.3.23"}')
    listed = ("package/src/lista-comuni.js", ROWS.encode())
    big_noise = noise(5_242_881)
    return {
        "ok": tarball([package, listed]),
        "backslash": tarball([package, ("package\\src\\lista-comuni.js", ROWS.encode())]),
        "nolist": tarball([package, ("package/src/other.js", b"export const X = 1;\n")]),
        "emptylist": tarball([package, ("package/src/lista-comuni.js", b"")]),
        "norows": tarball([package, ("package/src/lista-comuni.js", b"export const COMUNI = [];\n")]),
        "notutf8": tarball([package, ("package/src/lista-comuni.js", b'["A001","PD","AB\xff",1]\n')]),
        "bigmember": tarball([package, listed, ("package/dist/huge.bin", bytes(8_388_609))]),
        "plain": tarball([package, listed], compress=False),
        "exact": big_noise[:5_242_880],
        "over": big_noise,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    work = args.workdir
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    served = bodies()
    with open(os.path.join(work, "digests.json"), "w") as f:
        json.dump({name: hashlib.sha256(body).hexdigest() for name, body in served.items()}, f)

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            case, _, rest = self.path.lstrip("/").partition("/")
            port = self.server.server_address[1]
            if case == "redirect-http":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/ok/%s" % (port, rest))
                self.end_headers()
            elif case == "redirect-https":
                self.send_response(302)
                self.send_header("Location", "https://127.0.0.1:%d/ok/%s" % (port, rest))
                self.end_headers()
            elif case == "stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(30)
            elif case in served:
                body = served[case]
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                self.send_response(404)
                self.send_header("Content-Length", "9")
                self.end_headers()
                self.wfile.write(b"not found")

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)

    ready_r, ready_w = os.pipe()
    if os.fork() != 0:
        os.close(ready_w)
        os.read(ready_r, 1)  # the caller goes on once server.json is there
        os._exit(0)
    os.close(ready_r)
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    tmp = os.path.join(work, "server.json.tmp")
    with open(tmp, "w") as f:
        json.dump({"port": httpd.server_address[1], "pid": os.getpid()}, f)
    os.rename(tmp, os.path.join(work, "server.json"))
    os.write(ready_w, b"1")
    os.close(ready_w)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    httpd.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
