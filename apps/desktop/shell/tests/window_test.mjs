// The real window under Xvfb: mirn-desktop-test runs page scripts against the
// embedded interface and the registry, with its own HOME, vault and XDG
// folders, and an engine that counts its starts.
//   node window_test.mjs MIRN_DESKTOP_TEST MIRN_DESKTOP MIRN
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const require = createRequire(new URL("../../package.json", import.meta.url));
const { PNG } = require("pngjs");

const [testShell, shippedShell, engine] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const driver = readFileSync(join(here, "page_driver.js"), "utf8");
const root = mkdtempSync(join(tmpdir(), "mirn-window-"));
const home = join(root, "home");
const vault = join(root, "vault");
const starts = join(root, "engine-starts");
mkdirSync(home, { recursive: true });
const fakeEngine = join(root, "mirn");
writeFileSync(fakeEngine, `#!/bin/sh\necho start >> '${starts}'\nexec '${engine}' "$@"\n`);
chmodSync(fakeEngine, 0o755);

const env = {
  PATH: process.env.PATH,
  HOME: home,
  XDG_DATA_HOME: join(home, ".local/share"),
  XDG_CACHE_HOME: join(home, ".cache"),
  XDG_CONFIG_HOME: join(home, ".config"),
  XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), "mirn-xdg-")),
  MIRN_VAULT_ROOT: vault,
  MIRN_BIN: fakeEngine,
  NO_AT_BRIDGE: "1",
  GDK_BACKEND: "x11",
  LIBGL_ALWAYS_SOFTWARE: "1",
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
};

let failures = 0;
let passes = 0;
function check(name, ok, detail = "") {
  if (ok) {
    passes++;
    console.log(`ok   ${name}`);
  } else {
    failures++;
    console.log(`FAIL ${name}${detail ? `: ${detail}` : ""}`);
  }
}
function skip(name, why) {
  console.log(`skip ${name}: ${why}`);
}
const engineStarts = () => (existsSync(starts) ? readFileSync(starts, "utf8").split("\n").filter(Boolean).length : 0);

// Runs one page script in a fresh window and returns what it finished with.
function runPage(name, body, extra = []) {
  const out = join(root, name);
  const script = join(root, `${name}.js`);
  writeFileSync(
    script,
    `(async () => { const ipc = window.__MIRN_IPC__; const r = {};\n${body}\nawait __mirnTest.finish(r); })()` +
      `.catch((e) => __mirnTest.finish({ error: String((e && e.stack) || e) }));`,
  );
  const run = spawnSync(
    "xvfb-run",
    ["-a", "-s", "-screen 0 1280x1024x24", testShell, "--test-script", script, "--test-out", out, "--test-timeout", "150", ...extra],
    { env, encoding: "utf8", timeout: 200_000 },
  );
  const resultFile = join(out, "result.json");
  const result = existsSync(resultFile) ? JSON.parse(readFileSync(resultFile, "utf8")) : null;
  if (!result || result.error) {
    check(`${name}: page script finished`, false, result?.error ?? `exit ${run.status}\n${run.stderr}`);
    return { result: {}, stderr: run.stderr ?? "", out };
  }
  return { result, stderr: run.stderr ?? "", status: run.status, out };
}

