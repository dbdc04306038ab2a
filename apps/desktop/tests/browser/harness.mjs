// What every browser suite stands on: a temporary vault and HOME, the real
// registry behind mirn-desktop-testbridge (its file dialog answered from a
// file, its opener a recorder first on PATH), Debian's Chromium with DejaVu
// fonts only, checks, screenshots against committed references, and axe.
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";
import pixelmatch from "pixelmatch";

const here = dirname(fileURLToPath(import.meta.url));
const goldenDir = join(here, "golden");
const MAX_DIFF = 0.005;

export const LINUX_UA =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
export const MAC_UA =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";
export const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)";

function fontsConfig(root) {
  const file = join(root, "fonts.conf");
  writeFileSync(
    file,
    `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>` +
      `<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>${join(root, "fontcache")}</cachedir>` +
      ["serif:DejaVu Serif", "sans-serif:DejaVu Sans", "monospace:DejaVu Sans Mono", "system-ui:DejaVu Sans"]
        .map((pair) => pair.split(":"))
        .map(([generic, font]) => `<alias><family>${generic}</family><prefer><family>${font}</family></prefer></alias>`)
        .join("") +
      `</fontconfig>`,
  );
  return file;
}

export async function createHarness({ testbridge, engine, helper, updateGolden, env: extraEnv = {} }) {
  const root = mkdtempSync(join(tmpdir(), "mirn-browser-"));
  const vault = join(root, "vault");
  const bin = join(root, "bin");
  const files = join(root, "files");
  mkdirSync(bin, { recursive: true });
  mkdirSync(files, { recursive: true });
  const pickAnswer = join(root, "pick-answer.json");
  const pickLog = join(root, "pick-log.jsonl");
  const openedLog = join(root, "opened.log");
  writeFileSync(pickAnswer, "null");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);

  let passes = 0;
  let failures = 0;
  const check = (name, ok, detail = "") => {
    if (ok) passes++;
    else failures++;
    console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok || !detail ? "" : `: ${detail}`}`);
    return ok;
  };
  const skip = (name, why) => console.log(`skip ${name}: ${why}`);

  const env = {
    ...process.env,
    MIRN_VAULT_ROOT: vault,
    MIRN_BIN: engine,
    HOME: root,
    PATH: `${bin}:${process.env.PATH}`,
    XDG_RUNTIME_DIR: root,
    ...extraEnv,
  };
  if (helper) env.MIRN_VISION_OCR_BIN = helper;
  else delete env.MIRN_VISION_OCR_BIN;
  const bridge = spawn(testbridge, ["900", "--pick-answer", pickAnswer, "--pick-log", pickLog], {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const hello = JSON.parse(await new Promise((done) => createInterface({ input: bridge.stdout }).once("line", done)));

  const fontsConf = fontsConfig(root);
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

  const engineRun = (...args) => spawnSync(engine, ["--vault-root", vault, ...args], { encoding: "utf8" });

  // A page on the built interface, its bridge calling the test bridge.
  // `scripted` answers commands the registry does not have (the Mac
  // updater); `project` is stored before the first load.
  // `before` may route requests or install a clock before the first load.
  async function openApp({ project = "", scripted = {}, ua = LINUX_UA, storage = {}, before } = {}) {
    const context = await browser.newContext({
      viewport: { width: 1024, height: 720 },
      deviceScaleFactor: 1,
      userAgent: ua,
      permissions: ["clipboard-read", "clipboard-write"],
    });
    // A loaded machine can take many seconds to answer: waits are bounded, never raced.
    context.setDefaultTimeout(120_000);
    await context.addInitScript(
      ({ token, project, scripted, storage }) => {
        if (!sessionStorage.getItem("mirn.test.seeded")) {
          if (project) localStorage.setItem("mirn.selectedProjectId", project);
          for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
          sessionStorage.setItem("mirn.test.seeded", "1");
        }
        const listeners = new Map();
        window.__mirnCalls = [];
        const invoke = async (name, args = {}) => {
          window.__mirnCalls.push({ name, args: JSON.parse(JSON.stringify(args)) });
          if (name in scripted) return scripted[name];
          const response = await fetch("/__mirn/invoke", {
            method: "POST",
            headers: { "X-Mirn-Token": token, "Content-Type": "application/json" },
            body: JSON.stringify({ name, args }),
          });
          const answer = await response.json();
          if (answer.ok) return answer.value;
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
      { token: hello.token, project, scripted, storage },
    );
    const page = await context.newPage();
    if (before) await before(page, context);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(hello.url);
    await page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
    return { page, context, errors };
  }

  async function layout(page) {
    return page.evaluate(() => {
      const header = document.querySelector("header");
      const tops = [...header.querySelectorAll(".nav-button, .brand-name, .project-chip")].map((e) =>
        Math.round(e.getBoundingClientRect().top),
      );
      return {
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
        headerHeight: header.getBoundingClientRect().height,
        spread: Math.max(...tops) - Math.min(...tops),
      };
    });
  }

  // A 1024×720 screenshot checked for size, sideways scroll and the one-line
  // header, then against its reference; `mask` hides what changes per run,
  // `scrollTo` brings a part of the page to the top first.
  async function screenshot(name, page, mask = [], scrollTo = null) {
    await page.evaluate(async (selector) => {
      await document.fonts.ready;
      const target = selector ? document.querySelector(selector) : null;
      if (target) target.scrollIntoView({ block: "start", behavior: "instant" });
      else window.scrollTo({ top: 0, behavior: "instant" });
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    }, scrollTo);
    const shot = PNG.sync.read(await page.screenshot({ mask: mask.map((m) => page.locator(m)), animations: "disabled" }));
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
      writeFileSync(join(tmpdir(), `mirn-${name}-diff.png`), PNG.sync.write(diff));
      writeFileSync(join(tmpdir(), `mirn-${name}-actual.png`), PNG.sync.write(shot));
    }
    check(`${name}: matches its reference (${(share * 100).toFixed(2)} % of pixels differ)`, share <= MAX_DIFF);
  }

  async function axe(name, page) {
    await page.evaluate(axeSource);
    const result = await page.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ["violations"] });
      return r.violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    });
    check(`${name}: axe finds nothing serious`, result.length === 0, result.join("; "));
  }

  const readLines = (file) =>
    existsSync(file)
      ? readFileSync(file, "utf8")
          .split("\n")
          .filter((l) => l !== "")
      : [];

  return {
    root,
    vault,
    files,
    check,
    skip,
    engineRun,
    openApp,
    screenshot,
    axe,
    // The answer of the next file dialogs: paths, or null for a cancel.
    pick: (answer) => writeFileSync(pickAnswer, JSON.stringify(answer)),
    pickLog: () => readLines(pickLog).map((l) => JSON.parse(l)),
    opened: () => readLines(openedLog),
    file: (name, text) => {
      const path = join(files, name);
      writeFileSync(path, text);
      return path;
    },
    calls: (page, name) => page.evaluate((n) => window.__mirnCalls.filter((c) => c.name === n), name),
    summary: () => ({ passes, failures }),
    async close() {
      await browser.close();
      bridge.kill();
      rmSync(root, { recursive: true, force: true });
    },
  };
}
