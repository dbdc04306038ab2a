"""A one-test HTTP stub on 127.0.0.1 (HTTPS with a certificate and key
given after the cap): prints its port, serves a few fixed
answers, logs each request path to stdout, and stops after 60 seconds or
when terminated."""
import http.server
import ssl
import sys
import threading

CAP = int(sys.argv[1]) if len(sys.argv) > 1 else 1000


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print("GET " + self.path, flush=True)
        if self.path.startswith("/exact"):
            self.body(b"x" * CAP)
        elif self.path.startswith("/over"):
            self.body(b"x" * (CAP + 1))
        elif self.path.startswith("/redirect"):
            self.send_response(302)
            self.send_header("Location", "/target.png")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/missing"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/cut"):
            self.send_response(200)
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.wfile.write(b"y" * 100)
            self.wfile.flush()
            self.connection.shutdown(2)
        else:
            self.body(b"\x89PNG page " + self.path.encode())

    def body(self, data):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
threading.Event().wait(60)
