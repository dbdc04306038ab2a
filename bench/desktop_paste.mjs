// The paste parser, bundled from its source and timed in Debian's Chromium.
//   node desktop_paste.mjs MIRN
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, "../apps/desktop");
const require = createRequire(join(ui, "package.json"));
const { build } = await import(require.resolve("vite"));
const { chromium } = require("playwright-core");
const [mirn] = process.argv.slice(2);

const out = mkdtempSync(join(tmpdir(), "mirn-paste-bench-"));
await build({
  root: ui,
  configFile: false,
  logLevel: "error",
  build: {
    outDir: out,
    emptyOutDir: true,
    lib: { entry: join(ui, "src/lib/paste.ts"), formats: ["iife"], name: "MirnPaste", fileName: () => "paste.js" },
  },
});
const bundle = readFileSync(join(out, "paste.js"), "utf8");

// Pastes of 0.5-8 KB built from result-page lines, with a fixed seed.
function generate(count, seed) {
  let s = seed >>> 0;
  const next = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const names = ["Maria Rossi", "Giuseppe Bianchi", "Anna Lella", "Vito Greco", "Rosa Esposito", "Carlo Russo"];
  const towns = ["Bari, Puglia, Italy", "Castellaneta, Taranto, Italy", "Cosenza, Calabria, Italy", "Newark, New Jersey, USA"];
  const lines = [
    () => pick(names),
    () => "Deceased",
    () => "Birth",
    () => `about ${1850 + Math.floor(next() * 80)}`,
    () => pick(towns),
    () => `Name: ${pick(names)}`,
    () => `Birth: ${1 + Math.floor(next() * 28)} May ${1850 + Math.floor(next() * 80)} in ${pick(towns)}`,
    () => `Father: ${pick(names)}`,
    () => `Mother: ${pick(names)}`,
    () => `Birth • ${1850 + Math.floor(next() * 80)} • ${pick(towns)}`,
    () => "View Record   Source   Share   Print",
    () => `${pick(names)}, son of ${pick(names)} and ${pick(names)}, born ${1850 + Math.floor(next() * 80)}`,
    () => "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt.",
  ];
  const pastes = [];
  for (let i = 0; i < count; i++) {
    const size = 512 + Math.floor(next() * 7680);
    let text = "";
    while (text.length < size) text += `${pick(lines)()}\n`;
    pastes.push(text);
  }
  return pastes;
}

const browser = await chromium.launch({
  executablePath: process.env.MIRN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
});
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><title>paste bench</title>");
  await page.addScriptTag({ content: bundle });
  const pastes = generate(1000, 20261215);
  const figures = await page.evaluate(
    ({ pastes }) => {
      const parse = window.MirnPaste.parseWebsitePaste;
      const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const time = (fn, rounds = 5) => {
        const runs = [];
        for (let r = 0; r < rounds; r++) {
          const t = performance.now();
          fn();
          runs.push(performance.now() - t);
        }
        return median(runs);
      };
      for (const p of pastes.slice(0, 50)) parse(p); // warm the JIT
      const bytes = pastes.reduce((n, p) => n + new TextEncoder().encode(p).length, 0);
      const all = time(() => pastes.forEach((p) => parse(p)));
      const big = pastes.join("").slice(0, 1024 * 1024);
      const mib = time(() => parse(big));
      const line = "Aaa, bbb ccc, ".repeat(Math.ceil(65536 / 14)).slice(0, 65536);
      const adversarial = time(() => parse(line));
      return { bytes, all, mib, adversarial, big, line };
    },
    { pastes },
  );
  const mbps = figures.bytes / 1e6 / (figures.all / 1000);
  console.log(
    `1,000 pastes (${(figures.bytes / 1e6).toFixed(2)} MB): ${figures.all.toFixed(1)} ms, ${mbps.toFixed(1)} MB/s (target >= 1)`,
  );
  console.log(`one 1 MiB paste: ${figures.mib.toFixed(1)} ms (target <= 500)`);
  console.log(`64 KiB line of "Aaa, bbb ccc, ": ${figures.adversarial.toFixed(1)} ms (target <= 50)`);
  const probe = spawnSync(mirn, ["extract", "paste", "--help"], { encoding: "utf8" });
  if (probe.status !== 0) {
    console.log("mirn extract paste: not in this engine yet, no figures beside these");
  } else {
    // One process per paste, as a caller would run it; the median of five.
    const engine = (input, rounds = 5) => {
      const runs = [];
      for (let r = 0; r < rounds; r++) {
        const t = process.hrtime.bigint();
        spawnSync(mirn, ["extract", "paste", "--json", "--stdin"], { input, maxBuffer: 64 * 1024 * 1024 });
        runs.push(Number(process.hrtime.bigint() - t) / 1e6);
      }
      return runs.sort((a, b) => a - b)[Math.floor(runs.length / 2)];
    };
    const empty = engine("");
    const hundred = pastes.slice(0, 100);
    const t = process.hrtime.bigint();
    for (const p of hundred) spawnSync(mirn, ["extract", "paste", "--json", "--stdin"], { input: p });
    const each = Number(process.hrtime.bigint() - t) / 1e6 / hundred.length;
    const mib = engine(figures.big);
    const line = engine(figures.line);
    console.log(`mirn extract paste, one process each (an empty paste: ${empty.toFixed(1)} ms):`);
    console.log(`  a generated paste: ${each.toFixed(1)} ms each, over 100`);
    console.log(`  one 1 MiB paste: ${mib.toFixed(1)} ms; the page's parser takes ${(figures.mib / mib).toFixed(2)}× that`);
    console.log(`  the 64 KiB comma line: ${line.toFixed(1)} ms; the page's parser takes ${(figures.adversarial / line).toFixed(2)}× that`);
  }
} finally {
  await browser.close();
  rmSync(out, { recursive: true, force: true });
}
