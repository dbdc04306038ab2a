// The Share screen's readiness rows and the words for a failed publish.
import { errorText, failedTo, replyFailure, treeMissing, withDetails } from "./errors";
import type { MirnError } from "./types";

export type Audience = "family" | "public";

export interface Readiness {
  label: string;
  ok: boolean;
  text: string;
}

export interface ReadinessInput {
  connected: boolean;
  siteName: string;
  audience: Audience;
  gated: boolean;
  loginList: readonly string[];
  inviteList: readonly string[];
  reason: string | null;
}

export function accessReasonText(reason: string | null, gated: boolean, loginList: readonly string[]): string {
  const n = loginList.length;
  if (gated && n >= 1) return n === 1 ? "1 email can log in" : `${n} emails can log in`;
  if (reason === "missing_credentials") return "Login not checked yet — connect Cloudflare first.";
  if (reason === "no_emails") {
    return "Login is on, but no emails are allowed in yet — add invite emails, then use “Turn on login”.";
  }
  return "Login is not on yet — add invite emails, then use “Turn on login”.";
}

function accessOk(input: ReadinessInput): boolean {
  return input.audience !== "family" || (input.gated && input.loginList.length >= 1);
}

export function accessCellText(input: ReadinessInput): string {
  if (input.audience === "public") return "Not required (public mode)";
  if (accessOk(input)) return accessReasonText(input.reason, input.gated, input.loginList);
  if (input.inviteList.length > 0) {
    return `Login not on yet — ${input.inviteList.length} email(s) invited; use “Turn on login”.`;
  }
  return accessReasonText(input.reason, input.gated, input.loginList);
}

export function publishReadiness(input: ReadinessInput): { rows: Readiness[]; ready: boolean; hint: string } {
  const site = input.siteName.trim();
  const rows: Readiness[] = [
    {
      label: "Cloudflare account",
      ok: input.connected,
      text: input.connected ? "Connected" : "Connect Cloudflare first — use “Check” under Publish online.",
    },
    { label: "Site name", ok: site !== "", text: site !== "" ? site : "Site name needed — auto-filled as mirn-<project>." },
    { label: "Access & login", ok: accessOk(input), text: accessCellText(input) },
  ];
  const ready = rows.every((r) => r.ok);
  rows.push({
    label: "Ready to publish",
    ok: ready,
    text: ready ? "Yes — publish when you’re ready" : "Not yet — fix the item above.",
  });
  return {
    rows,
    ready,
    hint: ready
      ? "Everything is ready — a family site will ask visitors to sign in."
      : "Almost there — fix what’s marked above, then use “Check first”.",
  };
}

const NOT_CONNECTED = /wrangler|api[_ -]?token|whoami|token_set|connect/;
const NOT_GATED = /allow[-_ ]?ungated|require_family_access|not gated|access is not on/;

export const LOGIN_NEEDED =
  "Login needs to be on before publishing a family site — invite emails and use “Turn on login” first (or “Publish without login…” makes it public until login is on).";
export const CLOUDFLARE_NOT_CONNECTED =
  "Cloudflare isn’t connected yet — add an API token or run wrangler login, then use “Check”.";

// The word families are tested in order: a gate refusal first, then a
// missing connection; anything else is shown as the engine wrote it.
export function classifyPublishError(value: string, audience: Audience): string {
  if (value.trim() === "") return value;
  const lower = value.toLowerCase();
  const notConnected = NOT_CONNECTED.test(lower);
  const notGated = NOT_GATED.test(lower);
  const namesCloudflare = lower.includes("cloudflare");
  if (audience === "family" && (notGated || (!notConnected && lower.includes("login")))) return LOGIN_NEEDED;
  if (notConnected || (namesCloudflare && !notGated)) return CLOUDFLARE_NOT_CONNECTED;
  return value;
}

// An address for the invite list, or the reason it is refused.
export function inviteProblem(address: string, list: readonly string[]): string | null {
  if (address === "" || !address.includes("@")) return "Enter a valid email to invite";
  if (list.includes(address)) return "That email is already on the list";
  return null;
}

// A failed publishing step: the gate and the connection in their own words,
// anything else as what was being done; the engine's words behind Details.
export function publishFailure(action: string, error: Partial<MirnError> | null | undefined, audience: Audience): string {
  const words = errorText(error);
  const classified = classifyPublishError(words, audience);
  if (classified !== words) return withDetails(classified, words);
  if (treeMissing(words)) return failedTo(action, "import your tree (GEDCOM) on Home first", words);
  return replyFailure(action, error);
}
