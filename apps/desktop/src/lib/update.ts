// The update check and the support report: the interface's only request of
// its own goes to the vendor's version manifest; nothing is sent anywhere
// without the user.
import { APP_BUILD, APP_VERSION } from "./appVersion";
import { failureText } from "./bridge";
import { failedTo, withDetails } from "./errors";
import { cut, isObject } from "./json";
import type { EngineStatus } from "./types";
import { SUPPORT_EMAIL, VERSION_MANIFEST } from "./vendor";

export type Platform = "macos" | "windows" | "linux";

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent || "";
}

export function updatePlatform(ua: string = userAgent()): Platform {
  if (ua.includes("Windows")) return "windows";
  if (ua.includes("Linux") && !ua.includes("Android")) return "linux";
  if (/Mac|iPhone|iPad|iPod/.test(ua)) return "macos";
  return "windows";
}

// --- versions and the manifest ----------------------------------------------

function versionParts(version: string): number[] {
  return version.split(".").map((part) => {
    const digits = /^\d+/.exec(part);
    return digits ? Number.parseInt(digits[0], 10) : 0;
  });
}

export function compareVersions(a: string, b: string): number {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0);
    if (diff !== 0) return diff < 0 ? -1 : 1;
  }
  return 0;
}

export interface Manifest {
  version: string;
  build: number;
  released?: string;
  notes?: string;
  downloads: Partial<Record<Platform, string>>;
}

function readBuild(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (trimmed === "") return null; // Number("") would be 0
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

export function readManifest(value: unknown): Manifest | null {
  if (!isObject(value)) return null;
  const version = typeof value.version === "string" ? value.version.trim() : "";
  const build = readBuild(value.build);
  if (version === "" || build === null) return null;
  const manifest: Manifest = { version, build, downloads: {} };
  if (typeof value.released === "string") manifest.released = value.released;
  if (typeof value.notes === "string") manifest.notes = value.notes;
  if (isObject(value.downloads)) {
    for (const platform of ["macos", "windows", "linux"] as const) {
      const url = value.downloads[platform];
      if (typeof url === "string" && url.startsWith("https://")) manifest.downloads[platform] = url;
    }
  }
  return manifest;
}

// A higher build wins whatever the version says.
export function isNewer(manifest: Manifest, version: string = APP_VERSION, build: number = APP_BUILD): boolean {
  if (manifest.build > build) return true;
  return compareVersions(manifest.version, version) > 0;
}

// --- checking -------------------------------------------------------------------

export interface UpdateInfo {
  currentVersion: string;
  currentBuild: number;
  latest: Manifest | null;
  updateAvailable: boolean;
  downloadUrl: string | null;
  canSilentInstall: boolean;
  error: string | null;
}

export const MANIFEST_TIMEOUT_MS = 20_000;
const UNREACHABLE = "reach the update server";
const UNREADABLE = "read the update information";

function failedCheck(error: string): UpdateInfo {
  return {
    currentVersion: APP_VERSION,
    currentBuild: APP_BUILD,
    latest: null,
    updateAvailable: false,
    downloadUrl: null,
    canSilentInstall: false,
    error,
  };
}

// Never fails: every problem ends as the answer's error. A server that never
// answers is given up after MANIFEST_TIMEOUT_MS, so the buttons come back.
export async function checkForUpdate(
  options: { fetch?: typeof fetch; url?: string; ua?: string } = {},
): Promise<UpdateInfo> {
  const platform = updatePlatform(options.ua);
  const get = options.fetch ?? fetch;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, MANIFEST_TIMEOUT_MS);
  let response: Response;
  try {
    response = await get(options.url ?? VERSION_MANIFEST, {
      cache: "no-store",
      headers: { Accept: "application/json" },
      signal: controller.signal,
    });
  } catch (failure) {
    clearTimeout(timer);
    const words = timedOut ? `No answer within ${MANIFEST_TIMEOUT_MS / 1000} seconds` : failureText(failure);
    return failedCheck(failedTo(UNREACHABLE, "check the connection and try again", words));
  }
  try {
    if (!response.ok) return failedCheck(failedTo(UNREACHABLE, "try again later", `The server answered HTTP ${response.status}`));
    const manifest = readManifest(await response.json());
    if (!manifest) return failedCheck(failedTo(UNREADABLE, "try again later", "Update manifest was invalid"));
    const updateAvailable = isNewer(manifest);
    return {
      currentVersion: APP_VERSION,
      currentBuild: APP_BUILD,
      latest: manifest,
      updateAvailable,
      downloadUrl: manifest.downloads[platform] ?? null,
      canSilentInstall: platform === "macos" && updateAvailable,
      error: null,
    };
  } catch (failure) {
    // A body cut off by the time-out, or one that is not JSON.
    const words = timedOut ? `No answer within ${MANIFEST_TIMEOUT_MS / 1000} seconds` : failureText(failure);
    return failedCheck(failedTo(timedOut ? UNREACHABLE : UNREADABLE, "try again later", words));
  } finally {
    clearTimeout(timer);
  }
}

