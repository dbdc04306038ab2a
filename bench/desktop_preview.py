#!/usr/bin/python3
"""The desktop's local preview server under load, on the loopback only.

Serves a built site through the headless driver and, in the same run, the
standard library's server that `python3 -m http.server` runs; loads both
with ab; then holds slow clients against the preview and loads it again.
usage: desktop_preview.py BUILD_DIR
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

# The peer as `python3 -m http.server` runs it, with a listen backlog of 128
# instead of 5 (with 5 it drops connections at 50 concurrent).
PEER = """import functools, http.server, sys
class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 128
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
with Server(("127.0.0.1", 0), handler) as server:
    print(server.server_address[1], flush=True)
    server.serve_forever()
"""

LOADS = [("/", 10000, 0.25, 4.0), ("/tree/family.ged", 2000, 0.5, 2.0)]


def make_site(root, gen):
    os.makedirs(os.path.join(root, "tree"))
    with open(os.path.join(root, "index.html"), "w") as f:
        page = "<!doctype html><title>Family</title><p>"
        f.write(page + "x" * (2048 - len(page)))
    with open(os.path.join(root, "tree", "index.html"), "w") as f:
        f.write("<!doctype html><title>Tree</title>")
    tree = os.path.join(root, "tree", "full.ged")
    subprocess.run([gen, tree, "6000"], check=True, stdout=subprocess.DEVNULL)
    with open(tree, "rb") as f, open(os.path.join(root, "tree", "family.ged"), "wb") as out:
        out.write(f.read(1 << 20))
    os.remove(tree)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.write(b"b" * (16 << 20))


class Driver:
    def __init__(self, program, home):
        env = {"PATH": "/usr/bin:/bin", "HOME": home}
        self.proc = subprocess.Popen([program, "--dev-checkout", ""], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env, text=True)
        self.next = 1

    def call(self, command, args):
        line = json.dumps({"id": self.next, "command": command, "args": args})
        self.next += 1
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def counts(self):
        pid = self.proc.pid
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        with open(f"/proc/{pid}/status") as f:
            status = f.read()
        threads = int(re.search(r"Threads:\s+(\d+)", status).group(1))
        peak = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))
        return fds, threads, peak


def ab(port, path, n):
    out = subprocess.run(["ab", "-q", "-n", str(n), "-c", "50", "-s", "30", f"http://127.0.0.1:{port}{path}"],
                         capture_output=True, text=True).stdout
    def grab(pattern, default=None):
        m = re.search(pattern, out)
        return float(m.group(1)) if m else default
    return {"complete": grab(r"Complete requests:\s+(\d+)", 0), "failed": grab(r"Failed requests:\s+(\d+)", 0),
            "non2xx": grab(r"Non-2xx responses:\s+(\d+)", 0), "rps": grab(r"Requests per second:\s+([\d.]+)", 0),
            "p99": grab(r"\n\s+99%\s+(\d+)", 0)}


def settled(driver, baseline, within):
    """Whether the driver's descriptors and threads return to their count."""
    end = time.monotonic() + within
    while True:
        fds, threads, _ = driver.counts()
        if (fds, threads) == baseline[:2]:
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.02)


def verdict(ok):
    return "met" if ok else "NOT MET"


def load(driver, port, baseline, peer):
    results = []
    for path, n, p99_target, rps_target in LOADS:
        ours = ab(port, path, n)
        back = settled(driver, baseline, 1.0)
        theirs = peer.get(path) if peer else None
        clean = ours["complete"] == n and ours["failed"] == 0 and ours["non2xx"] == 0
        line = (f"  {path} x{n}, 50 at once: {ours['rps']:.0f} req/s, p99 {ours['p99']:.0f} ms, "
                f"{ours['failed']:.0f} failed, {ours['non2xx']:.0f} non-2xx")
        ok = clean and back
        if theirs:
            p99_ratio = ours["p99"] / max(theirs["p99"], 1)
            rps_ratio = ours["rps"] / max(theirs["rps"], 1e-9)
            ok = ok and p99_ratio <= p99_target and rps_ratio >= rps_target
            line += (f"; peer {theirs['rps']:.0f} req/s, p99 {theirs['p99']:.0f} ms"
                     f" ({theirs['failed']:.0f} failed); p99 {p99_ratio:.2f}x (target <= {p99_target}),"
                     f" req/s {rps_ratio:.2f}x (target >= {rps_target})")
        line += f"; descriptors and threads back within 1 s: {'yes' if back else 'NO'} [{verdict(ok)}]"
        print(line)
        results.append(ours)
    return results


def main():
    build = os.path.realpath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="mirn-bench-preview.")
    try:
        site = os.path.join(work, "dist")
        make_site(site, os.path.join(build, "bench", "gedcom_gen"))
        driver = Driver(os.path.join(build, "bin", "mirn-desktop-headless"), work)
        reply = driver.call("mirn_preview_local_dist", {"path": site})
        url = reply["value"]
        port = int(url.split(":")[2].split("/")[0])
        baseline = driver.counts()

        peer_proc = subprocess.Popen(["/usr/bin/python3", "-c", PEER, site], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        peer_port = int(peer_proc.stdout.readline())
        peer = {}
        for path, n, _, _ in LOADS:
            peer[path] = ab(peer_port, path, n)
        peer_proc.terminate()
        peer_proc.wait()

        print(f"preview {url} against python3 http.server, loopback only:")
        load(driver, port, baseline, peer)
        _, _, peak_kib = driver.counts()
        limit_mib = 32 + 2 * 50 * 1
        print(f"  driver peak memory under load {peak_kib / 1024:.1f} MiB (target <= {limit_mib} MiB) "
              f"[{verdict(peak_kib / 1024 <= limit_mib)}]")

        # 100 clients that send nothing, 20 that stop reading a 16 MiB file.
        start = time.monotonic()
        silent = [socket.create_connection(("127.0.0.1", port)) for _ in range(100)]
        stuck = []
        for _ in range(20):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", port))
            s.sendall(f"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            stuck.append(s)
        closed_at = []
        for s in silent:
            s.settimeout(max(0.1, start + 60 - time.monotonic()))
            try:
                got = s.recv(1)
            except (socket.timeout, ConnectionResetError):
                got = b"?"
            closed_at.append(time.monotonic() - start if got == b"" else float("inf"))
        silent_s = max(closed_at)
        released = settled(driver, baseline, 60)
        stuck_s = time.monotonic() - start
        for s in silent + stuck:
            s.close()
        print(f"slow clients: the 100 silent ones closed after {silent_s:.1f} s (target <= 11) "
              f"[{verdict(silent_s <= 11)}], the 20 that stopped reading released after {stuck_s:.1f} s "
              f"(target <= 31) [{verdict(released and stuck_s <= 31)}]")
        print("load right after:")
        load(driver, port, baseline, peer)

        _, _, peak_kib = driver.counts()
        print(f"  driver peak memory, slow clients included: {peak_kib / 1024:.1f} MiB")

        driver.call("mirn_preview_stop", {"path": site})
        refused = False
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                time.sleep(0.01)
            except ConnectionRefusedError:
                refused = True
                break
        print(f"after mirn_preview_stop the port refuses: {'yes' if refused else 'NO'}")
        driver.proc.stdin.close()
        driver.proc.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
