// Find on the real engine: links from a saved note, the allowlist's refusal,
// "Open & check" into Documents, a person sent to Approve and the duplicate
// answer, the citizenship checklist, and the advanced tools that exist.
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { engineCalls, navTo, nextDialog, TREE } from "./main-road.mjs";

const ONE_PIXEL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const OUTSIDE = "https://evil.example/search?q=rosa";

// The engine's plan gains one link on a host outside the research
// allowlist; the desktop must refuse it when it is opened.
async function addOutsideLink(page) {
  await page.route("**/__mirn/invoke", async (route) => {
    const body = JSON.parse(route.request().postData() ?? "{}");
    if (body.name !== "mirn_run" || body.args?.req?.cmd !== "find.plan") return route.continue();
    const response = await route.fetch();
    const answer = await response.json();
    answer.value?.data?.subjects?.[0]?.open_urls?.push({ label: "Mirror site", url: OUTSIDE, ladder: "us_geo" });
    await route.fulfill({ response, json: answer });
  });
}

// The page has sent count requests of cmd, and the button is free again.
export async function settled(page, cmd, count, button) {
  await page.waitForFunction(
    ({ cmd, count }) => window.__mirnCalls.filter((c) => c.args?.req?.cmd === cmd).length >= count,
    { cmd, count },
  );
  await page.waitForFunction((el) => !el.disabled, await button.elementHandle());
}

// No storage key holds any of the given texts.
export async function storageHolds(page, texts) {
  return page.evaluate((texts) => {
    const found = [];
    for (const store of [localStorage, sessionStorage]) {
      for (let i = 0; i < store.length; i++) {
        const key = store.key(i);
        const value = `${key}=${store.getItem(key)}`;
        for (const text of texts) if (value.includes(text)) found.push(key);
      }
    }
    return found;
  }, texts);
}

async function links(h) {
  h.engineRun("project", "new", "finder");
  h.engineRun("truth", "import", "--project", "finder", h.file("finder.ged", TREE));
  h.engineRun("intake", "add", "--project", "finder", h.file("rosa.txt", "Subject: Rosa Esposito\nBirth: 1902\nPlace: Bitonto\n"));
  const { page, context, errors } = await h.openApp({ project: "finder", before: addOutsideLink });
  await navTo(page, "Find");
  await page.getByText("Ready — click the first Open link for Rosa (opens in your browser; links stay here).").waitFor();
  await page.getByRole("heading", { name: "Rosa Esposito · Bitonto · 1902" }).waitFor();
  h.check(
    "year links are kept out of the main list",
    (await page.getByRole("button", { name: /^Open & check: Antenati — Nati in 1902/ }).count()) === 0 &&
      (await page.getByRole("button", { name: /^Open Antenati — Nati in 1902/, includeHidden: true }).count()) === 1,
  );
  await h.screenshot("find-links", page);
  await h.axe("Find with links", page);

  const morti = page.getByRole("button", { name: "Open Antenati — browse Morti (Bitonto)" });
  await morti.click();
  await page.getByText(/^Opened in your browser — come back here/).waitFor();
  const opened = h.opened().at(-1) ?? "";
  h.check("Open hands the link to the system browser", opened.startsWith("https://antenati.cultura.gov.it/"), opened);

  await page.getByRole("button", { name: "Open Mirror site" }).click();
  const alert = page.getByRole("alert");
  await alert.waitFor();
  await alert.getByRole("button", { name: "Details" }).click();
  const refusal = await alert.locator(".error-text").innerText();
  h.check(
    "a host outside the allowlist is refused with the browse hint",
    /evil\.example/.test(refusal) &&
      refusal.startsWith(
        "Could not open Mirror site — if this keeps failing, rebuild links and try the first “browse” Antenati link",
      ) &&
      !h.opened().some((u) => u.includes("evil.example")),
    refusal,
  );
  await alert.getByRole("button", { name: "Dismiss" }).click();

  await page.getByRole("button", { name: "Open & check: FamilySearch person search" }).click();
  await page.getByRole("heading", { name: "Documents", level: 1 }).waitFor();
  await page.getByRole("heading", { name: "Check what you opened" }).waitFor();
  h.check("Open & check reaches the Documents card", await page.getByText("FamilySearch person search").first().isVisible());

  await navTo(page, "Find");
  await page.getByRole("heading", { name: "Rosa Esposito · Bitonto · 1902" }).waitFor();
  // Documents plans its own next step; Find, with a fresh cache, does not
  // rebuild, so its last message stays.
  h.check(
    "a fresh cache is kept on the next visit",
    await page.getByText("Opened FamilySearch person search. On Documents, paste or Read screenshot from that page.").isVisible(),
  );
  await page.getByRole("button", { name: "Add Rosa to tree (Approve once)" }).click();
  await page.getByRole("heading", { name: "Approve", level: 1 }).waitFor();
  await page.locator(".proposal-card", { hasText: "Rosa Esposito" }).waitFor();
  h.check("Add to tree hands over to Approve with the person", true);
  h.check("no page errors on Find", errors.length === 0, errors.join("\n"));
  await context.close();

  // Another window knows nothing of the queue: the engine's answer says so.
  const fresh = await h.openApp({ project: "finder" });
  await navTo(fresh.page, "Find");
  await fresh.page.getByRole("button", { name: "Add Rosa to tree (Approve once)" }).click();
  await fresh.page.getByRole("heading", { name: "Already waiting in Approve" }).waitFor();
  h.check("the duplicate answer shows without an error", (await fresh.page.getByRole("alert").count()) === 0);
  await fresh.context.close();
}