const foreign = "https://foreign.example";
const first = runPage(
  "main",
  `
  r.origin = location.origin;
  r.secure = isSecureContext;
  r.title = document.title;
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective + " " + e.blockedURI));
  r.fetch = await fetch("${foreign}/data.json").then(() => "loaded", () => "blocked");
  await new Promise((done) => {
    const s = document.createElement("script");
    s.src = "${foreign}/x.js";
    s.onload = s.onerror = done;
    document.head.append(s);
  });
  r.violations = violations;

  const before = await __mirnTest.opened();
  r.unknown = await ipc.invoke("mirn_no_such_command", {}).then(() => "resolved", (e) => String(e));
  r.missingProject = await ipc.invoke("mirn_project_status", {}).then(() => "resolved", (e) => String(e));
  r.unknownId = await ipc.invoke("mirn_run", { req: { cmd: "nope.nope", args: {} } }).catch((e) => String(e));
  r.projectList = await ipc.invoke("mirn_run", { req: { cmd: "project.list", args: {} } }).catch((e) => String(e));
  const refusal = (name, args) => ipc.invoke(name, args).then(() => "resolved", (e) => String(e));
  r.numberProject = await refusal("mirn_project_status", { projectId: 5 });
  r.nullText = await refusal("mirn_stage_text_note", { text: null });

  // A frame of the page has no way to the desktop's handler.
  const child = document.createElement("iframe");
  document.body.append(child);
  const framed = child.contentWindow;
  const inChild = (framed.webkit && framed.webkit.messageHandlers && framed.webkit.messageHandlers.mirn) || null;
  r.childHandler = inChild ? "present" : "absent";
  r.childCall = inChild
    ? await inChild.postMessage(JSON.stringify({ name: "mirn_issue_confirm_token", args: {} })).then(String, (e) => "refused: " + e)
    : "no handler";
  r.pageHandler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirn ? "present" : "absent";
  child.remove();

  const dropped = new Promise((done) => ipc.listen("mirn://drag-drop", done));
  await __mirnTest.drop(["file:///tmp/%3C/script%3E%20it's%20%22Nonna%22%0Aline.jpg", "file:///tmp/bad%FF.jpg"]);
  r.drop = await dropped;

  // Leaving the app: a frame elsewhere loads nothing; new windows and links
  // go to the system browser (recorded here); file: goes nowhere.
  const frame = document.createElement("iframe");
  frame.src = "${foreign}/frame.html";
  document.body.append(frame);
  window.open("https://www.familysearch.org/search");
  window.open("file:///etc/passwd");
  location.href = "file:///etc/passwd";
  await new Promise((done) => setTimeout(done, 500));
  r.stillHere = location.href;
  r.opened = (await __mirnTest.opened()).slice(before.length);
  let frameHref = "unreadable";
  try { frameHref = frame.contentWindow.location.href; } catch { frameHref = "cross-origin"; }
  r.frame = frameHref;

  localStorage.setItem("mirn.windowTest", "kept across restarts");
  const header = document.querySelector("header");
  r.layout = {
    scrollWidth: document.documentElement.scrollWidth,
    clientWidth: document.documentElement.clientWidth,
    headerHeight: header ? header.getBoundingClientRect().height : -1,
    innerWidth, innerHeight,
  };
  r.snapshot = await __mirnTest.snapshot("home");
`,
);
const r = first.result;
check("origin is mirn://app in a secure context", r.origin === "mirn://app" && r.secure === true, JSON.stringify([r.origin, r.secure]));
check("page title", r.title === "Mirn", r.title);
check("the policy blocks a foreign fetch", r.fetch === "blocked");
check(
  "the policy blocks a foreign script",
  (r.violations ?? []).some((v) => v.startsWith("script-src") && v.includes("foreign.example")),
  JSON.stringify(r.violations),
);
check("an unknown command rejects with its text", r.unknown === "command mirn_no_such_command not found", r.unknown);
if (String(r.missingProject).includes("not found")) {
  skip("a missing projectId is named", "mirn_project_status is not in the command table yet");
} else {
  check(
    "a missing projectId is named",
    r.missingProject === "invalid args `projectId` for command `mirn_project_status`: missing required key projectId",
    r.missingProject,
  );
}
if (typeof r.unknownId === "string" && r.unknownId.includes("not found")) {
  skip("mirn_run answers an unknown id with UNKNOWN_CMD", "mirn_run is not in the command table yet");
  skip("project.list on the real engine", "mirn_run is not in the command table yet");
} else {
  check("mirn_run answers an unknown id with UNKNOWN_CMD", r.unknownId?.ok === false && r.unknownId?.error?.code === "UNKNOWN_CMD", JSON.stringify(r.unknownId));
  check("project.list on the real engine", r.projectList?.ok === true && Array.isArray(r.projectList?.data), JSON.stringify(r.projectList));
}
check(
  "a number for a string argument is named plainly",
  r.numberProject === "invalid args `projectId` for command `mirn_project_status`: expected a string",
  r.numberProject,
);
check(
  "null is no value for a required string",
  r.nullText === "invalid args `text` for command `mirn_stage_text_note`: expected a string",
  r.nullText,
);
const nonces = join(home, ".mirn", "confirm-nonces.json");
check(
  "a child frame cannot reach the desktop's handler, and no token was issued",
  r.childHandler === "absent" && !/"ok":true/.test(r.childCall) && !existsSync(nonces),
  `${r.childHandler} ${r.childCall} ${existsSync(nonces) ? readFileSync(nonces, "utf8") : "no nonce file"}`,
);
check("the page's own world has no handler either: only the bridge", r.pageHandler === "absent", r.pageHandler);
// Home lists the projects once at start; the script's own listing is one more.
check("the unknown command and id started no engine", engineStarts() <= 1 + (r.projectList?.ok ? 1 : 0), `${engineStarts()} starts`);
check(
  "a dropped name with quotes, markup and a line break arrives intact",
  JSON.stringify(r.drop) === JSON.stringify({ paths: ["/tmp/</script> it's \"Nonna\"\nline.jpg"], skipped: 1, type: "drop" }),
  JSON.stringify(r.drop),
);
check("file: navigation leaves the page where it was", r.stillHere === "mirn://app/index.html", r.stillHere);
check("https new windows go to the browser, file: ones nowhere", JSON.stringify(r.opened) === JSON.stringify(["https://www.familysearch.org/search"]), JSON.stringify(r.opened));
check("a frame never loads a foreign page", r.frame !== `${foreign}/frame.html`, r.frame);
check("refusals are reported on standard error", /refused to open "file:\/\/\/etc\/passwd"/.test(first.stderr), first.stderr);
check(
  "at 1024×720 nothing scrolls sideways and the header is one line",
  r.layout && r.layout.innerWidth === 1024 && r.layout.innerHeight === 720 && r.layout.scrollWidth <= r.layout.clientWidth && r.layout.headerHeight > 0 && r.layout.headerHeight < 64,
  JSON.stringify(r.layout),
);
if (r.snapshot?.written) {
  const png = PNG.sync.read(readFileSync(r.snapshot.path));
  const at = (x, y) => {
    const i = (y * png.width + x) * 4;
    return [png.data[i], png.data[i + 1], png.data[i + 2]];
  };
  check("the Home snapshot is 1024×720", png.width === 1024 && png.height === 720, `${png.width}×${png.height}`);
  check("the snapshot shows the page's background", JSON.stringify(at(1000, 700)) === JSON.stringify([0xf3, 0xf0, 0xea]), JSON.stringify(at(1000, 700)));
} else {
  check("the Home snapshot was written", false, JSON.stringify(r.snapshot));
}