export function upToDateMessage(): string {
  return `You’re on the latest kit (v${APP_VERSION}).`;
}

// --- installing -------------------------------------------------------------------

export interface InstallResult {
  attempted: boolean;
  installed: boolean;
  error?: string;
}

// Only the Mac build carries the signed self-updater; the client modules are
// loaded when an install is asked for.
export async function installSilently(ua?: string): Promise<InstallResult> {
  if (updatePlatform(ua) !== "macos") return { attempted: false, installed: false };
  try {
    const [updater, process] = await Promise.all([import("./updater"), import("./processControl")]);
    const update = await updater.check();
    if (!update) return { attempted: true, installed: false };
    await updater.downloadAndInstall(update);
    await process.relaunch();
    return { attempted: true, installed: true };
  } catch (failure) {
    return { attempted: true, installed: false, error: failureText(failure) };
  }
}

export interface InstallOutcome {
  status: string | null;
  error: string | null;
  // The download page to open in the browser, when there is one.
  open: string | null;
  relaunching: boolean;
}

// What "Install update" does after the silent install (when one was
// possible) has answered.
export function installOutcome(info: UpdateInfo, result: InstallResult | null): InstallOutcome {
  const none: InstallOutcome = { status: null, error: null, open: null, relaunching: false };
  if (!info.canSilentInstall || result === null) return { ...none, open: info.downloadUrl };
  if (result.installed) return { ...none, status: "Downloading update… Mirn will restart when ready.", relaunching: true };
  if (info.downloadUrl) {
    const status = result.error
      ? withDetails("Automatic update failed. Opened the download page — install the DMG over this app (vault stays).", result.error)
      : `Same app version (${APP_VERSION}) — opened the download page for the newer build. Install the DMG over this app (vault stays).`;
    return { ...none, status, open: info.downloadUrl };
  }
  const error = result.error
    ? failedTo("install the update", "use Download page instead", result.error)
    : "No signed Mac package for this build — use Download page instead.";
  return { ...none, error };
}

// --- the support report -------------------------------------------------------

// The report the interface writes alone, when the engine cannot.
export function clientSupportReport(
  engine: Pick<EngineStatus, "via" | "error"> | null | undefined,
  now: Date,
  ua: string = userAgent(),
): string {
  const via = typeof engine?.via === "string" && engine.via !== "" ? engine.via : "(missing)";
  const error = typeof engine?.error === "string" && engine.error !== "" ? engine.error : "engine not found";
  return [
    "# Mirn support pack (client-only)",
    "",
    "- schema_version: 1",
    `- generated_utc: ${now.toISOString()}`,
    `- kit_version: ${APP_VERSION}`,
    `- kit_build: ${APP_BUILD}`,
    "- auto_upload: false",
    "- vault_included: false",
    "- engine_ok: false",
    `- via: ${via}`,
    `- engine_error: ${cut(error, 500)}`,
    `- user_agent: ${cut(ua, 300)}`,
    "- mime_gate_on: unknown",
    "- sniffer_available: unknown",
    "",
    "## How to send",
    "",
    `Email **${SUPPORT_EMAIL}** and paste this whole block.`,
    "Please do **not** attach certificates, passport scans or SSNs.",
    "",
    "_Generated locally. Mirn never sends this automatically._",
    "",
  ].join("\n");
}
