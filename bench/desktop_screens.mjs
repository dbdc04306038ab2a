// The research and delivery screens in Debian's Chromium, on the test bridge
// and the real engine: Find's links from a scripted plan of 200 subjects × 40
// links, Tree's build and opening of a 10,000-person tree beside the engine's
// own build and a first request of the preview, and the page's heap after
// many screen switches and rebuilds. Prints figures; asserts nothing.
//   node desktop_screens.mjs TESTBRIDGE MIRN GEDCOM_GEN
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { createHarness } from "../apps/desktop/tests/browser/harness.mjs";
import { navTo } from "../apps/desktop/tests/browser/main-road.mjs";

const [testbridge, mirn, gedcomGen] = process.argv.slice(2);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

// A plan of `subjects` people with `links` links each; the call number is in
// every name, so that each rebuild paints something new.
function bigPlan(call, subjects = 200, links = 40) {
  const ladders = ["stato_civile", "stato_civile_year", "stato_civile_climb", "civil_index", "catalog", "us_vitals"];
  return {
    schema_version: 1,
    project_id: "bench",
    subjects: Array.from({ length: subjects }, (_, s) => ({
      person: { name: `Person${s} Rossi #${call}`, surname: "Rossi", place: `Town ${s}`, birth_year: 1850 + (s % 60) },
      open_urls: Array.from({ length: links }, (_, l) => ({
        label: `Link ${l} for ${s}`,
        url: `https://antenati.cultura.gov.it/search-registry/?s=${s}&l=${l}`,
        ladder: ladders[l % ladders.length],
      })),
      next_action: {
        title: `Next for ${s}`,
        why: "Because.",
        actions: ["One", "Two"],
        open_link_labels: [`Link 3 for ${s}`, `Link 9 for ${s}`],
      },
    })),
    paths: { playbook_dir: "/bench/playbook" },
  };
}

async function scriptedPlans(page) {
  let calls = 0;
  await page.route("**/__mirn/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.name !== "mirn_run" || body.args?.req?.cmd !== "find.plan") return route.continue();
    calls += 1;
    const data = bigPlan(calls);
    await route.fulfill({
      json: { ok: true, value: { ok: true, data, meta: { argv: ["find", "plan"], exitCode: 0, durationMs: 0 } } },
    });
  });
}

