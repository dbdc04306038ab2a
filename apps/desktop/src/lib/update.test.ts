import { afterEach, describe, expect, it, vi } from "vitest";
import {
  MANIFEST_TIMEOUT_MS,
  checkForUpdate,
  clientSupportReport,
  compareVersions,
  installOutcome,
  installSilently,
  isNewer,
  readManifest,
  updatePlatform,
  type UpdateInfo,
} from "./update";
import { FakeBridge } from "../test/fakeBridge";
import { splitDetails } from "./errors";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

function answering(status: number, body: unknown): typeof fetch {
  return vi.fn(async () => new Response(typeof body === "string" ? body : JSON.stringify(body), { status }));
}

describe("versions and manifests", () => {
  it.each([
    ["0.1.13", "0.1.13", 0],
    ["0.1.13.0", "0.1.13", 0],
    ["0.2", "0.1.13", 1],
    ["0.1.12", "0.1.13", -1],
    ["1.x", "1.0", 0],
    ["1.10rc", "1.9", 1],
  ])("compareVersions(%s, %s)", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it.each([
    [{ version: "0.1.13", build: 24 }, true],
    [{ version: "0.1.12", build: 99 }, true],
    [{ version: "0.1.14", build: 23 }, true],
    [{ version: "0.1.13.0", build: 23 }, false],
    [{ version: "0.2", build: 1 }, true],
    [{ version: "0.1.13", build: "24" }, true],
  ])("%j is newer: %s", (manifest, newer) => {
    const read = readManifest(manifest);
    expect(read).not.toBeNull();
    expect(isNewer(read!)).toBe(newer);
  });

  it.each([
    ["not an object", [1, 2]],
    ["no version", { build: 30 }],
    ["a blank version", { version: "  ", build: 30 }],
    ["letters for a build", { version: "0.2", build: "abc" }],
    ["an empty build text", { version: "0.2", build: "" }],
    ["an infinite build", { version: "0.2", build: "Infinity" }],
  ])("refuses %s", (_name, value) => {
    expect(readManifest(value)).toBeNull();
  });

  it("keeps https downloads only, and the optional texts", () => {
    expect(
      readManifest({
        version: " 0.2.0 ",
        build: " 30 ",
        notes: "Faster imports",
        released: "2026-12-01",
        downloads: { macos: "https://mirn.example/m.dmg", windows: "http://mirn.example/w.zip", linux: 7, ios: "https://x" },
      }),
    ).toEqual({
      version: "0.2.0",
      build: 30,
      notes: "Faster imports",
      released: "2026-12-01",
      downloads: { macos: "https://mirn.example/m.dmg" },
    });
  });

  it.each([
    [MAC, "macos"],
    [WINDOWS, "windows"],
    [LINUX, "linux"],
    ["Mozilla/5.0 (Linux; Android 14)", "windows"],
    ["Mozilla/5.0 (iPad; CPU OS 17_0)", "macos"],
    ["", "windows"],
  ])("the platform of %j is %s", (ua, platform) => {
    expect(updatePlatform(ua)).toBe(platform);
  });
});

describe("checkForUpdate", () => {
  afterEach(() => vi.useRealTimers());
  const newer = { version: "0.2.0", build: 30, downloads: { macos: "https://d/m", linux: "https://d/l" } };

  it("asks without the cache for JSON, and offers the platform's download", async () => {
    const get = answering(200, newer);
    const info = await checkForUpdate({ fetch: get, ua: LINUX });
    expect(get).toHaveBeenCalledWith("https://mirn.example/kit/latest.json", expect.objectContaining({ cache: "no-store" }));
    expect((vi.mocked(get).mock.calls[0]?.[1]?.headers as Record<string, string>).Accept).toBe("application/json");
    expect(info).toMatchObject({ updateAvailable: true, downloadUrl: "https://d/l", canSilentInstall: false, error: null });
    expect(await checkForUpdate({ fetch: answering(200, newer), ua: MAC })).toMatchObject({ canSilentInstall: true });
    expect(await checkForUpdate({ fetch: answering(200, newer), ua: WINDOWS })).toMatchObject({
      updateAvailable: true,
      downloadUrl: null,
    });
  });

  it.each([
    ["an HTTP error", answering(503, "busy"), "Could not reach the update server — try again later", "The server answered HTTP 503"],
    ["a body that is not JSON", answering(200, "<html>"), "Could not read the update information — try again later", /JSON/],
    ["an invalid manifest", answering(200, { version: "1" }), "Could not read the update information — try again later", "Update manifest was invalid"],
    [
      "a refused connection",
      vi.fn(async () => Promise.reject(new TypeError("Load failed"))),
      "Could not reach the update server — check the connection and try again",
      "Load failed",
    ],
  ])("ends %s as the error, with nothing to install", async (_name, get, summary, details) => {
    const info = await checkForUpdate({ fetch: get as typeof fetch, ua: MAC });
    expect(info).toMatchObject({
      currentVersion: "0.1.13",
      currentBuild: 23,
      latest: null,
      updateAvailable: false,
      downloadUrl: null,
      canSilentInstall: false,
    });
    const shown = splitDetails(info.error ?? "");
    expect(shown.summary).toBe(summary);
    expect(shown.details).toMatch(details);
  });

  it("gives up on a server that never answers", async () => {
    vi.useFakeTimers();
    const stalled: typeof fetch = (_url, init) =>
      new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    const check = checkForUpdate({ fetch: stalled, ua: LINUX });
    await vi.advanceTimersByTimeAsync(MANIFEST_TIMEOUT_MS - 1);
    let settled = false;
    void check.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await check).error).toBe(
      "Could not reach the update server — check the connection and try again\n\n--- details ---\nNo answer within 20 seconds",
    );
  });
});

