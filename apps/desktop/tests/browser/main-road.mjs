// The main road on the real engine: projects and imports on Home, the saved
// note, files, pastes and a new person on Documents, and the human gate on
// Approve, with each screen's main states photographed.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { noteLoaded } from "./shell.mjs";

export const TREE =
  "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n" +
  "0 @I1@ INDI\n1 NAME Vito /Greco/\n1 SEX M\n1 BIRT\n2 DATE 1860\n2 PLAC Bari, Puglia, Italy\n" +
  "0 @I2@ INDI\n1 NAME Anna /Lella/\n1 SEX F\n0 TRLR\n";

// A screen by its navigation entry, on the bar or under More; Approve's
// entry may carry the count of waiting suggestions.
export async function navTo(page, name) {
  const bar = page.getByRole("navigation", { name: "Main" });
  const label = name === "Approve" ? /^Approve( \(\d+\))?$/ : new RegExp(`^${name}$`);
  const target = bar.getByRole("button", { name: label });
  const more = bar.getByRole("button", { name: "More" });
  // The bar regroups when the project's status arrives, perhaps between two
  // clicks: try again until the entry itself was clicked.
  for (let tries = 0; ; tries++) {
    try {
      if ((await target.count()) === 0) await more.click({ timeout: 2_000 });
      await target.click({ timeout: 2_000 });
      break;
    } catch (e) {
      if (tries >= 60) throw e;
    }
  }
  await page.getByRole("heading", { name, level: 1 }).waitFor();
}

export const engineCalls = async (h, page, cmd) =>
  (await h.calls(page, "mirn_run")).filter((c) => c.args.req.cmd === cmd);

// The next system dialog: its text, answered as told.
export const nextDialog = (page, accept) =>
  new Promise((done) =>
    page.once("dialog", async (dialog) => {
      const text = dialog.message();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      done(text);
    }),
  );

async function projects(h) {
  const { page, context, errors } = await h.openApp();
  await page.getByText(/project\(s\) on this computer/).waitFor();
  await page.getByRole("button", { name: "Start with my-family" }).click();
  await page.getByTitle("Selected project").getByText("my-family").waitFor();
  h.check("Start with my-family creates and selects it", (await engineCalls(h, page, "project.new")).length === 1);
  await page.getByRole("button", { name: "my-family", exact: true }).waitFor();
  h.check(
    "the list refresh's count replaces the create message",
    await page
      .getByRole("status")
      .filter({ hasText: /project\(s\) on this computer/ })
      .waitFor()
      .then(() => true, () => false),
  );
  await noteLoaded(page);
  await h.screenshot("home-my-family", page, [".project-list .muted"]);
  await context.close();

  const again = await h.openApp();
  await again.page.getByRole("button", { name: "my-family", exact: true }).waitFor();
  await again.page.getByRole("button", { name: "Start with my-family" }).click();
  await again.page.getByText("Opened “my-family” — enter who you’re looking for").waitFor();
  h.check("a listed my-family is reused without project.new", (await engineCalls(h, again.page, "project.new")).length === 0);

  await again.page.locator("summary", { hasText: "New family project" }).click();
  const field = again.page.getByPlaceholder("my-family");
  await field.fill("My Family");
  await field.press("Enter");
  await again.page.getByText("Project id must match ^[a-z0-9][a-z0-9_-]{0,63}$").waitFor();
  h.check("“My Family” is refused and nothing is sent", (await engineCalls(h, again.page, "project.new")).length === 0);

  // A plain file where the project folder would go: the engine refuses.
  h.file("../vault/blocked", "not a folder");
  await field.fill("blocked");
  await field.press("Enter");
  const refusal = again.page.getByRole("alert");
  await refusal.getByText("Could not create the project “blocked” — check Details and try again").waitFor();
  h.check("the engine's words wait behind Details", !(await refusal.getByText(/cannot create folder/).isVisible()));
  await refusal.getByRole("button", { name: "Details" }).click();
  await refusal.getByText(/cannot create folder/).waitFor();
  h.check(
    "a failed project.new keeps the selection",
    (await again.page.getByTitle("Selected project").textContent()) === "my-family",
  );
  h.check("no page errors on Home", errors.length === 0 && again.errors.length === 0, [...errors, ...again.errors].join("\n"));
  await again.context.close();
}

