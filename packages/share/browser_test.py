#!/usr/bin/python3
"""Family sites in a real browser, offline.

Builds sites with the engine, serves them from 127.0.0.1 in a network
namespace that has only the loopback device, and opens their tree pages in
headless Chromium. A page passes when it reports data-state "drawn", shows
the expected people (and, in public mode, no living one by name), paints
boxes in its chart area, and every request the page made went to 127.0.0.1.
Two controls must fail those same checks: a site without its tree file, and
a page without its content security policy whose tree names an image on an
outside host. One public site is built from a hostile tree of the property
test's kind (living and dead people, tags in any case, numbers written in
every separator form, the submitter, private notes): its page text shows
the dead, and no living person's name, no private text and no number.

    browser_test.py MIRN OUT_DIR      (as root; the screenshots stay in OUT_DIR)
"""
import functools
import http.server
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
ONE_PERSON = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ada /Lovelace/\n1 SEX F\n1 BIRT\n2 DATE 10 DEC 1815\n" \
             "1 DEAT\n2 DATE 27 NOV 1852\n0 TRLR\n"
IMAGE = "1 OBJE\n2 FILE http://photos.invalid/portrait.jpg\n2 FORM jpg\n"
SOPRANOS_NAMES = ["Anthony", "Carmela", "Meadow", "Janice", "Livia", "Barbara", "Soprano", "DeAngelis"]


SEPARATORS = ["", "-", " ", ".", "/", "\u2010", "\u2013", "\u2212", "_", ":", ",", "\u200b", "\u00a0"]


def hostile_tree(seed):
    """A tree for public mode: (GEDCOM bytes, dead given names, names and texts that must not show, numbers)."""
    rng = random.Random(seed)
    hidden, numbers = [], []

    def marker():
        return "Qm" + "".join(rng.choice("bcdfghjklmnpqrstvwxz") for _ in range(6))

    def number():
        digits = "".join(rng.choice("0123456789") for _ in range(9))
        numbers.append(digits)
        sep = rng.choice(SEPARATORS)
        form = digits[:3] + sep + digits[3:5] + sep + digits[5:]
        return "SSN" + form if rng.random() < 0.3 else form

    def case(tag):
        return rng.choice([tag, tag.lower(), tag.capitalize()])

    def living(n, family, given):
        surname, nick = marker(), marker()
        hidden.extend([given, surname, nick])
        return [f"0 @I{n}@ INDI", f"1 {case('NAME')} {given} /{surname}/", f"2 {case('NICK')} {nick}",
                f"1 {case('_AKA')} {nick}", f"1 {case('SEX')} F", f"1 {case('BIRT')}", f"2 {case('DATE')} 2001",
                f"1 {case('OCCU')} nurse, {given}", f"1 {case('EVEN')}", f"2 {case('TYPE')} {given} graduated",
                f"1 {case('OBJE')}", f"2 {case('FILE')} C:\\Users\\{given}\\photo.jpg", f"2 {case('TITL')} {given}",
                f"1 {case('NOTE')} {given} {number()}", f"2 {case('CONC')} , {number()}", f"1 FAMC @{family}@"]

    dead = [marker() for _ in range(3)]
    young = [marker(), marker()]
    submitter, private = marker(), marker()
    hidden.extend([submitter, private])
    lines = ["0 HEAD", "1 SUBM @U1@", f"1 {case('NOTE')} kept by {submitter}",
             "0 @U1@ SUBM", f"1 {case('NAME')} {submitter} /Ricercatrice/", f"1 {case('EMAIL')} {submitter}@example.org",
             f"0 @I1@ INDI", f"1 NAME {dead[0]} {number()} /{marker()}/", "1 SEX M", "1 BIRT", "2 DATE 1880",
             "1 DEAT", "2 DATE 1950", f"1 NOTE Do not publish: {private}", f"2 CONT {number()}", "1 FAMS @F1@",
             f"0 @I2@ INDI", f"1 NAME {dead[1]} /{marker()}/", "1 SEX F", "1 DEAT Y", f"1 NOTE mother of {young[0]}",
             "1 FAMS @F1@",
             f"0 @I3@ INDI", f"1 NAME {dead[2]} /{marker()}/", "1 SEX M", "1 BIRT", "2 DATE 1905", "1 DEAT",
             f"1 NOTE SSN {number()}", "1 FAMC @F1@", "1 FAMS @F2@"]
    lines += living(4, "F1", young[0]) + living(5, "F2", young[1])
    lines += ["0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "1 CHIL @I3@", "1 CHIL @I4@",
              f"1 {case('NOTE')} {young[0]}'s christening", "0 @F2@ FAM", "1 HUSB @I3@", "1 CHIL @I5@",
              f"0 @S1@ {case('SOUR')}", f"1 {case('TITL')} Register of {young[1]}",
              f"0 @I9@ {case('INDI')}", f"1 {case('NAME')} {young[1]} /Stray/", f"1 {case('BIRT')}",
              f"2 {case('DATE')} 2010", "0 TRLR"]
    return ("\n".join(lines) + "\n").encode(), dead, hidden, numbers


