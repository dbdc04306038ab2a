// Tree, Share and Secrets on the real engine: the private chart built and
// served by the desktop's preview, Share's preview and setup rows, and the
// identity secrets from a first add to a reveal that is gone a minute later.
import { existsSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { navTo, nextDialog, TREE } from "./main-road.mjs";
import { storageHolds } from "./research.mjs";

const ADDRESS = /http:\/\/127\.0\.0\.1:\d+\/\S*/;

async function status(url) {
  try {
    const response = await fetch(url);
    const body = await response.text();
    return { code: response.status, body };
  } catch {
    return { code: 0, body: "" };
  }
}

// The opened address is the site's tree page; it reports that it drew the chart.
async function draws(context, address) {
  const page = await context.newPage();
  try {
    await page.goto(address);
    return await page
      .locator('#tree[data-state="drawn"]')
      .waitFor({ state: "attached", timeout: 120_000 })
      .then(() => true, () => false);
  } finally {
    await page.close();
  }
}

async function tree(h) {
  h.engineRun("project", "new", "chart");
  h.engineRun("truth", "import", "--project", "chart", h.file("chart.ged", TREE));
  h.engineRun("project", "new", "bare");
  rmSync(join(h.vault, "bare", "gedcom", "truth.ged"), { force: true });
  const { page, context, errors } = await h.openApp({ project: "chart" });
  await navTo(page, "Tree");
  await page.getByRole("button", { name: "Build & open tree" }).click();
  const notice = page.getByText(/^Tree opened in your browser · /);
  await notice.waitFor({ timeout: 60_000 });
  const address = ADDRESS.exec(await notice.innerText())?.[0] ?? "";
  h.check("the browser opened the preview", h.opened().at(-1) === address, `${h.opened().at(-1)} vs ${address}`);
  const served = await status(address);
  h.check("the preview serves its index", served.code === 200 && /<html/i.test(served.body), String(served.code));
  h.check("the chart draws", await draws(context, address));
  await h.axe("Tree", page);

  await page.getByRole("button", { name: "Stop preview" }).click();
  await page.getByText("Local preview stopped").waitFor();
  h.check("a stopped preview no longer answers", (await status(address)).code === 0);
  h.check("the Opened line goes", (await page.getByText(/^Opened:/).count()) === 0);
  await page.getByRole("button", { name: "Open again" }).click();
  const again = page.getByText(/^Tree reopened · /);
  await again.waitFor();
  const reopened = ADDRESS.exec(await again.innerText())?.[0] ?? "";
  h.check("Open again serves the same folder", (await status(reopened)).code === 200, reopened);
  await page.getByRole("button", { name: "Stop preview" }).click();
  await page.getByText("Local preview stopped").waitFor();

  // No truth.ged: nobody to draw, so Tree offers no build.
  await page.getByRole("combobox", { name: "Project" }).selectOption("bare");
  await page.getByRole("heading", { name: "Your tree is empty so far" }).waitFor();
  h.check("an empty project offers no build", !(await page.getByRole("button", { name: "Build & open tree" }).isEnabled()));
  h.check("the last build still reopens", await page.getByRole("button", { name: "Open again" }).isEnabled());
  h.check("no page errors on Tree", errors.length === 0, errors.join("\n"));
  await context.close();
}

async function share(h) {
  const { page, context, errors } = await h.openApp({ project: "chart" });
  await navTo(page, "Share");
  h.check("the site name is the project", (await page.getByLabel("Site name").inputValue()) === "mirn-chart");
  await page.getByRole("button", { name: "Build & open tree" }).click();
  const notice = page.getByText(/^Private tree opened · /);
  await notice.waitFor({ timeout: 60_000 });
  const address = ADDRESS.exec(await notice.innerText())?.[0] ?? "";
  h.check("Share's preview serves the site", (await status(address)).code === 200, address);
  await page.getByRole("button", { name: "Stop preview" }).click();
  await page.getByText("Local preview stopped").waitFor();
  h.check("Stop preview stays enabled after stopping", await page.getByRole("button", { name: "Stop preview" }).isEnabled());

  // No truth.ged: the engine's words and the hint to import one.
  await page.getByLabel("Project", { exact: true }).fill("bare");
  await page.getByRole("button", { name: "Use" }).click();
  await page.getByLabel("Site name").and(page.locator('[value="mirn-bare"]')).waitFor();
  await page.getByRole("button", { name: "Build & open tree" }).click();
  const alert = page.getByRole("alert");
  await alert.waitFor();
  await alert.getByRole("button", { name: "Details" }).click();
  const text = await alert.innerText();
  h.check(
    "a project without a tree says to import one, the engine's words behind Details",
    text.startsWith("Could not build the family site — import your tree (GEDCOM) on Home first") && /truth\.ged/.test(text),
    text,
  );
  await alert.getByRole("button", { name: "Dismiss" }).click();

  const field = page.getByLabel("Email");
  await field.fill("  Cousin@Example.COM ");
  await field.press("Enter");
  await field.fill("cousin@example.com");
  await field.press("Enter");
  await page.getByRole("alert").getByText("That email is already on the list").waitFor();
  await field.fill("nobody");
  await field.press("Enter");
  await page.getByRole("alert").getByText("Enter a valid email to invite").waitFor();
  h.check("the address is kept trimmed and lower-cased", await page.getByRole("button", { name: "Remove cousin@example.com" }).isVisible());
  await page.getByRole("alert").getByRole("button", { name: "Dismiss" }).click();
  await field.fill("");
  await h.screenshot("share-setup", page, [], ".setup-status");
  await h.axe("Share", page);
  h.check("no page errors on Share", errors.length === 0, errors.join("\n"));
  await context.close();
}

async function secrets(h) {
  h.engineRun("project", "new", "vaulted");
  h.engineRun("truth", "import", "--project", "vaulted", h.file("vaulted.ged", TREE));
  const value = "012345678";
  const passphrase = "violet harbour lantern";
  const replies = [];
  const { page, context, errors } = await h.openApp({
    project: "vaulted",
    before: (p) =>
      p.on("response", async (response) => {
        if (!response.url().endsWith("/__mirn/invoke")) return;
        const body = JSON.parse(response.request().postData() ?? "{}");
        const cmd = body.args?.req?.cmd;
        if (cmd === "vault.secret.add" || cmd === "vault.secret.reveal") replies.push({ cmd, answer: await response.json() });
      }),
  });
  await navTo(page, "Secrets");
  const line = page.locator(".status-line");
  await page.getByText(/— 0 entries \(last4 only\)$/).waitFor();

  await page.getByPlaceholder("Person ID (e.g. @I1@)").fill("@I1@");
  await page.getByPlaceholder("Secret value").fill(value);
  await page.getByRole("button", { name: "Add…" }).click();
  const dialog = page.getByRole("dialog", { name: "Passphrase to encrypt secret" });
  await h.axe("Secrets with the passphrase dialog", page);
  await dialog.getByLabel("Passphrase", { exact: true }).fill(passphrase);
  await dialog.getByLabel("Repeat passphrase").fill(`${passphrase}x`);
  await dialog.getByRole("button", { name: "Add secret" }).click();
  await dialog.getByText("Passphrases do not match — nothing was sent.").waitFor();
  h.check("a mismatched first passphrase sends nothing", replies.length === 0);
  await dialog.getByLabel("Passphrase", { exact: true }).fill(passphrase);
  await dialog.getByLabel("Repeat passphrase").fill(passphrase);
  await dialog.getByRole("button", { name: "Add secret" }).click();
  await page.getByText(/— 1 entry \(last4 only\)$/).waitFor();
  h.check("the registry shows the last four", await page.getByRole("cell", { name: "5678" }).isVisible());

  // Reveal: a system question, the passphrase, a fresh token.
  const question = nextDialog(page, true);
  await page.getByRole("button", { name: "Reveal…" }).click();
  h.check("the reveal asks first", /^Reveal secret .+… \(ssn, last4 5678\)\?/.test(await question));
  await page.getByRole("dialog", { name: "Passphrase to reveal secret" }).getByLabel("Passphrase").fill("wrong passphrase");
  await page.getByRole("button", { name: "Reveal", exact: true }).click();
  await line.getByText(/^Could not reveal the secret — /).waitFor();
  h.check("a wrong passphrase reveals nothing", (await page.getByText("Revealed (session only · clears in 60s)").count()) === 0);

  await page.clock.install();
  const again = nextDialog(page, true);
  await page.getByRole("button", { name: "Reveal…" }).click();
  await again;
  await page.getByRole("dialog", { name: "Passphrase to reveal secret" }).getByLabel("Passphrase").fill(passphrase);
  await page.getByRole("button", { name: "Reveal", exact: true }).click();
  await page.getByText("Revealed (session only · clears in 60s)").waitFor();
  h.check("the value is masked until shown", (await page.locator(".revealed-value").innerText()) === "••••5678");
  const revealed = replies.find((r) => r.cmd === "vault.secret.reveal" && r.answer.value?.ok)?.answer.value;
  // The passphrase goes on the engine's standard input: never in the vector.
  const argv = revealed?.meta?.argv;
  h.check(
    "the reveal's argument vector holds neither the passphrase nor the value",
    Array.isArray(argv) && argv.includes("reveal") && !argv.some((a) => a.includes(passphrase) || a.includes(value)),
    JSON.stringify(revealed?.meta),
  );
  await h.screenshot("secrets-revealed", page, [".reveal-panel code", ".manifest-table td:nth-child(4) code", ".status-line"]);
  await h.axe("Secrets with a revealed value", page);
  await page.getByRole("button", { name: "Show once" }).click();
  h.check("digits keep their leading zero", (await page.locator(".revealed-value").innerText()) === value);
  await page.getByRole("button", { name: "Copy (explicit)" }).click();
  await line.getByText("Copied once to clipboard (explicit user action).").waitFor();
  h.check("the copy holds the value", (await page.evaluate(() => navigator.clipboard.readText())) === value);

  await page.clock.fastForward(60_000);
  await page.getByText("Revealed (session only · clears in 60s)").waitFor({ state: "detached" });
  h.check("the value is gone a minute later", (await page.getByText(value).count()) === 0);
  h.check("no storage key holds the passphrase or the value", (await storageHolds(page, [passphrase, value])).length === 0);
  await page.reload();
  await page.getByRole("heading", { name: "Home", level: 1 }).waitFor();
  h.check("nothing comes back after a refresh", (await storageHolds(page, [passphrase, value, "5678"])).length === 0);
  h.check("no page errors on Secrets", errors.length === 0, errors.join("\n"));
  await context.close();
}

// The external suite's trees, built and opened from Tree and previewed from
// Share in both audiences.
async function externalTrees(h, dir) {
  const names = ["willis.ged", "Harry_Potter.ged", "allged.ged"];
  if (!dir || !names.every((n) => existsSync(join(dir, n)))) {
    h.skip("the external trees on Tree and Share", `not all of ${names.join(", ")} in ${dir}`);
    return;
  }
  const present = readdirSync(dir);
  for (const name of names.filter((n) => present.includes(n))) {
    const project = `ext-${name.replace(/\.ged$/i, "").toLowerCase().replace(/[^a-z0-9]+/g, "-")}`;
    h.engineRun("project", "new", project);
    const imported = h.engineRun("truth", "import", "--project", project, join(dir, name));
    if (!h.check(`${name} imports`, imported.status === 0, imported.stderr)) continue;
    const { page, context } = await h.openApp({ project });
    await navTo(page, "Tree");
    const treeScreen = page.locator(".tree-screen");
    for (const audience of ["family", "public"]) {
      await page.getByRole("combobox", { name: "Audience" }).selectOption(audience);
      await page.getByRole("button", { name: "Build & open tree" }).click();
      const notice = treeScreen.getByText(/^Tree opened in your browser · /);
      const shown = await notice.waitFor({ timeout: 120_000 }).then(() => true, () => false);
      const address = shown ? (ADDRESS.exec(await notice.innerText())?.[0] ?? "") : "";
      h.check(`${name} (${audience}) opens from Tree and draws`, shown && (await draws(context, address)), await treeScreen.innerText());
      await treeScreen.getByRole("button", { name: "Stop preview" }).click();
      await treeScreen.getByText("Local preview stopped").waitFor();
    }
    await navTo(page, "Share");
    const shareScreen = page.locator(".share-screen");
    for (const label of ["Family", "More redacted"]) {
      await shareScreen.getByRole("combobox", { name: "Audience" }).selectOption({ label });
      await shareScreen.getByRole("button", { name: "Build & open tree" }).click();
      const notice = shareScreen.getByText(/^Private tree opened · /);
      const shown = await notice.waitFor({ timeout: 120_000 }).then(() => true, () => false);
      const address = shown ? (ADDRESS.exec(await notice.innerText())?.[0] ?? "") : "";
      h.check(`${name} (${label}) previews from Share and draws`, shown && (await draws(context, address)));
      await shareScreen.getByRole("button", { name: "Stop preview" }).click();
      await shareScreen.getByText("Local preview stopped").waitFor();
    }
    await context.close();
  }
}

export async function deliverySuite(h, gedcomDir) {
  await tree(h);
  await share(h);
  await secrets(h);
  await externalTrees(h, gedcomDir);
}
