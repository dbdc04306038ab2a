// Screenshot recognition on the device: a printed result card rendered by
// ImageMagick, pasted as a clipboard file and dropped on the box, read by
// the real helper; and, without a helper, the unavailable text.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { navTo } from "./main-road.mjs";

export function renderCard(h) {
  const card = join(h.files, "result-card.png");
  const made = spawnSync(
    "convert",
    [
      "-size", "1100x280", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "30", "-fill", "black",
      "-annotate", "+40+70", "Name: Giuseppe Rossi",
      "-annotate", "+40+140", "Birth: 4 June 1885 in Castellaneta, Italy",
      "-annotate", "+40+210", "Father: Vito Rossi",
      card,
    ],
    { encoding: "utf8" },
  );
  return made.status === 0 ? card : null;
}

// Puts the image on the box as the web view would: a paste with a file in its
// clipboard data, or a drag over and a drop. With `size`, the page makes an
// image of that many bytes (a PNG signature, then zeros) itself.
async function deliver(page, bytes, how, size) {
  return page.evaluate(
    async ({ base64, how, size }) => {
      let data;
      if (size) {
        data = new Uint8Array(size);
        data.set([137, 80, 78, 71, 13, 10, 26, 10]);
      } else {
        data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], "card.png", { type: "image/png" }));
      const box = document.querySelector('[aria-label="Read screenshot for on-device OCR"]');
      let reachedWindow = false;
      const spy = () => (reachedWindow = true);
      window.addEventListener(how, spy);
      let event;
      if (how === "paste") {
        event = new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true });
      } else {
        box.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        event = new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true });
      }
      box.dispatchEvent(event);
      window.removeEventListener(how, spy);
      return { stopped: !reachedWindow, prevented: event.defaultPrevented };
    },
    { base64: bytes.toString("base64"), how, size },
  );
}

export async function screenshotsSuite(h, card) {
  if (!card) {
    h.skip("screenshot recognition", "ImageMagick could not render the card");
    return;
  }
  const bytes = readFileSync(card);
  const { page, context } = await h.openApp({ project: "my-family" });
  await navTo(page, "Documents");
  const panel = page.getByRole("region", { name: "What does this say?" });
  const done = { paste: "pasted", drop: "dropped" };
  for (const how of ["paste", "drop"]) {
    if (how === "drop") {
      await panel.getByRole("button", { name: "Close" }).click();
      await page.getByRole("button", { name: "Clear" }).click();
    }
    const event = await deliver(page, bytes, how);
    h.check(`a ${done[how]} image stops at the box`, event.stopped && event.prevented, JSON.stringify(event));
    const read = await page
      .getByText(/Screenshot read on-device|OCR may be weak/)
      .waitFor({ timeout: 60_000 })
      .then(() => true, () => false);
    h.check(`a ${done[how]} card is read on the device`, read, await page.locator(".screenshot-box").innerText());
    if (!read) continue;
    const name = await panel.getByPlaceholder("Name on the act").inputValue();
    const town = await panel.getByPlaceholder("Town").inputValue();
    h.check(`the ${done[how]} card fills Name and Town`, name === "Giuseppe Rossi" && town === "Castellaneta", `${name} / ${town}`);
    h.check(
      `the ${done[how]} card asks for the tick`,
      (await panel.getByRole("checkbox").count()) === 1 &&
        !(await panel.getByRole("button", { name: "Save & open Find" }).isEnabled()),
    );
  }
  await h.screenshot("documents-screenshot-read", page, [], ".document-panel");

  // Over the bridge's 12 MiB: refused before any helper runs.
  await deliver(page, Buffer.alloc(0), "paste", 13 * 1024 * 1024);
  const refused = page.locator(".screenshot-box").getByText(/^Could not read screenshot — /);
  const told = await refused.waitFor({ timeout: 60_000 }).then(() => true, () => false);
  h.check(
    "an image over the bridge's limit is refused with its text",
    told &&
      (await refused.innerText()) ===
        "Could not read screenshot — image too large for on-device OCR (try a smaller crop). Paste website text instead.",
    await page.locator(".screenshot-box").innerText(),
  );
  await context.close();
}

export async function noHelperSuite(h, card) {
  const { page, context } = await h.openApp({ project: "my-family" });
  await navTo(page, "Documents");
  await deliver(page, card ? readFileSync(card) : Buffer.from([137, 80, 78, 71]), "paste");
  const status = page.locator(".screenshot-box").getByText(/^Could not read screenshot — /);
  await status.waitFor({ timeout: 120_000 });
  const text = await status.innerText();
  h.check(
    "without the helper the unavailable text shows",
    text.startsWith("Could not read screenshot — Vision OCR sidecar not found") && text.endsWith("Paste website text instead."),
    text,
  );
  await context.close();
}
