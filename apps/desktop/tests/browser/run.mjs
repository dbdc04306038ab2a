// Browser tests: Debian's Chromium, driven by playwright-core, on the built
// interface served by mirn-desktop-testbridge (the real registry without a
// window). Keyboard walks, axe, and 1024×720 screenshots of Home compared
// with committed references.
//   node tests/browser/run.mjs TESTBRIDGE MIRN [--update-golden]
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";
import pixelmatch from "pixelmatch";

const here = dirname(fileURLToPath(import.meta.url));
const [testbridge, engine, ...flags] = process.argv.slice(2);
const updateGolden = flags.includes("--update-golden") || process.env.MIRN_UI_GOLDEN === "1";
const goldenDir = join(here, "golden");
const MAX_DIFF = 0.005;

const root = mkdtempSync(join(tmpdir(), "mirn-browser-"));
const vault = join(root, "vault");
const gedcom = join(root, "family.ged");
writeFileSync(
  gedcom,
  "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n" +
    "0 @I1@ INDI\n1 NAME Maria /Rossi/\n1 SEX F\n1 BIRT\n2 DATE 1890\n2 PLAC Bari, Puglia, Italy\n0 TRLR\n",
);
const engineRun = (...args) => spawnSync(engine, ["--vault-root", vault, ...args], { encoding: "utf8" });
engineRun("project", "new", "rossi");
engineRun("project", "new", "bianchi");
const imported = engineRun("truth", "import", "--project", "bianchi", gedcom);
if (imported.status !== 0) console.log(`note: the people fixture could not be imported: ${imported.stderr.trim()}`);

// Fonts: DejaVu only, so that screenshots match across machines.
const fontsConf = join(root, "fonts.conf");
writeFileSync(
  fontsConf,
  `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>` +
    `<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>${join(root, "fontcache")}</cachedir>` +
    ["serif:DejaVu Serif", "sans-serif:DejaVu Sans", "monospace:DejaVu Sans Mono", "system-ui:DejaVu Sans"]
      .map((pair) => pair.split(":"))
      .map(([generic, font]) => `<alias><family>${generic}</family><prefer><family>${font}</family></prefer></alias>`)
      .join("") +
    `</fontconfig>`,
);

let passes = 0;
let failures = 0;
function check(name, ok, detail = "") {
  if (ok) passes++;
  else failures++;
  console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok || !detail ? "" : `: ${detail}`}`);
}

const bridge = spawn(testbridge, ["600"], {
  env: { ...process.env, MIRN_VAULT_ROOT: vault, MIRN_BIN: engine, HOME: root },
  stdio: ["pipe", "pipe", "inherit"],
});
const hello = JSON.parse(await new Promise((done) => createInterface({ input: bridge.stdout }).once("line", done)));

const browser = await chromium.launch({
  executablePath: process.env.MIRN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--font-render-hinting=none",
  ],
  env: { ...process.env, FONTCONFIG_FILE: fontsConf, HOME: root },
});
const pw = JSON.parse(readFileSync(join(here, "../../node_modules/playwright-core/package.json"), "utf8"));
console.log(`chromium ${browser.version()}, playwright-core ${pw.version}`);
const axeSource = readFileSync(join(here, "../../node_modules/axe-core/axe.min.js"), "utf8");

// Commands the desktop does not have yet answer from this table, so that the
// screens can be shown; the real answer wins as soon as there is one.
const status = (hasPeople, pendingProposals) => ({ hasPeople, pendingProposals, people: [] });

async function openHome({ project = "", scripted = {} } = {}) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 720 }, deviceScaleFactor: 1 });
  await context.addInitScript(
    ({ token, project, scripted }) => {
      if (project && !sessionStorage.getItem("mirn.test.seeded")) {
        localStorage.setItem("mirn.selectedProjectId", project);
        sessionStorage.setItem("mirn.test.seeded", "1");
      }
      const listeners = new Map();
      const invoke = async (name, args = {}) => {
        const response = await fetch("/__mirn/invoke", {
          method: "POST",
          headers: { "X-Mirn-Token": token, "Content-Type": "application/json" },
          body: JSON.stringify({ name, args }),
        });
        const answer = await response.json();
        if (answer.ok) return answer.value;
        if (answer.error === `command ${name} not found` && name in scripted) return scripted[name];
        throw answer.error;
      };
      window.__MIRN_IPC__ = Object.freeze({
        invoke,
        listen(event, callback) {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event).add(callback);
          return () => listeners.get(event).delete(callback);
        },
        _emit(event, payload) {
          for (const callback of listeners.get(event) ?? []) callback(payload);
        },
      });
    },
    { token: hello.token, project, scripted },
  );
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(hello.url);
  await page.getByRole("heading", { name: "Home" }).waitFor();
  return { page, context, errors };
}

async function layout(page) {
  return page.evaluate(() => {
    const header = document.querySelector("header");
    const tops = [...header.querySelectorAll(".nav-button, .brand-name, .project-chip")].map((e) => Math.round(e.getBoundingClientRect().top));
    return {
      scrollWidth: document.documentElement.scrollWidth,
      clientWidth: document.documentElement.clientWidth,
      headerHeight: header.getBoundingClientRect().height,
      spread: Math.max(...tops) - Math.min(...tops),
    };
  });
}

async function screenshot(name, page) {
  const shot = PNG.sync.read(await page.screenshot());
  const l = await layout(page);
  check(`${name}: 1024×720`, shot.width === 1024 && shot.height === 720, `${shot.width}×${shot.height}`);
  check(`${name}: nothing scrolls sideways`, l.scrollWidth <= l.clientWidth, JSON.stringify(l));
  check(`${name}: the header is one line`, l.headerHeight < 64 && l.spread <= 12, JSON.stringify(l));
  const reference = join(goldenDir, `${name}.png`);
  if (updateGolden || !existsSync(reference)) {
    mkdirSync(goldenDir, { recursive: true });
    writeFileSync(reference, PNG.sync.write(shot));
    console.log(`wrote ${reference}`);
    return;
  }
  const golden = PNG.sync.read(readFileSync(reference));
  if (golden.width !== shot.width || golden.height !== shot.height) {
    check(`${name}: matches its reference`, false, "size differs");
    return;
  }
  const diff = new PNG({ width: shot.width, height: shot.height });
  const differing = pixelmatch(golden.data, shot.data, diff.data, shot.width, shot.height, { threshold: 0.1 });
  const share = differing / (shot.width * shot.height);
  if (share > MAX_DIFF) {
    const out = join(root, `${name}-diff.png`);
    writeFileSync(out, PNG.sync.write(diff));
    writeFileSync(join(tmpdir(), `mirn-${name}-actual.png`), PNG.sync.write(shot));
  }
  check(`${name}: matches its reference (${(share * 100).toFixed(2)} % of pixels differ)`, share <= MAX_DIFF);
}

async function axe(name, page) {
  await page.evaluate(axeSource);
  const result = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.id}: ${v.nodes.length}`);
  });
  check(`${name}: axe finds nothing serious`, result.length === 0, result.join(", "));
}