async function imports(h) {
  const tree = h.file("greco.ged", TREE);
  const photo = h.file("photo.png", "\x89PNG\r\n");
  const { page, context } = await h.openApp({ project: "my-family" });
  await page.getByText(/project\(s\) on this computer/).waitFor();
  const importButton = page.getByRole("button", { name: "Import GEDCOM…" });

  h.pick([photo]);
  await importButton.click();
  await page.getByText("Pick a .ged (GEDCOM) file — only import trees you own").waitFor();
  h.check("a pick that is not a .ged sends nothing", (await engineCalls(h, page, "truth.import")).length === 0);
  const asked = h.pickLog().at(-1);
  h.check(
    "the dialog asks for GEDCOM files",
    JSON.stringify(asked) === JSON.stringify({ title: "Choose a GEDCOM file", filters: [{ name: "GEDCOM", extensions: ["ged"] }] }),
    JSON.stringify(asked),
  );

  h.pick([tree]);
  await importButton.click();
  await page.getByText("Imported tree into “my-family” — open Tree or Research next").waitFor();
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Tree", exact: true }).waitFor();
  h.check("an import with people puts Tree, Share and Secrets on the bar", true);

  h.pick([tree]);
  const cancelled = nextDialog(page, false);
  await importButton.click();
  const question = await cancelled;
  h.check(
    "a tree with people is replaced only after a confirmation",
    question ===
      "Replace the tree of “my-family” (2 people) with this file?\n\nEveryone now on that tree is replaced by the file; nothing is merged.",
    question,
  );
  await page.waitForFunction(() => !document.querySelector(".working")?.textContent);
  h.check("a cancelled replacement sends nothing", (await engineCalls(h, page, "truth.import")).length === 1);

  const accepted = nextDialog(page, true);
  await importButton.click();
  await accepted;
  await page.getByText("Imported tree into “my-family” — open Tree or Research next").waitFor();
  h.check("an accepted replacement imports", (await engineCalls(h, page, "truth.import")).length === 2);
  await context.close();
}

async function homeNote(h) {
  h.engineRun("project", "new", "noted");
  const note = h.file("what-i-know-rosa.txt", "Subject: Rosa Esposito\nBirth: 1902\nPlace: Bitonto\n");
  h.engineRun("intake", "add", "--project", "noted", note);
  {
    const { page, context } = await h.openApp({ project: "noted" });
    await page.getByRole("textbox", { name: "Their name" }).and(page.locator("[value='Rosa Esposito']")).waitFor();
    h.check("the saved note is reloaded", await page.getByText("Reloaded your last person for this project.").isVisible());
    h.check("the Find button names the person", await page.getByRole("button", { name: "Find records for Rosa" }).isEnabled());
    await context.close();
  }
  {
    // Typing before the reload: the clock stands still until told.
    const { page, context } = await h.openApp();
    await page.clock.install();
    await page.getByRole("button", { name: "noted", exact: true }).click();
    await page.getByRole("textbox", { name: "Their name" }).fill("Teresa");
    await page.clock.runFor(1000);
    await page.waitForFunction(() => !document.querySelector(".find-panel button[type=submit]")?.title);
    const name = await page.getByRole("textbox", { name: "Their name" }).inputValue();
    h.check("typing first wins over the saved note", name === "Teresa", name);
    await context.close();
  }
}