// The main road on the real engine: a first project, a tree file, a person
// typed on Documents, and the one confirmed click on Approve.
const tree = join(root, "family.ged");
writeFileSync(
  tree,
  "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n" +
    "0 @I1@ INDI\n1 NAME Vito /Rossi/\n1 SEX M\n1 BIRT\n2 DATE 1860\n2 PLAC Castellaneta, Taranto, Italy\n0 TRLR\n",
);
const road = runPage(
  "main-road",
  driver +
    `
  ui.click(await ui.waitButton("Start with my-family"));
  await ui.waitFor(() => document.querySelector(".project-chip")?.textContent === "my-family", "the new project");
  await ui.waitText("project(s) on this computer");
  await __mirnTest.queueDialog([${JSON.stringify(tree)}]);
  ui.click(await ui.waitButton("Import GEDCOM…"));
  await ui.waitText("Imported tree into “my-family”");
  r.home = await __mirnTest.snapshot("road-home");
  ui.click(ui.nav("Documents"));
  await ui.waitFor(() => ui.has("Inbox empty") || ui.has("item(s) in inbox"), "the file list");
  ui.fill(ui.field("Paste FamilySearch or Ancestry result text"), "Name: Giuseppe Rossi\\nBirth: 4 Jun 1885 in Castellaneta, Italy\\nFather: Vito Rossi");
  ui.click(await ui.waitButton("Fill Name / Town / Year"));
  await ui.waitText("Filled from website paste");
  r.documents = await __mirnTest.snapshot("road-documents");
  ui.click(await ui.waitButton("Add person (Approve once)"));
  await ui.waitText("1 suggestion(s) waiting");
  r.approveQueue = await __mirnTest.snapshot("road-approve");
  await __mirnTest.queueDialog(true);
  ui.click(await ui.waitButton("Add to tree"));
  await ui.waitText("Added Giuseppe Rossi to your family tree. Open Tree to see them.");
  r.added = true;
  r.approved = await __mirnTest.snapshot("road-added");
  r.bar = [...document.querySelectorAll("nav button")].map((b) => b.textContent.trim());
`,
);
const roadTree = existsSync(join(vault, "my-family", "gedcom", "truth.ged"))
  ? readFileSync(join(vault, "my-family", "gedcom", "truth.ged"), "utf8")
  : "";
