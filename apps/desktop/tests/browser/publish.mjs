// Share's publishing on the real engine against the stand-ins of the family
// site's publishing tests: a fake hosting tool named by MIRN_WRANGLER, which
// records its arguments, and the fake provider API on 127.0.0.1 named by
// MIRN_CF_API_BASE, which logs every request; the credentials are made up.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { navTo, nextDialog, TREE } from "./main-road.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const FAKE_API = join(here, "../../../../packages/share/fake_cf_api.py");

const apps = (domain, emails) =>
  JSON.stringify({
    success: true,
    errors: [],
    result: [{ id: "app1", domain, policies: [{ include: emails.map((email) => ({ email: { email } })) }] }],
  });

// The stand-ins, started before the bridge that names them.
export async function publishStandIns() {
  const root = mkdtempSync(join(tmpdir(), "mirn-publish-"));
  const release = join(root, "release");
  const scenario = join(root, "scenario.json");
  // The first listing waits for the release file: the gate status of the
  // project asked first arrives only after the user changed the project.
  writeFileSync(
    scenario,
    JSON.stringify({
      GET: { status: 200, body: apps("mirn-chart.pages.dev", ["aunt@example.com"]), wait_for: release },
      PUT: { status: 200, body: JSON.stringify({ success: true, errors: [], result: { id: "app1" } }) },
    }),
  );
  const log = join(root, "api.jsonl");
  const api = spawn("/usr/bin/python3", [FAKE_API, scenario, log], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((done) => createInterface({ input: api.stdout }).once("line", done));
  const tool = join(root, "wrangler");
  const toolLog = join(root, "tool.log");
  writeFileSync(tool, `#!/bin/sh\nprintf '%s ' "$@" >> '${toolLog}'\necho >> '${toolLog}'\necho "Deployment complete"\n`);
  chmodSync(tool, 0o755);
  const lines = (file) => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter((l) => l !== "") : []);
  return {
    env: {
      MIRN_WRANGLER: tool,
      MIRN_CF_API_BASE: `http://127.0.0.1:${port}`,
      CLOUDFLARE_API_TOKEN: "test-token-not-real",
      CLOUDFLARE_ACCOUNT_ID: "acct-test",
    },
    release: () => writeFileSync(release, ""),
    requests: () => lines(log).map((l) => JSON.parse(l)),
    uploads: () => lines(toolLog),
    close() {
      api.kill();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The page's gate status replies: how many arrived, and a wait for the nth
// (false after 60 s without it).
function gateReplies(page) {
  let count = 0;
  const waiting = [];
  page.on("response", (response) => {
    if (!response.url().endsWith("/__mirn/invoke")) return;
    const body = JSON.parse(response.request().postData() ?? "{}");
    if (body.args?.req?.cmd !== "share.accessStatus") return;
    count += 1;
    for (const w of waiting.filter((w) => count >= w.n)) w.done(true);
  });
  return {
    count: () => count,
    reach: (n) =>
      count >= n
        ? Promise.resolve(true)
        : new Promise((done) => {
            waiting.push({ n, done });
            setTimeout(() => done(false), 60_000);
          }),
  };
}

export async function publishSuite(h, fake) {
  h.engineRun("project", "new", "chart");
  h.engineRun("truth", "import", "--project", "chart", h.file("chart.ged", TREE));
  h.engineRun("project", "new", "other");
  const { page, context, errors } = await h.openApp({ project: "chart" });
  const replies = gateReplies(page);
  await navTo(page, "Share");
  const share = page.locator(".share-screen");

  // chart's gate status is held; the user moves to another project first.
  await page.waitForFunction(() => window.__mirnCalls.some((c) => c.args?.req?.cmd === "share.accessStatus"));
  await share.getByLabel("Project", { exact: true }).fill("other");
  await share.getByRole("button", { name: "Use" }).click();
  await share.getByLabel("Site name").and(page.locator('[value="mirn-other"]')).waitFor();
  fake.release();
  const both = await replies.reach(2);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  h.check(
    "a gate status of the previous project changes nothing",
    both &&
      (await share.getByText("No one invited yet.").isVisible()) &&
      (await share.getByText("No Cloudflare Access login list loaded yet.").isVisible()),
    `${replies.count()} replies; ${await share.innerText()}`,
  );

  // Back on chart: its gate status fills both lists.
  await share.getByLabel("Project", { exact: true }).fill("chart");
  await share.getByRole("button", { name: "Use" }).click();
  await share.getByRole("button", { name: "Remove aunt@example.com" }).waitFor();
  await share.getByText("Current login list: aunt@example.com").waitFor();
  await share.locator(".readiness").getByText("Connected").waitFor();
  h.check("one invited address can log in", await share.getByText("1 email can log in").isVisible());

  const field = share.getByLabel("Email");
  await field.fill("Cousin@Example.com");
  await field.press("Enter");
  const asked = nextDialog(page, true);
  await share.getByRole("button", { name: /Apply changes…/ }).click();
  const question = await asked;
  h.check(
    "turning on login names the invite list",
    question.includes("\n\naunt@example.com\ncousin@example.com\n\n"),
    question,
  );
  await share.getByText("Login updated for 2 email(s) — removed addresses are revoked on apply").waitFor();
  const put = fake.requests().find((r) => r.method === "PUT");
  const applied = JSON.parse(put?.body ?? "{}");
  const allowed = JSON.stringify(applied).match(/[a-z]+@example\.com/g) ?? [];
  h.check(
    "the fake API got the applied addresses",
    allowed.includes("aunt@example.com") && allowed.includes("cousin@example.com"),
    put?.body,
  );
  h.check("a token was asked for after the question", (await h.calls(page, "mirn_issue_confirm_token")).length === 1);

  await share.getByRole("button", { name: "Check first" }).click();
  await share.getByText("Looks good — will be at https://mirn-chart.pages.dev (nothing uploaded yet)").waitFor();
  h.check("Check first uploads nothing", fake.uploads().length === 0);

  const publish = nextDialog(page, true);
  await share.getByRole("button", { name: "Publish…" }).click();
  h.check("the publish question names the site", (await publish).includes("Site: mirn-chart\n"));
  await share.getByText("Published · https://mirn-chart.pages.dev").waitFor();
  h.check("the tool uploaded the site", /^pages deploy .*--project-name mirn-chart/.test(fake.uploads().at(-1) ?? ""), fake.uploads().join("\n"));
  await share.getByRole("button", { name: "https://mirn-chart.pages.dev" }).waitFor();

  const ungated = nextDialog(page, true);
  await share.getByRole("button", { name: "Publish without login…" }).click();
  h.check("publishing without login asks its own question", (await ungated).startsWith("Publish without login?"));
  await share.getByText("Published (ungated — public until login is on) · https://mirn-chart.pages.dev").waitFor();
  h.check("the second upload went out", fake.uploads().length === 2, fake.uploads().join("\n"));
  h.check("no page errors on Share", errors.length === 0, errors.join("\n"));
  await context.close();
}