async function documents(h) {
  const scan = h.file("Rossi..1897.jpg", "\xff\xd8\xff\xe0 scan");
  const { page, context, errors } = await h.openApp({ project: "my-family" });
  await navTo(page, "Documents");
  await page.getByText(/item\(s\) in inbox|Inbox empty/).waitFor();
  await h.screenshot("documents-empty", page);
  await h.axe("Documents", page);

  await page.evaluate(
    (paths) => window.__MIRN_IPC__._emit("mirn://drag-drop", { type: "drop", paths, skipped: 1 }),
    [scan, `${h.files}/../files/x.jpg`],
  );
  await page.getByRole("region", { name: "What does this say?" }).getByText("Rossi..1897.jpg").waitFor();
  const added = await engineCalls(h, page, "intake.add");
  h.check(
    "a drop keeps a name with dots and drops a '..' path",
    JSON.stringify(added.at(-1)?.args.req.args.paths) === JSON.stringify([scan]),
    JSON.stringify(added.map((c) => c.args.req.args)),
  );
  h.check("skipped names are told", await page.getByText("1 file(s) skipped: name not valid text").isVisible());
  await h.screenshot("documents-file-open", page, [], ".document-panel");

  h.pick(null);
  await page.getByRole("button", { name: "Add files…" }).click();
  await page.getByText("No files selected").waitFor();
  h.check("a cancelled Add files… adds nothing", (await engineCalls(h, page, "intake.add")).length === added.length);
  await page.getByRole("region", { name: "What does this say?" }).getByRole("button", { name: "Close" }).click();

  // A paste with guesses asks for the tick; the person goes to Approve.
  const pasteArea = page.getByLabel("Paste FamilySearch or Ancestry result text");
  const panel = page.getByRole("region", { name: "What does this say?" });
  await pasteArea.fill("Giovanna Greco\nRome, Lazio, Italy\n1899");
  await page.getByRole("button", { name: "Fill Name / Town / Year" }).click();
  await panel.getByRole("checkbox").waitFor();
  const saveFind = panel.getByRole("button", { name: "Save & open Find" });
  h.check("a guessed paste asks for the tick first", !(await saveFind.isEnabled()));
  await panel.getByRole("checkbox").check();
  h.check("the tick frees Save & open Find", await saveFind.isEnabled());
  await h.screenshot("documents-paste-checked", page, [], ".document-panel");
  await panel.getByRole("button", { name: "Add person (Approve once)" }).click();
  await page.getByRole("heading", { name: "Approve", level: 1 }).waitFor();
  await page.getByText("Giovanna Greco", { exact: true }).waitFor();
  h.check("Add person hands over to Approve with the suggestion", true);
  await navTo(page, "Documents");
  await panel.getByRole("button", { name: "Already queued — open Approve →" }).waitFor();
  h.check("the same person again is already queued", true);

  // A labelled paste needs no tick; it replaces what the earlier paste
  // filled and keeps what the user typed.
  await panel.getByPlaceholder("Town").fill("Molfetta");
  await page.getByRole("button", { name: "Clear" }).click();
  await pasteArea.fill("Name: Marco Rossi\nBirth: 12 May 1890 in Bari, Italy\nFather: Carlo Rossi");
  await page.getByRole("button", { name: "Fill Name / Town / Year" }).click();
  await panel.getByText("Filled from website paste — check every field before saving.").waitFor();
  h.check(
    "a labelled paste replaces the earlier reading, keeps the typed town and asks for no tick",
    (await panel.getByPlaceholder("Name on the act").inputValue()) === "Marco Rossi" &&
      (await panel.getByPlaceholder("Town").inputValue()) === "Molfetta" &&
      (await panel.getByPlaceholder("Parents or names one generation back").inputValue()) === "Carlo Rossi" &&
      (await panel.getByRole("checkbox").count()) === 0,
  );
  h.check("no page errors on Documents", errors.length === 0, errors.join("\n"));
  await context.close();

  // A new window knows nothing of the queue: the engine's answer says so.
  const fresh = await h.openApp({ project: "my-family" });
  await navTo(fresh.page, "Documents");
  await fresh.page.getByText(/item\(s\) in inbox|Inbox empty/).waitFor();
  const freshPanel = fresh.page.getByRole("region", { name: "What does this say?" });
  await fresh.page.getByLabel("Paste FamilySearch or Ancestry result text").fill("Name: Giovanna Greco\nBirth: 1899\nPlace: Rome");
  await fresh.page.getByRole("button", { name: "Fill Name / Town / Year" }).click();
  await freshPanel.getByRole("button", { name: "Add person (Approve once)" }).click();
  await freshPanel.getByRole("heading", { name: "Already waiting in Approve" }).waitFor();
  h.check("a duplicate answer opens its panel", await freshPanel.getByText(/is already waiting in Approve \(prop_/).isVisible());
  await freshPanel.getByRole("button", { name: "This is a different person — add anyway" }).click();
  await fresh.page.getByRole("heading", { name: "Approve", level: 1 }).waitFor();
  const forced = (await engineCalls(h, fresh.page, "truth.propose-person")).at(-1);
  h.check("add anyway sends the person with force", forced?.args.req.args.force === true, JSON.stringify(forced));
  await fresh.context.close();
}

// The practice example fills Home's fields; naming one's own person clears
// what it filled, and the project's note then holds nothing of it.
async function practice(h) {
  h.engineRun("project", "new", "practice");
  const { page, context, errors } = await h.openApp({ project: "practice" });
  await noteLoaded(page);
  const name = page.getByRole("textbox", { name: "Their name" });
  const year = page.getByRole("textbox", { name: "Birth year (a guess is fine)" });
  const notes = page.getByRole("textbox", { name: "Anything else you remember" });
  await page.getByRole("button", { name: "Try a practice example" }).click();
  h.check(
    "the practice example fills a name, a year and its notes",
    (await name.inputValue()) === "Rudolph Valentino" && (await year.inputValue()) === "1895" && /Known as/.test(await notes.inputValue()),
  );
  await name.fill("Maria Rossi");
  h.check(
    "typing one's own person clears what the practice filled",
    (await year.inputValue()) === "" && (await notes.inputValue()) === "",
    JSON.stringify([await year.inputValue(), await notes.inputValue()]),
  );
  await year.fill("1901");
  await page.getByRole("button", { name: "Find records for Maria" }).click();
  await page.getByRole("heading", { name: "Find", level: 1 }).waitFor();
  const saved = JSON.parse(h.engineRun("intake", "read", "--project", "practice", "--latest-text").stdout || "{}");
  h.check(
    "the saved note holds the user's person and nothing of the practice",
    /Subject: Maria Rossi/.test(saved.text ?? "") && !/Valentino|Guglielmi|Castellaneta|biography/.test(saved.text ?? ""),
    saved.text,
  );
  await navTo(page, "Documents");
  await page.getByRole("button", { name: /^What does this say\? .*what-i-know\.txt$/ }).click();
  const panel = page.getByRole("region", { name: "What does this say?" });
  await panel.getByPlaceholder("Name on the act").and(page.locator("[value='Maria Rossi']")).waitFor();
  const other = await panel.getByPlaceholder("Marriage year, emigrated, nickname…").inputValue();
  h.check("Documents' Other notes hold nothing of the practice", !/Valentino|biography/.test(other), other);

  // A Find for the practice figure is the practice's end: its fields go.
  await navTo(page, "Home");
  await page.getByRole("button", { name: "Try a practice example" }).click();
  await page.getByRole("button", { name: "Find records for Rudolph" }).click();
  await page.getByRole("heading", { name: "Find", level: 1 }).waitFor();
  await navTo(page, "Home");
  h.check("after the practice's Find, Home's fields are empty again", (await name.inputValue()) === "" && (await year.inputValue()) === "");
  h.check("no page errors in the practice", errors.length === 0, errors.join("\n"));
  await context.close();
}

// The panel of a file shows that file's own reading; a new reading replaces
// what an earlier one filled, the earlier person's parents included.
async function panels(h) {
  h.engineRun("project", "new", "panels");
  h.engineRun("intake", "add", "--project", "panels", h.file("what-i-know-rosa.txt", "Subject: Rosa Esposito\nBirth: 1902\nPlace: Bitonto\n"));
  const blank = h.file("blank.png", "\x89PNG\r\n\x1a\n blank");
  const { page, context } = await h.openApp({ project: "panels" });
  await navTo(page, "Documents");
  await page.getByText("1 item(s) in inbox").waitFor();
  h.pick([blank]);
  await page.getByRole("button", { name: "Add files…" }).click();
  const panel = page.getByRole("region", { name: "What does this say?" });
  await panel.getByText("blank.png").waitFor();
  const nameField = panel.getByPlaceholder("Name on the act");
  await page.getByText("2 item(s) in inbox").waitFor();
  h.check(
    "a file's panel does not fill from the note saved for someone else",
    (await nameField.inputValue()) === "" && (await panel.getByText("Filled from your note above").count()) === 0,
    await nameField.inputValue(),
  );

  const pasteArea = page.getByLabel("Paste FamilySearch or Ancestry result text");
  const parents = panel.getByPlaceholder("Parents or names one generation back");
  await pasteArea.fill("Name: Anna Bianchi\nBirth: 3 March 1890 in Bitonto, Italy\nFather: Carlo Bianchi");
  await page.getByRole("button", { name: "Fill Name / Town / Year" }).click();
  await parents.and(page.locator("[value='Carlo Bianchi']")).waitFor();
  await pasteArea.fill("Name: Lucia Verdi\nBirth: 1902\nPlace: Molfetta");
  await page.getByRole("button", { name: "Fill Name / Town / Year" }).click();
  await nameField.and(page.locator("[value='Lucia Verdi']")).waitFor();
  h.check(
    "a later reading replaces the earlier person, parents included",
    (await parents.inputValue()) === "" &&
      (await panel.getByPlaceholder("Town").inputValue()) === "Molfetta" &&
      (await panel.getByRole("button", { name: "Search one generation back →" }).count()) === 0,
    await parents.inputValue(),
  );
  await parents.fill("Pietro Verdi");
  await pasteArea.fill("Name: Lucia Verdi\nBirth: 1902\nPlace: Giovinazzo\nMother: Rosa Neri");
  await page.getByRole("button", { name: "Fill Name / Town / Year" }).click();
  await panel.getByPlaceholder("Town").and(page.locator("[value='Giovinazzo']")).waitFor();
  h.check("what the user typed stays through a new reading", (await parents.inputValue()) === "Pietro Verdi", await parents.inputValue());
  await context.close();
}

async function approve(h) {
  h.engineRun("project", "new", "gate");
  const packet = (id, ref) =>
    h.file(
      `${id}.json`,
      JSON.stringify({
        packet_id: id,
        portal: "familysearch",
        person_refs: [ref],
        claim: { fact: "BIRT", date: "1890", place: "Bari" },
        status: "candidate",
        source: { kind: "record", ref: "ark:/61903/1:1:TEST" },
        added_by: "test",
        merge: "HUMAN_GATE_REQUIRED",
      }),
    );
  for (const [id, ref] of [
    ["ep_fs_unknown", "@UNKNOWN@"],
    ["ep_fs_hint", "@HINT12@"],
  ]) {
    h.engineRun("truth", "accept", "--project", "gate", packet(id, ref));
    h.engineRun("truth", "propose", "--project", "gate", id);
  }
  h.engineRun("truth", "propose-person", "--project", "gate", "--name", "Maria Rossi", "--birth-year", "1897");
  h.engineRun("truth", "propose-person", "--project", "gate", "--name", "Luca Bianchi", "--birth-year", "1901");
  h.engineRun("truth", "propose-person", "--project", "gate", "--name", "Elsewhere Approved");

  // One card, so that the picture does not depend on the order of ids.
  h.engineRun("project", "new", "shot");
  h.engineRun("truth", "propose-person", "--project", "shot", "--name", "Anna Lella", "--birth-year", "1902");
  {
    const { page, context } = await h.openApp({ project: "shot" });
    await navTo(page, "Approve");
    await page.getByText("1 suggestion(s) waiting").waitFor();
    await h.screenshot("approve-queue", page, [".proposal-card .muted"]);
    await page.getByRole("button", { name: "View evidence" }).click();
    await page.getByRole("complementary").waitFor();
    await h.screenshot("approve-evidence", page, [".proposal-card .muted", ".evidence-drawer h2", ".json-block"], ".evidence-drawer");
    await h.axe("Approve with the evidence drawer", page);
    await context.close();
  }

  const { page, context, errors } = await h.openApp({ project: "gate" });
  await navTo(page, "Approve");
  await page.getByText("5 suggestion(s) waiting").waitFor();
  const card = (name) => page.locator(".proposal-card", { hasText: name });

  const unattached = page.locator(".proposal-card", { hasText: "Not attached to anyone yet" });
  h.check("unknown and hint references are not attached", (await unattached.count()) === 2);
  const disabledAdd = unattached.first().getByRole("button", { name: "Add to tree" });
  h.check(
    "their Add to tree is off and says why",
    !(await disabledAdd.isEnabled()) && /not attached to a person yet/.test((await disabledAdd.getAttribute("title")) ?? ""),
  );

  // Cancelled: no token is asked for.
  const cancelled = nextDialog(page, false);
  await card("Maria Rossi").getByRole("button", { name: "Add to tree" }).click();
  const question = await cancelled;
  h.check(
    "the confirmation names the new person",
    question === "Add Maria Rossi to your family tree?\n\nThis creates one person. You only need to do this once for them.",
    question,
  );
  h.check("a cancelled confirmation asks for no token", (await h.calls(page, "mirn_issue_confirm_token")).length === 0);

  const accepted = nextDialog(page, true);
  await card("Maria Rossi").getByRole("button", { name: "Add to tree" }).click();
  await accepted;
  await page.getByText("Added Maria Rossi to your family tree. Open Tree to see them.").waitFor();
  const tokens = await h.calls(page, "mirn_issue_confirm_token");
  const sent = (await engineCalls(h, page, "truth.approve")).at(-1)?.args.req;
  h.check("one fresh token, used by the approval", tokens.length === 1 && typeof sent?.args.confirmToken === "string");
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Secrets", exact: true }).waitFor();
  h.check("after the first approval Tree, Share and Secrets join the bar", true);
  const tree = readFileSync(join(h.vault, "gate", "gedcom", "truth.ged"), "utf8");
  h.check("the tree holds the person", /1 NAME Maria \/Rossi\//.test(tree), tree);

  const reused = await page.evaluate(
    (req) => window.__MIRN_IPC__.invoke("mirn_run", { req }),
    { ...sent, args: { ...sent.args, proposalId: "prop_000000000000" } },
  );
  h.check("the same token is refused a second time", reused?.error?.code === "CONFIRM_REQUIRED", JSON.stringify(reused));
  const forged = await page.evaluate(
    (req) => window.__MIRN_IPC__.invoke("mirn_run", { req }),
    { ...sent, args: { ...sent.args, confirmToken: "00000000-0000-4000-8000-000000000000" } },
  );
  h.check("a forged token is refused", forged?.error?.code === "CONFIRM_REQUIRED", JSON.stringify(forged));

  // Approved elsewhere meanwhile: the engine's refusal shows.
  const review = JSON.parse(h.engineRun("truth", "review", "--project", "gate", "--json").stdout);
  const elsewhere = review.find((p) => p.display_name === "Elsewhere Approved");
  h.engineRun("truth", "approve", "--project", "gate", elsewhere.proposal_id);
  const again = nextDialog(page, true);
  await card("Elsewhere Approved").getByRole("button", { name: "Add to tree" }).click();
  await again;
  const refused = page.getByRole("alert");
  await refused.getByText("Could not add Elsewhere Approved to the tree — check Details and try again").waitFor();
  await refused.getByRole("button", { name: "Details" }).click();
  await refused.getByText(/is not pending/).waitFor();
  h.check("a proposal approved elsewhere shows the engine's refusal behind Details", true);

  await card("Luca Bianchi").getByRole("button", { name: "View evidence" }).click();
  const drawer = page.getByRole("complementary");
  await drawer.getByText(/^Evidence · ep_person_/).waitFor();
  await drawer.getByRole("button", { name: "Reveal folder" }).click();
  await page.getByText("Evidence file shown in the file manager").waitFor();
  const opened = h.opened().at(-1) ?? "";
  h.check("Reveal folder opens the packet's file", /^file:\/\/.*\/gate\/inbox\/evidence\/ep_person_.*\.json$/.test(opened), opened);

  await card("Luca Bianchi").getByRole("button", { name: "Reject" }).click();
  await page.getByText(/^Rejected prop_/).waitFor();
  h.check("a rejection leaves the queue", (await card("Luca Bianchi").count()) === 0);
  h.check("no page errors on Approve", errors.length === 0, errors.join("\n"));
  await context.close();
}

export async function mainRoadSuite(h) {
  await projects(h);
  await imports(h);
  await homeNote(h);
  await documents(h);
  await practice(h);
  await panels(h);
  await approve(h);
}