async function checklist(h) {
  const { page, context } = await h.openApp({ project: "finder" });
  await navTo(page, "Find");
  await page.getByRole("heading", { name: "Rosa Esposito · Bitonto · 1902" }).waitFor();
  await page.locator("summary", { hasText: "Advanced — citizenship checklist" }).click();
  const build = page.getByRole("button", { name: "Build citizenship checklist" });
  const done = page.getByText(/^Citizenship checklist · [A-Z_]+ .*saved to playbook\/CITIZENSHIP\.md/);
  await page.getByRole("combobox", { name: "Issuing country" }).selectOption("CH");
  await build.click();
  await done.waitFor();
  await page.getByRole("combobox", { name: "Issuing country" }).selectOption("FR");
  await build.click();
  await settled(page, "citizenship.checklist", 2, build);
  const sent = (await engineCalls(h, page, "citizenship.checklist")).map((c) => c.args.req.args);
  h.check(
    "CH then FR send their own flags",
    sent.length === 2 &&
      sent[0].flagChConv16 === true &&
      sent[0].flagChNatDecree === true &&
      sent[1].flagFrCnf === true &&
      sent[1].flagFrEu1191 === true &&
      sent[1].flagChConv16 === undefined &&
      sent[1].authCountry === "FR",
    JSON.stringify(sent),
  );
  await done.waitFor();
  await page.locator(".doc-summary").waitFor();
  await h.screenshot("find-checklist", page, [".json-block"], ".checklist-result");
  await h.axe("Find with the checklist", page);

  await page.getByRole("button", { name: "Load saved statuses" }).click();
  await page.getByText(/^Loaded citizenship checklist · \d+ document\(s\)$/).waitFor();
  const first = page.getByRole("combobox", { name: /^Status for / }).first();
  const docId = ((await first.getAttribute("aria-label")) ?? "").replace("Status for ", "");
  await first.selectOption("received");
  await page.getByText(`Updated ${docId} → Received`).waitFor();
  const planFile = join(h.vault, "finder", "playbook", "citizenship-plan.json");
  const saved = existsSync(planFile) ? JSON.parse(readFileSync(planFile, "utf8")) : {};
  const doc = (saved.documents ?? []).find((d) => d.doc_id === docId);
  h.check("the status is saved in the plan", doc?.status === "received", JSON.stringify(doc));
  await context.close();
}