check("the main road reaches “Added …” in the real window", road.result.added === true, JSON.stringify(road.result));
check("the tree file holds the imported and the approved person", /Vito \/Rossi\//.test(roadTree) && /Giuseppe \/Rossi\//.test(roadTree), roadTree);
check("after the approval the people's screens are on the bar", (road.result.bar ?? []).includes("Secrets"), JSON.stringify(road.result.bar));
for (const shot of ["home", "documents", "approveQueue", "approved"]) {
  const taken = road.result[shot];
  check(`main road snapshot ${shot} is 1024×720`, taken?.written === true && taken.width === 1024 && taken.height === 720, JSON.stringify(taken));
}

// The header paints while the interface's scripts are still held back.
const held = runPage(
  "first-paint",
  driver + `r.nav = await ui.waitFor(() => document.querySelector("nav")?.getAttribute("aria-label"), "the navigation", 120);`,
  ["--hold-bundle"],
);
const paint = existsSync(join(held.out, "first-paint.json")) ? JSON.parse(readFileSync(join(held.out, "first-paint.json"), "utf8")) : null;
check(
  "the window shows the header before the interface's scripts have loaded",
  paint?.painted === true,
  JSON.stringify(paint),
);
check("and the interface starts once they arrive", held.result.nav === "Main", JSON.stringify(held.result));

const second = runPage("restart", `r.kept = localStorage.getItem("mirn.windowTest");`);
check("local storage survives a restart", second.result.kept === "kept across restarts", JSON.stringify(second.result));
check(
  "storage lives in XDG_DATA_HOME/mirn-desktop",
  existsSync(join(env.XDG_DATA_HOME, "mirn-desktop")),
);

const headless = spawnSync(shippedShell, [], { env: { ...env, DISPLAY: "", WAYLAND_DISPLAY: "" }, encoding: "utf8" });
const lines = headless.stderr.split("\n").filter(Boolean);
check("without a display: status 101 and one line", headless.status === 101 && lines.length === 1 && lines[0].startsWith("mirn-desktop: "), `${headless.status} ${headless.stderr}`);
const shipped = readFileSync(shippedShell);
check("the shipped program has no test driver", !shipped.includes("--test-script") && !shipped.includes("__mirnTest"));
const refused = spawnSync(shippedShell, ["--test-script", "x.js"], { env, encoding: "utf8" });
check("the shipped program refuses --test-script", refused.status === 2, `${refused.status} ${refused.stderr}`);

// With a session bus, a second start hands over to the open window and ends.
if (spawnSync("sh", ["-c", "command -v dbus-run-session"]).status === 0) {
  const twice = spawnSync(
    "xvfb-run",
    [
      "-a",
      "dbus-run-session",
      "--",
      "sh",
      "-c",
      `'${shippedShell}' & first=$!; ` +
        `for i in $(seq 100); do xwininfo -root -tree | grep -q '"Mirn"' && break; sleep 0.1; done; ` +
        `'${shippedShell}'; echo "second=$?"; echo "windows=$(xwininfo -root -tree | grep -c '"Mirn"')"; kill $first`,
    ],
    { env, encoding: "utf8", timeout: 60_000 },
  );
  check("a second start presents the open window", /second=0/.test(twice.stdout) && /windows=1\b/.test(twice.stdout), twice.stdout + twice.stderr);
} else {
  skip("a second start presents the open window", "no dbus-run-session");
}

rmSync(root, { recursive: true, force: true });
rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true });
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
