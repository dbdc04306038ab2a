#!/usr/bin/python3
"""Cold start of the desktop window against WebKitGTK's MiniBrowser.

Run inside an X server (xvfb-run). For each start: empty data folders, exec,
then an xwd grab of the screen every 5 ms until the window shows the page
background and ink in its title area. Prints medians, the ratio to the peer
and the resident memory of each program's processes once shown.
usage: desktop_start.py MIRN_DESKTOP MINIBROWSER RUNS
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BACKGROUND = (0xF3, 0xF0, 0xEA)
INK = (0x1A, 0x1F, 0x1C)
TITLE_ROWS = 80  # the header of the app, the heading of the peer's page


def grab():
    raw = subprocess.run(["xwd", "-root", "-silent"], capture_output=True).stdout
    if len(raw) < 100:
        return None  # the server was busy mapping a window: try again
    header = struct.unpack(">25I", raw[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    offset = header_size + ncolors * 12
    return raw[offset:], width, height, bits_per_pixel // 8, bytes_per_line


def shows_page(top):
    """True when the title band holds the page background and its ink."""
    shot = grab()
    if shot is None:
        return False
    pixels, _, height, _, stride = shot
    band = pixels[top * stride:min(height, top + TITLE_ROWS) * stride]
    # 32-bit pixels stored blue, green, red: exact colours count fast.
    return band.count(bytes(reversed(BACKGROUND))) > 2000 and band.count(bytes(reversed(INK))) > 20


def tree_rss_kib(pid):
    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    stack.extend(int(c) for c in f.read().split())
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def start(argv, top):
    home = tempfile.mkdtemp(prefix="mirn-start-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_CONFIG_HOME=f"{home}/config", NO_AT_BRIDGE="1", MIRN_VAULT_ROOT=f"{home}/vault")
    began = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = None
    while time.monotonic() - began < 30:
        if shows_page(top):
            shown = time.monotonic() - began
            break
        time.sleep(0.005)
    time.sleep(0.3)  # let the page settle before counting memory
    rss = tree_rss_kib(proc.pid)
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    shutil.rmtree(home, ignore_errors=True)
    return shown, rss


def main():
    desktop, minibrowser, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    page = tempfile.NamedTemporaryFile("w", suffix=".html", delete=False)
    page.write('<!doctype html><html><body style="margin:0;background:#f3f0ea;color:#1a1f1c">'
               '<h1 style="margin:8px 16px;font:600 21px serif">Mirn</h1></body></html>')
    page.close()
    ours, peer, our_rss, peer_rss = [], [], [], []
    for _ in range(runs):
        t, rss = start([desktop], 0)
        ours.append(t)
        our_rss.append(rss)
        t, rss = start([minibrowser, "--geometry=1024x720", f"file://{page.name}"], 0)
        peer.append(t)
        peer_rss.append(rss)
    os.unlink(page.name)
    if None in ours or None in peer:
        print(f"a start never showed its page (ours {ours}, peer {peer})")
        sys.exit(1)
    m_ours, m_peer = statistics.median(ours), statistics.median(peer)
    r_ours, r_peer = statistics.median(our_rss), statistics.median(peer_rss)
    print(f"cold start: mirn-desktop median {m_ours:.3f} s, MiniBrowser {m_peer:.3f} s, "
          f"ratio {m_ours / m_peer:.2f} (target <= 1.1)")
    print(f"  first run {ours[0]:.3f} s (peer {peer[0]:.3f} s); all: {' '.join(f'{t:.2f}' for t in ours)}")
    print(f"memory once shown: {r_ours / 1024:.1f} MiB over its processes, MiniBrowser {r_peer / 1024:.1f} MiB, "
          f"ratio {r_ours / r_peer:.2f} (target <= 1.5)")


if __name__ == "__main__":
    main()