const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const style = getComputedStyle(e);
    return { name: (e.getAttribute("aria-label") || e.textContent || e.tagName).trim(), tag: e.tagName, ring: `${style.outlineStyle} ${style.outlineWidth}` };
  });

try {
  {
    const { page, context, errors } = await openHome({ scripted: { mirn_project_status: status(false, 0) } });
    await screenshot("home-no-project", page);
    await axe("home without a project", page);
    const walk = [];
    for (let i = 0; i < 2; i++) {
      await page.keyboard.press("Tab");
      walk.push((await focused(page)).name);
    }
    check("Tab skips the disabled screens", JSON.stringify(walk) === JSON.stringify(["Home", "More"]), JSON.stringify(walk));
    check("no page errors", errors.length === 0, errors.join("\n"));
    await context.close();
  }
  {
    const { page, context } = await openHome({ project: "rossi", scripted: { mirn_project_status: status(false, 0) } });
    await page.getByTitle("Selected project").waitFor();
    await screenshot("home-project", page);
    const walk = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      walk.push(await focused(page));
    }
    check(
      "Tab reaches the navigation in reading order",
      JSON.stringify(walk.map((w) => w.name)) === JSON.stringify(["Home", "Documents", "Find", "More"]),
      JSON.stringify(walk),
    );
    check("the focus ring is 2 px", walk.every((w) => w.ring === "solid 2px"), JSON.stringify(walk.map((w) => w.ring)));
    await page.keyboard.press("Enter");
    await page.getByText("show here until your tree has people").waitFor();
    await screenshot("home-more-open", page);
    await axe("the More menu", page);
    await page.keyboard.press("Tab");
    check("Tab goes into the open menu", (await focused(page)).name === "Approve");
    await page.keyboard.press("Escape");
    const back = await focused(page);
    const expanded = await page.getByRole("button", { name: "More" }).getAttribute("aria-expanded");
    check("Escape closes the menu and focus returns to More", back.name === "More" && expanded === "false", JSON.stringify(back));
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    const heading = await focused(page);
    check("after a switch, focus is on the screen's heading", heading.tag === "H1" && heading.name === "Find", JSON.stringify(heading));
    await context.close();
  }
  {
    const { page, context } = await openHome({ project: "bianchi", scripted: { mirn_project_status: status(true, 2) } });
    await page.getByRole("button", { name: "Tree" }).waitFor();
    await screenshot("home-people", page);
    await axe("home with people", page);
    await context.close();
  }
} catch (e) {
  check("browser run", false, String((e && e.stack) || e));
} finally {
  await browser.close();
  bridge.kill();
  rmSync(root, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
