// The app shell: keyboard walks, the focus ring, the More menu, focus on a
// screen's heading after a switch, and Home's screenshots.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const style = getComputedStyle(e);
    return {
      name: (e.getAttribute("aria-label") || e.textContent || e.tagName).trim(),
      tag: e.tagName,
      ring: `${style.outlineStyle} ${style.outlineWidth}`,
    };
  });

// Home's person panel has looked for the project's saved note.
export const noteLoaded = (page) =>
  page.waitForFunction(() => {
    const find = document.querySelector(".find-panel button[type=submit]");
    return find && !find.title;
  });

export async function shellSuite(h) {
  h.engineRun("project", "new", "rossi");
  h.engineRun("project", "new", "bianchi");
  const ged = h.file(
    "family.ged",
    "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n" +
      "0 @I1@ INDI\n1 NAME Maria /Rossi/\n1 SEX F\n1 BIRT\n2 DATE 1890\n2 PLAC Bari, Puglia, Italy\n0 TRLR\n",
  );
  const imported = h.engineRun("truth", "import", "--project", "bianchi", ged);
  h.check("the people fixture imports", imported.status === 0, imported.stderr);
  {
    const { page, context, errors } = await h.openApp();
    await page.getByText("2 project(s) on this computer").waitFor();
    await h.screenshot("home-no-project", page, [".project-list .muted"]);
    await h.axe("home without a project", page);
    const walk = [];
    for (let i = 0; i < 2; i++) {
      await page.keyboard.press("Tab");
      walk.push((await focused(page)).name);
    }
    h.check("Tab skips the disabled screens", JSON.stringify(walk) === JSON.stringify(["Home", "More"]), JSON.stringify(walk));
    h.check("no page errors", errors.length === 0, errors.join("\n"));
    await context.close();
  }
  {
    const { page, context } = await h.openApp({ project: "rossi" });
    await page.getByTitle("Selected project").waitFor();
    await page.getByText("2 project(s) on this computer").waitFor();
    await noteLoaded(page);
    await h.screenshot("home-project", page, [".project-list .muted"]);
    const walk = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      walk.push(await focused(page));
    }
    h.check(
      "Tab reaches the navigation in reading order",
      JSON.stringify(walk.map((w) => w.name)) === JSON.stringify(["Home", "Documents", "Find", "More"]),
      JSON.stringify(walk),
    );
    h.check("the focus ring is 2 px", walk.every((w) => w.ring === "solid 2px"), JSON.stringify(walk.map((w) => w.ring)));
    await page.keyboard.press("Enter");
    await page.getByText("show here until your tree has people").waitFor();
    await h.screenshot("home-more-open", page, [".project-list .muted"]);
    await h.axe("the More menu", page);
    await page.keyboard.press("Tab");
    h.check("Tab goes into the open menu", (await focused(page)).name === "Approve");
    await page.keyboard.press("Escape");
    const back = await focused(page);
    const expanded = await page.getByRole("button", { name: "More" }).getAttribute("aria-expanded");
    h.check("Escape closes the menu and focus returns to More", back.name === "More" && expanded === "false", JSON.stringify(back));
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    const heading = await focused(page);
    h.check("after a switch, focus is on the screen's heading", heading.tag === "H1" && heading.name === "Find", JSON.stringify(heading));
    await context.close();
  }
  {
    const { page, context } = await h.openApp({ project: "bianchi" });
    await page.getByRole("button", { name: "Tree", exact: true }).waitFor();
    await page.getByText("2 project(s) on this computer").waitFor();
    await h.screenshot("home-people", page, [".project-list .muted"]);
    await h.axe("home with people", page);
    await context.close();
  }
}
