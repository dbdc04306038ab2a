#!/usr/bin/python3
"""Wall time of headless Chromium drawing /tree/ of two sites served from
127.0.0.1: a fixture site and the site under test; prints both and the
difference.   share_page.py FIXTURE_DIST SITE_DIST WORK_DIR"""
import functools
import http.server
import os
import subprocess
import sys
import threading
import time


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def draw_seconds(dist, work, name):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=dist))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = os.path.join(work, name)
    os.makedirs(profile, exist_ok=True)
    argv = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run",
            "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--user-data-dir=" + profile,
            "--window-size=1024,720", "--virtual-time-budget=60000", "--dump-dom",
            f"http://127.0.0.1:{server.server_address[1]}/tree/"]
    start = time.monotonic()
    run = subprocess.run(argv, capture_output=True, text=True, timeout=300, env=dict(os.environ, HOME=profile))
    seconds = time.monotonic() - start
    server.shutdown()
    state = "drawn" if 'data-state="drawn"' in run.stdout else "NOT drawn"
    return seconds, state


def main():
    fixture, site, work = sys.argv[1:4]
    base, base_state = draw_seconds(fixture, work, "fixture")
    big, big_state = draw_seconds(site, work, "site")
    print(f"  tree page draw: {big:.2f} s ({big_state}) against {base:.2f} s for a one-person site ({base_state});"
          f" difference {big - base:.2f} s (target < 4)")


if __name__ == "__main__":
    main()
