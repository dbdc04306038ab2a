// Browser tests: Debian's Chromium, driven by playwright-core, on the built
// interface served by mirn-desktop-testbridge (the real registry without a
// window) and the real engine on a temporary vault.
//   node tests/browser/run.mjs TESTBRIDGE MIRN [--helper FILE] [--gedcom DIR] [--update-golden]
import { copyFileSync, existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createHarness } from "./harness.mjs";
import { gedcomSuite } from "./gedcom.mjs";
import { deliverySuite } from "./delivery.mjs";
import { mainRoadSuite } from "./main-road.mjs";
import { researchSuite } from "./research.mjs";
import { publishStandIns, publishSuite } from "./publish.mjs";
import { noHelperSuite, renderCard, screenshotsSuite } from "./screenshots.mjs";
import { shellSuite } from "./shell.mjs";
import { updatesSuite } from "./updates.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [testbridge, engine, ...rest] = process.argv.slice(2);
const option = (name) => {
  const at = rest.indexOf(name);
  return at >= 0 ? rest[at + 1] : undefined;
};
const updateGolden = rest.includes("--update-golden") || process.env.MIRN_UI_GOLDEN === "1";
const helper = option("--helper") && existsSync(option("--helper")) ? option("--helper") : undefined;
const gedcomDir = option("--gedcom");

let totals = { passes: 0, failures: 0 };
async function withHarness(options, body) {
  const h = await createHarness({ engine, updateGolden, ...options });
  try {
    await body(h);
  } catch (e) {
    h.check("browser run", false, String((e && e.stack) || e));
  } finally {
    const { passes, failures } = h.summary();
    totals = { passes: totals.passes + passes, failures: totals.failures + failures };
    await h.close();
  }
}

await withHarness({ testbridge, helper }, async (h) => {
  await shellSuite(h);
  await mainRoadSuite(h);
  await updatesSuite(h);
  if (helper) await screenshotsSuite(h, renderCard(h));
  else h.skip("screenshot recognition", "the recognition helper is not built here");
});

// A bridge with no helper beside it, nor named: recognition is unavailable.
const checkoutHelpers = join(here, "../../shell/binaries");
if (existsSync(checkoutHelpers) && readdirSync(checkoutHelpers).some((f) => f.startsWith("mirn-vision-ocr"))) {
  console.log("skip recognition without a helper: the checkout's binaries folder holds one");
} else {
  const alone = mkdtempSync(join(tmpdir(), "mirn-bridge-alone-"));
  try {
    copyFileSync(testbridge, join(alone, "mirn-desktop-testbridge"));
    await withHarness({ testbridge: join(alone, "mirn-desktop-testbridge") }, async (h) => {
      h.engineRun("project", "new", "my-family");
      await noHelperSuite(h, renderCard(h));
    });
  } finally {
    rmSync(alone, { recursive: true, force: true });
  }
}

await withHarness({ testbridge }, async (h) => gedcomSuite(h, gedcomDir));

await withHarness({ testbridge }, async (h) => {
  await researchSuite(h);
  await deliverySuite(h, gedcomDir);
});

// Publishing, with the stand-ins named in the bridge's environment.
const standIns = await publishStandIns();
try {
  await withHarness({ testbridge, env: standIns.env }, async (h) => publishSuite(h, standIns));
} finally {
  standIns.close();
}

console.log(`${totals.passes} passed, ${totals.failures} failed`);
process.exit(totals.failures === 0 ? 0 : 1);