const h = await createHarness({ testbridge, engine: mirn, updateGolden: false });
try {
  h.engineRun("project", "new", "bench");
  const tree = join(h.files, "tree.ged");
  spawnSync(gedcomGen, [tree, "10000"]);
  h.engineRun("truth", "import", "--project", "bench", tree);
  const { page, context } = await h.openApp({ project: "bench", before: scriptedPlans });
  await navTo(page, "Find");
  await page.getByText(/^Ready · 200 people/).waitFor({ timeout: 60_000 });

  // Click to painted links: the heading of the new plan's chosen subject.
  const rebuild = [];
  for (let call = 2; call <= 11; call++) {
    rebuild.push(
      await page.evaluate(async (call) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const until = async (probe) => {
          while (!probe()) await frame();
        };
        performance.mark("rebuild-start");
        [...document.querySelectorAll("button")].find((b) => b.textContent === "Rebuild search links").click();
        await until(() => document.querySelector(".subject-view h3")?.textContent.includes(`#${call}`));
        await frame();
        performance.mark("rebuild-painted");
        return performance.measure("rebuild", "rebuild-start", "rebuild-painted").duration;
      }, call),
    );
    await page.waitForFunction(() => ![...document.querySelectorAll("button")].find((b) => b.textContent === "Rebuild search links").disabled);
  }
  const switching = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const chooser = [...document.querySelectorAll("select")].find((s) => s.options.length === 200);
    const times = [];
    for (let i = 0; i < 40; i++) {
      const index = (i * 37) % 200;
      performance.mark("switch-start");
      chooser.value = String(index);
      chooser.dispatchEvent(new Event("change", { bubbles: true }));
      while (!document.querySelector(".subject-view h3")?.textContent.startsWith(`Person${index} `)) await frame();
      await frame();
      performance.mark("switch-painted");
      times.push(performance.measure("switch", "switch-start", "switch-painted").duration);
    }
    return times;
  });
  // The scripted reply alone, through the same route: what the bridge costs.
  const reply = await page.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 10; i++) {
      const began = performance.now();
      await window.__MIRN_IPC__.invoke("mirn_run", { req: { cmd: "find.plan", projectId: "bench", args: {} } });
      times.push(performance.now() - began);
    }
    return times.sort((a, b) => a - b)[5];
  });
  console.log(`Find, 200 subjects × 40 links: click to painted links, median of ${rebuild.length}: ${ms(median(rebuild))} (target <= 100 ms)`);
  console.log(`  of which the scripted reply through the bridge: ${ms(reply)}; the screen: ${ms(median(rebuild) - reply)}`);
  console.log(`Find: switching the subject, median of ${switching.length}: ${ms(median(switching))} (target <= 30 ms)`);

  // Tree: the click to the recorded opening, beside the engine's build and a
  // first request of the preview.
  await navTo(page, "Tree");
  const ui = [];
  for (let i = 0; i < 5; i++) {
    const before = h.opened().length;
    ui.push(
      await page.evaluate(async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        const screen = document.querySelector(".tree-screen");
        const build = [...screen.querySelectorAll("button")].find((b) => b.textContent === "Build & open tree");
        performance.mark("tree-start");
        build.click();
        while (!screen.innerText.includes("Tree opened in your browser · ")) await frame();
        performance.mark("tree-opened");
        return performance.measure("tree", "tree-start", "tree-opened").duration;
      }),
    );
    if (h.opened().length === before) console.log("the opening was not recorded");
    await page.locator(".tree-screen").getByRole("button", { name: "Stop preview" }).click();
    await page.locator(".tree-screen").getByText("Local preview stopped").waitFor();
  }
  // The same steps without the screen: the engine's build, then the preview
  // started and its index asked for once.
  const direct = [];
  for (let i = 0; i < 5; i++) {
    const began = performance.now();
    h.engineRun("share", "build", "--project", "bench", "--mode", "family");
    const address = await page.evaluate(
      (path) => window.__MIRN_IPC__.invoke("mirn_preview_local_dist", { path }),
      join(h.vault, "bench", "share", "dist"),
    );
    await (await fetch(address)).text();
    direct.push(performance.now() - began);
    await page.evaluate(() => window.__MIRN_IPC__.invoke("mirn_preview_stop", { path: null }));
  }
  const [u, d] = [median(ui), median(direct)];
  console.log(`Tree, 10,000 people: click to the recorded opening, median of 5: ${ms(u)}`);
  console.log(`  share build, preview start and a first GET, median of 5: ${ms(d)}; ratio ${(u / d).toFixed(2)} (target <= 1.3)`);

  // The heap after every screen once, then after 200 switches, 20 link
  // rebuilds and 20 checklist builds.
  const cdp = await context.newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  const screens = ["Home", "Documents", "Find", "Approve", "Tree", "Share", "Secrets"];
  for (const name of screens) await navTo(page, name);
  const first = await heap();
  for (let i = 0; i < 200; i++) await navTo(page, screens[i % screens.length]);
  await navTo(page, "Find");
  for (let i = 0; i < 20; i++) {
    await page.getByRole("button", { name: "Rebuild search links" }).click();
    await page.waitForFunction(() => ![...document.querySelectorAll("button")].find((b) => b.textContent === "Rebuild search links").disabled);
  }
  const advanced = page.locator("summary", { hasText: "Advanced — citizenship checklist" });
  await advanced.click();
  const build = page.getByRole("button", { name: "Build citizenship checklist" });
  for (let i = 0; i < 20; i++) {
    await build.click();
    await page.waitForFunction((el) => !el.disabled, await build.elementHandle());
  }
  const last = await heap();
  console.log(
    `heap after every screen once: ${(first / 2 ** 20).toFixed(1)} MiB; after 200 switches, 20 rebuilds and 20 checklists: ${(last / 2 ** 20).toFixed(1)} MiB; ratio ${(last / first).toFixed(2)} (target <= 1.2)`,
  );
  await context.close();
} finally {
  await h.close();
}
