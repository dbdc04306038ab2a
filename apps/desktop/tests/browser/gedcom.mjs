// Every GEDCOM file of the external test suite, and an empty one and a PNG
// named .ged, imported into a fresh project from Home and from Documents.
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { navTo } from "./main-road.mjs";

// What gedcomImportMessage can say about a refused import.
const REFUSAL_TEXTS = [
  "Could not import that tree file. Try exporting a fresh .ged from Ancestry, Gramps, or FamilySearch, then import again.",
  "This tree file looks damaged or cut off. Re-export a fresh .ged — Mirn won’t guess repairs into your tree.",
  "That file is empty. Export a full GEDCOM (.ged) from your other app, then choose the new file.",
  "That file doesn’t look like a family tree (.ged). Export GEDCOM again from Ancestry/Gramps/FamilySearch.",
  "Mirn couldn’t open that file. Pick the .ged again from a folder you can read (Downloads is fine).",
  "Mirn couldn’t write the tree (permission denied). Check folder access or try a different project — Mirn never silently repairs a bad .ged.",
  "Could not import that GEDCOM. Re-export a fresh .ged from your other app and try again — Mirn won’t invent tree repairs.",
];
const refusalKind = (text) => {
  const index = REFUSAL_TEXTS.findIndex((t) => text.startsWith(t));
  return index < 0 ? "engine text" : `rule ${index + 1}`;
};

const hasPeople = (h, project) => {
  const tree = join(h.vault, project, "gedcom", "truth.ged");
  return existsSync(tree) && /^0 @[^@]+@ INDI\s*$/m.test(readFileSync(tree, "latin1"));
};

async function importFrom(h, where, project, path) {
  h.engineRun("project", "new", project);
  const { page, context } = await h.openApp({ project });
  // Clicks wait for the screen's first listing, which keeps its buttons busy.
  if (where === "Documents") {
    await navTo(page, "Documents");
    await page.getByText(/Inbox empty|item\(s\) in inbox/).waitFor();
  } else {
    await page.getByText(/project\(s\) on this computer/).waitFor();
  }
  h.pick([path]);
  await page.getByRole("button", { name: "Import GEDCOM…" }).click();
  const done = where === "Home" ? `Imported tree into “${project}” — open Tree or Research next` : "GEDCOM imported — open Tree when ready";
  const outcome = await page
    .waitForFunction(
      (done) => {
        if (document.body.innerText.includes(done)) return { imported: true, text: done };
        const alert = document.querySelector("[role=alert] .error-text");
        return alert ? { imported: false, text: alert.innerText.trim() } : null;
      },
      done,
      { timeout: 60_000 },
    )
    .then((handle) => handle.jsonValue())
    .catch(async () => ({
      imported: false,
      text: `no answer; calls: ${JSON.stringify(await page.evaluate(() => window.__mirnCalls.map((c) => c.name + " " + (c.args.req?.cmd ?? ""))))}`,
    }));
  let bar = true;
  if (outcome.imported && hasPeople(h, project)) {
    if (where === "Documents") await navTo(page, "Home");
    bar = await page
      .getByRole("navigation", { name: "Main" })
      .getByRole("button", { name: "Secrets", exact: true })
      .waitFor({ timeout: 120_000 })
      .then(() => true, () => false);
  }
  await context.close();
  return { ...outcome, bar };
}

export async function gedcomSuite(h, dir) {
  if (!dir || !existsSync(dir)) {
    h.skip("the external GEDCOM suite", `no folder ${dir}`);
    return;
  }
  const files = readdirSync(dir)
    .filter((f) => /\.ged$/i.test(f))
    .sort()
    .map((f) => join(dir, f));
  const empty = join(h.files, "empty.ged");
  writeFileSync(empty, "");
  const png = join(h.files, "picture.ged");
  writeFileSync(png, Buffer.from("89504e470d0a1a0a0000000d4948445200000001000000010806000000", "hex"));
  const rows = [];
  let n = 0;
  for (const path of [...files, empty, png]) {
    n += 1;
    const name = path.split("/").pop();
    const results = [];
    for (const where of ["Home", "Documents"]) {
      const result = await importFrom(h, where, `ged-${where === "Home" ? "h" : "d"}-${n}`, path);
      results.push(result);
      if (result.imported) {
        h.check(`${name} from ${where}: imported, and the bar shows the people's screens when it has people`, result.bar);
      } else {
        const kind = refusalKind(result.text);
        h.check(`${name} from ${where}: refused with one of the import texts (${kind})`, kind !== "engine text", result.text);
      }
    }
    rows.push(
      `${name}: ${results.map((r) => (r.imported ? "imported" : `${refusalKind(r.text)}: ${r.text.split("\n")[0]}`)).join(" | ")}`,
    );
  }
  console.log("GEDCOM suite, Home | Documents:");
  for (const row of rows) console.log(`  ${row}`);
}