describe("installing", () => {
  const info = (over: Partial<UpdateInfo>): UpdateInfo => ({
    currentVersion: "0.1.13",
    currentBuild: 23,
    latest: null,
    updateAvailable: true,
    downloadUrl: "https://d/m",
    canSilentInstall: true,
    error: null,
    ...over,
  });

  it("never tries outside the Mac", async () => {
    const bridge = new FakeBridge().install();
    expect(await installSilently(LINUX)).toEqual({ attempted: false, installed: false });
    expect(await installSilently(WINDOWS)).toEqual({ attempted: false, installed: false });
    expect(bridge.calls).toEqual([]);
  });

  it("installs and relaunches on the Mac through the updater", async () => {
    const bridge = new FakeBridge().install();
    bridge.on("mirn_updater_check", { version: "0.2.0" }).on("mirn_updater_download_and_install", null);
    bridge.on("mirn_process_relaunch", null);
    expect(await installSilently(MAC)).toEqual({ attempted: true, installed: true });
    expect(bridge.calls.map((c) => c.name)).toEqual([
      "mirn_updater_check",
      "mirn_updater_download_and_install",
      "mirn_process_relaunch",
    ]);
    bridge.on("mirn_updater_check", null);
    expect(await installSilently(MAC)).toEqual({ attempted: true, installed: false });
    bridge.on("mirn_updater_check", { version: "0.2.0" }).fail("mirn_updater_download_and_install", "signature mismatch");
    expect(await installSilently(MAC)).toEqual({ attempted: true, installed: false, error: "signature mismatch" });
  });

  it.each([
    ["no silent install", info({ canSilentInstall: false }), null, { open: "https://d/m", status: null, error: null }],
    ["installed", info({}), { attempted: true, installed: true }, { relaunching: true, open: null }],
    [
      "a failure with a download page",
      info({}),
      { attempted: true, installed: false, error: "boom" },
      {
        open: "https://d/m",
        status: "Automatic update failed. Opened the download page — install the DMG over this app (vault stays).\n\n--- details ---\nboom",
      },
    ],
    [
      "nothing newer in the signed feed",
      info({}),
      { attempted: true, installed: false },
      {
        open: "https://d/m",
        status:
          "Same app version (0.1.13) — opened the download page for the newer build. Install the DMG over this app (vault stays).",
      },
    ],
    [
      "a failure without a page",
      info({ downloadUrl: null }),
      { attempted: true, installed: false, error: "boom" },
      { open: null, error: "Could not install the update — use Download page instead\n\n--- details ---\nboom" },
    ],
    [
      "no package without a page",
      info({ downloadUrl: null }),
      { attempted: true, installed: false },
      { open: null, error: "No signed Mac package for this build — use Download page instead." },
    ],
  ])("after %s", (_name, update, result, expected) => {
    expect(installOutcome(update, result)).toMatchObject(expected);
  });
});

describe("the client-only support report", () => {
  it("is the fixed 22 lines", () => {
    const report = clientSupportReport(
      { via: "sidecar", error: `engine broke ${"x".repeat(600)}` },
      new Date(Date.UTC(2026, 11, 15, 8, 30, 5, 120)),
      `UA ${"y".repeat(400)}`,
    );
    const lines = report.split("\n");
    expect(lines).toHaveLength(22);
    expect(lines).toEqual([
      "# Mirn support pack (client-only)",
      "",
      "- schema_version: 1",
      "- generated_utc: 2026-12-15T08:30:05.120Z",
      "- kit_version: 0.1.13",
      "- kit_build: 23",
      "- auto_upload: false",
      "- vault_included: false",
      "- engine_ok: false",
      "- via: sidecar",
      `- engine_error: ${`engine broke ${"x".repeat(600)}`.slice(0, 500)}`,
      `- user_agent: ${`UA ${"y".repeat(400)}`.slice(0, 300)}`,
      "- mime_gate_on: unknown",
      "- sniffer_available: unknown",
      "",
      "## How to send",
      "",
      "Email **support@mirn.example** and paste this whole block.",
      "Please do **not** attach certificates, passport scans or SSNs.",
      "",
      "_Generated locally. Mirn never sends this automatically._",
      "",
    ]);
  });

  it("says what is missing", () => {
    const lines = clientSupportReport(null, new Date(0), "UA").split("\n");
    expect(lines[9]).toBe("- via: (missing)");
    expect(lines[10]).toBe("- engine_error: engine not found");
  });
});