async function tools(h) {
  const { page, context } = await h.openApp({ project: "finder" });
  await navTo(page, "Find");
  await page.getByRole("heading", { name: "Rosa Esposito · Bitonto · 1902" }).waitFor();
  await page.locator("summary", { hasText: "Advanced — citizenship checklist" }).click();
  await page.locator("summary", { hasText: "Practice & advanced tools" }).click();
  // The saved checklist comes in a reply of its own, which a loaded machine
  // may give after the plan's.
  await page.locator(".checklist-result").waitFor();
  await h.screenshot("find-advanced", page, [], ".advanced");
  await h.axe("Find with the advanced tools", page);

  await page.getByRole("button", { name: "Suggest names & places" }).click();
  await page.getByText(/^Italian hints \(mock\): .* — suggestions only, not added to your tree$/).waitFor();
  h.check("the mock hints tag the sample act", /^\[/.test(await page.getByLabel("Last reply").innerText()));

  // The practice handwriting draft: its find waits in Approve.
  const image = h.file("act.png", Buffer.from(ONE_PIXEL_PNG, "base64"));
  h.pick([image]);
  await page.getByRole("button", { name: "Choose image…" }).click();
  await page.getByPlaceholder("Pick a JPG/PNG from your files").and(page.locator(`[value="${image}"]`)).waitFor();
  await page.getByRole("combobox", { name: "Who is this record about?" }).selectOption("@I1@");
  await page.getByRole("button", { name: "Run practice draft" }).click();
  const after = page.getByText(/^Practice handwriting draft ready .*suggestion\(s\) ready on Approve/);
  const drafted = await after.waitFor({ timeout: 60_000 }).then(() => true, () => false);
  h.check("the practice draft ends with a suggestion on Approve", drafted, await page.locator(".find-screen").innerText());
  if (drafted) {
    await page.getByRole("button", { name: "Review finds on Approve →" }).click();
    await page.getByText(/suggestion\(s\) waiting/).waitFor();
  }

  await navTo(page, "Find");
  const sha = page.getByRole("textbox", { name: "Source sha256" });
  await sha.fill("a".repeat(63));
  h.check("Match only waits for 64 characters", !(await page.getByRole("button", { name: "Match only" }).isEnabled()));
  h.pick(null);
  await page.getByRole("button", { name: "Run on photos…" }).click();
  await page.getByText("No images selected").waitFor();
  h.check("a cancelled photo pick runs nothing", (await engineCalls(h, page, "pipeline.run")).length === 0);

  // The pipeline on a chosen photo, then its status.
  h.pick([image]);
  await page.getByRole("button", { name: "Run on photos…" }).click();
  const piped = page.getByText(/^Doc pipeline \w+ \(pipe_[0-9a-f]+\) · match on — candidates stay provisional; Approve still required$/);
  const pipelineRan = await piped.waitFor({ timeout: 120_000 }).then(() => true, () => false);
  h.check("the pipeline runs on the chosen photo with match", pipelineRan, await page.locator(".find-screen").innerText());
  const sent = (await engineCalls(h, page, "pipeline.run")).at(-1)?.args.req.args;
  h.check("the photo and the match option are sent", JSON.stringify(sent) === JSON.stringify({ images: [image], withMatch: true }), JSON.stringify(sent));
  await page.getByRole("button", { name: "Status", exact: true }).click();
  await page.getByText("Pipeline status", { exact: true }).waitFor();
  // Match the processed photo again by its sha256, typed in capitals.
  const photoSha = createHash("sha256").update(readFileSync(image)).digest("hex");
  await sha.fill(photoSha.toUpperCase());
  await page.getByRole("button", { name: "Match only" }).click();
  const matched = await page
    .getByText("Match candidates (PROVISIONAL — review band only)")
    .waitFor({ timeout: 60_000 })
    .then(() => true, () => false);
  const matchSent = (await engineCalls(h, page, "pipeline.match")).at(-1)?.args.req.args;
  h.check("Match only sends the sha256 lower-cased", matched && matchSent?.sha === photoSha, `${JSON.stringify(matchSent)} ${await page.locator(".find-screen").innerText()}`);

  // The practice tasks, a FamilySearch task from them, the practice run:
  // each run's finds are proposed and wait on Approve.
  const source = page.getByRole("combobox", { name: "Source" });
  await page.getByRole("button", { name: "Make checklist" }).click();
  const tasks = join(h.vault, "finder", "playbook", "tasks");
  const ready = page.getByText(/^Checklist ready · \d+ next step\(s\)/);
  await ready.waitFor();
  h.check("Make checklist names the tasks folder", (await ready.innerText()).endsWith(` saved under ${tasks}`), await ready.innerText());
  await source.selectOption("fs");
  const taskFile = await page.getByRole("textbox", { name: "FamilySearch task file" }).inputValue();
  h.check("Make checklist fills the FamilySearch task file", taskFile.startsWith(`${tasks}/`) && existsSync(taskFile), taskFile);
  await page.getByRole("button", { name: "Practice this source (not real)" }).click();
  const practised = page.getByText(/^Practice search · FamilySearch · made-up sample record, not a real archive result · find ep_fs_\w+ · /);
  await practised.waitFor({ timeout: 120_000 });
  h.check("the practice search ends with suggestions on Approve", /suggestion\(s\) ready on Approve/.test(await practised.innerText()), await practised.innerText());
  await page.getByRole("button", { name: "Run practice records (not real)" }).click();
  const ran = page.getByText(/^Practice run finished · \d+ made-up find\(s\) saved\./);
  await ran.waitFor({ timeout: 120_000 });
  h.check("the practice run ends with suggestions on Approve", /suggestion\(s\) ready on Approve/.test(await ran.innerText()), await ran.innerText());
  await page.getByRole("button", { name: "Review finds on Approve →" }).click();
  await page.getByText(/^\d+ suggestion\(s\) waiting$/).waitFor();
  await navTo(page, "Find");

  // Only a real Ancestry search stays off; cancelling another asks no token.
  await source.selectOption("ancestry");
  h.check("a real Ancestry search is off", !(await page.getByRole("button", { name: "Search Ancestry for real…" }).isEnabled()));
  await source.selectOption("antenati");
  const asked = nextDialog(page, false);
  await page.getByRole("button", { name: "Search Italian archives (Antenati) for real…" }).click();
  await asked;
  h.check("a cancelled real search asks for no token", (await h.calls(page, "mirn_issue_confirm_token")).length === 0);
  await context.close();
}

export async function researchSuite(h) {
  await links(h);
  await checklist(h);
  await tools(h);
}
