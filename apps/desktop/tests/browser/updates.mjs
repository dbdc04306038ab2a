// The update check against manifests served by the browser's request
// routing, and the platform texts under each platform's user agent.
import { LINUX_UA, MAC_UA, WINDOWS_UA } from "./harness.mjs";

const MANIFEST = "https://mirn.example/kit/latest.json";
const newer = {
  version: "0.2.0",
  build: 30,
  notes: "Faster imports.",
  downloads: { macos: "https://mirn.example/d/mirn.dmg", windows: "https://mirn.example/d/mirn.zip", linux: "https://mirn.example/d/mirn.deb" },
};
const broken = { mirn_engine_status: { ok: false, via: "sidecar", error: "engine missing beside the app" } };

const serving = (status, body) => async (page) => {
  await page.route(MANIFEST, (route) =>
    route.fulfill({ status, contentType: "application/json", body: typeof body === "string" ? body : JSON.stringify(body) }),
  );
};

export async function updatesSuite(h) {
  const open = (options) => h.openApp({ project: "my-family", ...options });
  const banner = (page) => page.locator(".update-banner");

  {
    const { page, context } = await open({ before: serving(200, newer) });
    await banner(page).getByText("Update available — v0.2.0").waitFor();
    const link = banner(page).getByRole("link", { name: "Download update" });
    h.check(
      "Linux: a newer manifest offers its download and no install",
      (await link.getAttribute("href")) === newer.downloads.linux &&
        (await banner(page).getByRole("button", { name: "Install update" }).count()) === 0 &&
        (await banner(page).getByText("Faster imports.").isVisible()),
    );
    const requested = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name));
    h.check("the manifest comes from the vendor site", requested.includes(MANIFEST), JSON.stringify(requested));
    await context.close();
  }

  const checks = [
    ["the current kit", 200, { version: "0.1.13", build: 23 }, "status", "You’re on the latest kit (v0.1.13)."],
    ["an invalid manifest", 200, { version: "0.2.0", build: "soon" }, "alert", "Could not read the update information — try again later"],
    ["a body that is not JSON", 200, "<html>", "alert", "Could not read the update information — try again later"],
    ["a server error", 500, "{}", "alert", "Could not reach the update server — try again later"],
  ];
  for (const [name, status, body, role, text] of checks) {
    const { page, context } = await open({ before: serving(status, body) });
    await page.getByRole("button", { name: "Check for updates" }).click();
    const shown = page.getByRole(role).filter({ hasText: text });
    const ok = await shown.waitFor({ timeout: 120_000 }).then(
      () => true,
      () => false,
    );
    h.check(`Check for updates reports ${name}`, ok, await page.locator("main").innerText());
    if (name === "the current kit") {
      h.check("and the kit line says it is up to date", await page.getByText("Kit v0.1.13 (build 23) · up to date").isVisible());
    }
    await context.close();
  }

  {
    // The project list answering after the check leaves the check's message.
    h.engineRun("project", "new", "my-family"); // already there after the main road
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const lateList = async (page) => {
      await serving(500, "{}")(page);
      await page.route("**/__mirn/invoke", async (route) => {
        if ((route.request().postData() ?? "").includes('"project.list"')) await held;
        await route.continue();
      });
    };
    const { page, context } = await open({ before: lateList });
    await page.getByRole("button", { name: "Check for updates" }).click();
    const alert = page.getByRole("alert").filter({ hasText: "Could not reach the update server — try again later" });
    await alert.waitFor();
    release();
    await page.locator(".project-list").getByText("my-family").first().waitFor();
    h.check("a project list that answers after the check leaves its message", await alert.isVisible(), await page.locator("main").innerText());
    await context.close();
  }

  {
    // No network: what was being done and what to try, the browser's own
    // words only behind Details.
    const offline = async (page) => page.route(MANIFEST, (route) => route.abort("internetdisconnected"));
    const { page, context } = await open({ before: offline });
    await page.getByRole("button", { name: "Check for updates" }).click();
    const alert = page.getByRole("alert");
    await alert.getByText("Could not reach the update server — check the connection and try again").waitFor();
    const shown = await alert.innerText();
    h.check("no network: the alert says what to try, not the browser's words", !/Failed to fetch|Load failed/.test(shown), shown);
    await alert.getByRole("button", { name: "Details" }).click();
    h.check("no network: the browser's words are behind Details", /Failed to fetch/.test(await alert.innerText()), await alert.innerText());
    await context.close();
  }

  {
    const plain = { ...newer, downloads: { linux: "http://mirn.example/d/mirn.deb" } };
    const { page, context } = await open({ before: serving(200, plain) });
    await banner(page).getByText("Update available — v0.2.0").waitFor();
    h.check("an http download is dropped: the banner has no link", (await banner(page).getByRole("link").count()) === 0);
    await context.close();
  }

  {
    // A server that never answers: given up after 20 s on the page's clock.
    const stalled = async (page) => {
      await page.clock.install();
      await page.route(MANIFEST, () => {});
    };
    const { page, context } = await open({ before: stalled });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await page.getByRole("button", { name: "Checking…" }).first().waitFor();
    await page.clock.runFor(20_500);
    await page.getByRole("alert").getByText("Could not reach the update server — check the connection and try again").waitFor();
    h.check("a stalled update server gives the buttons back", await page.getByRole("button", { name: "Check for updates" }).isEnabled());
    await context.close();
  }

  {
    const { page, context } = await open({ ua: WINDOWS_UA, before: serving(200, newer), scripted: broken });
    await banner(page).getByText("Update available — v0.2.0").waitFor();
    h.check(
      "Windows: Download update, no install",
      (await banner(page).getByRole("link", { name: "Download update" }).getAttribute("href")) === newer.downloads.windows &&
        (await banner(page).getByRole("button", { name: "Install update" }).count()) === 0,
    );
    const text = await page.locator(".engine-banner").innerText();
    h.check("Windows: the engine banner asks for the Windows kit again", /install the Windows\s+kit again/.test(text) && /this PC/.test(text), text);
    await context.close();
  }

  {
    const scripted = { ...broken, mirn_updater_check: null };
    const before = async (page) => {
      await serving(200, newer)(page);
      await page.context().route("https://mirn.example/d/**", (route) => route.fulfill({ status: 200, body: "download" }));
    };
    const { page, context } = await open({ ua: MAC_UA, before, scripted });
    await banner(page).getByRole("button", { name: "Install update" }).waitFor();
    h.check(
      "macOS: Install update beside Download page instead",
      (await banner(page).getByRole("link", { name: "Download page instead" }).getAttribute("href")) === newer.downloads.macos,
    );
    const text = await page.locator(".engine-banner").innerText();
    h.check("macOS: the engine banner asks to reinstall the Mac app", /reinstall the Mac app/.test(text) && /Mirn\.app/.test(text), text);
    const popup = context.waitForEvent("page");
    await banner(page).getByRole("button", { name: "Install update" }).click();
    const opened = await popup;
    await page
      .getByText("Same app version (0.1.13) — opened the download page for the newer build. Install the DMG over this app (vault stays).")
      .waitFor();
    h.check("macOS: nothing newer in the signed feed opens the download page", opened.url() === newer.downloads.macos, opened.url());
    const asked = (await h.calls(page, "mirn_updater_check")).length;
    h.check("macOS: the updater was asked", asked === 1);
    await context.close();
  }

  {
    const { page, context } = await open({ ua: LINUX_UA, scripted: broken });
    const text = await page.locator(".engine-banner").innerText();
    h.check(
      "Linux: the engine banner points to the download page and WebKitGTK",
      /installed beside the app/.test(text) && /WebKitGTK 4\.1/.test(text) && /Details: engine missing beside the app/.test(text),
      text,
    );
    h.check(
      "a broken engine pauses creating, importing and Find",
      !(await page.getByRole("button", { name: "Import GEDCOM…" }).isEnabled()) &&
        !(await page.locator(".find-panel button[type=submit]").isEnabled()),
    );
    await context.close();
  }
}