def page_text(dom):
    """The text of a page: its markup taken out, separators and invisible characters too."""
    text = re.sub(r"<[^>]*>", " ", dom)
    return re.sub(r"[\s\-./_:,\u2010-\u2015\u2212\u200b\u00a0]", "", text).lower()


def build_site(mirn, vault, project, tree, mode, dest):
    subprocess.run([mirn, "--vault-root", vault, "project", "new", project], check=True, capture_output=True)
    with open(os.path.join(vault, project, "gedcom", "truth.ged"), "wb") as f:
        f.write(tree)
    run = subprocess.run([mirn, "--vault-root", vault, "share", "build", "--project", project, "--mode", mode],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"share build {project} {mode} failed: {run.stderr}")
    shutil.copytree(os.path.join(vault, project, "share", "dist"), dest)


def with_image(site):
    """The tree names a portrait on an outside host."""
    for rel in ("tree/family.ged", "tree/topola/family.ged"):
        path = os.path.join(site, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace("1 SEX F\n", "1 SEX F\n" + IMAGE))


def without_policy(site):
    path = os.path.join(site, "tree", "index.html")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(line for line in lines if "Content-Security-Policy" not in line)


def serve(root):
    handler = functools.partial(QuietHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def chromium(url, work, name):
    """Runs Chromium once for the page's DOM and its screenshot (work/name.png);
    returns (dom, net-log path)."""
    profile = tempfile.mkdtemp(dir=work)
    net_log = os.path.join(work, name + ".netlog.json")
    argv = [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run",
            "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--user-data-dir=" + profile,
            "--log-net-log=" + net_log, "--window-size=1024,720", "--virtual-time-budget=15000",
            "--dump-dom", "--screenshot=" + os.path.join(work, name + ".png"), url]
    env = dict(os.environ, HOME=profile)
    run = subprocess.run(argv, capture_output=True, text=True, timeout=60, env=env, cwd=work)
    if run.returncode != 0:
        raise RuntimeError(f"chromium exited {run.returncode} on {url}: {run.stderr[-2000:]}")
    return run.stdout, net_log


def foreign_requests(net_log, origin_site):
    """URLs of requests keyed to the test origin that went anywhere but 127.0.0.1."""
    with open(net_log, encoding="utf-8") as f:
        log = json.load(f)
    names = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    bad = []
    for event in log["events"]:
        params = event.get("params") or {}
        if names.get(event["type"]) != "URL_REQUEST_START_JOB":
            continue
        url = params.get("url")
        key = params.get("network_isolation_key") or ""
        if not url or not key.startswith(origin_site):
            continue
        host = url.split("://", 1)[-1].split("/", 1)[0].rsplit(":", 1)[0]
        if host != "127.0.0.1":
            bad.append(url)
    return bad


def png_pixels(path):
    """Width, height, rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    assert depth == 8 and color in (2, 6), f"PNG depth {depth} colour type {color}"
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def box_pixels(png):
    """Pixels of the light tinted fills that the chart's person boxes have, below the header."""
    _, height, rows = png_pixels(png)
    count = 0
    for y in range(60, height):
        for r, g, b in rows[y]:
            if min(r, g, b) >= 0xC0 and max(r, g, b) - min(r, g, b) >= 0x18:
                count += 1
    return count


def problems(case, base, work, numbers=()):
    """What is wrong with one page, as a list of texts (empty when it passes)."""
    name, site, page, present, absent = case
    url = f"{base}/{site}/{page}"
    found = []
    dom, net_log = chromium(url, work, name)
    if 'id="tree" data-state="drawn"' not in dom:
        state = dom.split('id="tree" data-state="', 1)[-1].split('"', 1)[0] if 'id="tree"' in dom else "none"
        found.append(f"data-state is {state!r}")
    svg = dom.split("<svg", 1)[-1]
    found += [f"no {word!r} in the chart" for word in present if word not in svg]
    found += [f"{word!r} in the page" for word in absent if word in dom or word.lower() in page_text(dom)]
    found += [f"the number {digits} in the page text" for digits in numbers if digits in page_text(dom)]
    boxes = box_pixels(os.path.join(work, name + ".png"))
    if boxes < 500:
        found.append(f"only {boxes} box pixels in the screenshot")
    found += [f"request to {url}" for url in foreign_requests(net_log, "http://127.0.0.1")]
    return found


def inside(mirn, out):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="mirn-browser-")
    try:
        sites, vault = os.path.join(work, "sites"), os.path.join(work, "vault")
        with open(testdata("Sopranos.ged"), "rb") as f:
            sopranos = f.read()
        build_site(mirn, vault, "sf", sopranos, "family", os.path.join(sites, "sopranos-family"))
        build_site(mirn, vault, "sp", sopranos, "public", os.path.join(sites, "sopranos-public"))
        build_site(mirn, vault, "one", ONE_PERSON.encode(), "family", os.path.join(sites, "one"))
        seed = int(os.environ.get("MIRN_PROPERTY_SEED") or random.SystemRandom().randrange(1 << 32))
        hostile, dead, hidden, numbers = hostile_tree(seed)
        build_site(mirn, vault, "hostile", hostile, "public", os.path.join(sites, "hostile-public"))
        shutil.copytree(os.path.join(sites, "one"), os.path.join(sites, "one-image"))
        with_image(os.path.join(sites, "one-image"))
        shutil.copytree(os.path.join(sites, "sopranos-family"), os.path.join(sites, "no-tree"))
        for rel in ("tree/family.ged", "tree/topola/family.ged"):
            os.remove(os.path.join(sites, "no-tree", rel))
        shutil.copytree(os.path.join(sites, "one-image"), os.path.join(sites, "no-policy"))
        without_policy(os.path.join(sites, "no-policy"))

        server = serve(sites)
        base = f"http://127.0.0.1:{server.server_address[1]}"
        family = ["Carmela", "Meadow", "Soprano"]
        public = (["Living", "Relative"], SOPRANOS_NAMES)
        cases = [
            ("sopranos-family", "sopranos-family", "tree/", family, []),
            ("sopranos-family-viewer", "sopranos-family", "tree/topola/index.html", family, []),
            ("sopranos-public", "sopranos-public", "tree/", *public),
            ("sopranos-public-viewer", "sopranos-public", "tree/topola/index.html", *public),
            ("one", "one", "tree/", ["Ada", "Lovelace"], []),
            ("one-viewer", "one", "tree/topola/index.html", ["Ada", "Lovelace"], []),
            ("one-image", "one-image", "tree/", ["Ada", "Lovelace"], []),
        ]
        controls = [
            ("control-no-tree", "no-tree", "tree/", family, []),
            ("control-no-policy", "no-policy", "tree/", ["Ada", "Lovelace"], []),
        ]
        failed = 0
        for case in cases:
            found = problems(case, base, work)
            print(f"{'FAIL' if found else 'ok'}   {case[0]}" + "".join(f"\n       {p}" for p in found))
            failed += bool(found)
        hostile_case = ("hostile-public", "hostile-public", "tree/", dead + ["Living"], hidden)
        found = problems(hostile_case, base, work, numbers)
        print(f"{'FAIL' if found else 'ok'}   hostile-public (MIRN_PROPERTY_SEED={seed})" +
              "".join(f"\n       {p}" for p in found))
        failed += bool(found)
        for case in controls:
            found = problems(case, base, work)
            print(f"{'ok' if found else 'FAIL'}   {case[0]} fails as it must" +
                  "".join(f"\n       {p}" for p in found))
            failed += not found
        server.shutdown()
        os.makedirs(out, exist_ok=True)
        for name in os.listdir(work):
            if name.endswith(".png"):
                shutil.copy(os.path.join(work, name), os.path.join(out, name))
        print(f"{len(cases) + len(controls) + 1 - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def testdata(name):
    return os.path.join(os.environ["MIRN_TESTDATA_DIR"], "gedcom", name)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    mirn, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.environ.get("MIRN_BROWSER_NETNS") == "1":
        return inside(mirn, out)
    if os.geteuid() != 0 or not shutil.which("unshare") or not os.path.exists(CHROMIUM):
        print("skipped: needs root, unshare and chromium")
        return SKIP
    env = dict(os.environ, MIRN_BROWSER_NETNS="1")
    return subprocess.run(["unshare", "--net", sys.executable, os.path.abspath(__file__), mirn, out],
                          env=env, timeout=900).returncode


if __name__ == "__main__":
    sys.exit(main())
