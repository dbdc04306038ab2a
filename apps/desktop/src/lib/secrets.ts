// The Secrets screen's texts. An engine message may quote a social security
// number; the status line never shows one.
import { failedTo } from "./errors";

export interface Outcome {
  ok: boolean;
  action: string;
  argv?: readonly string[] | null;
  exitCode?: number | null;
  message?: string | null;
}

const SSN_SHAPE = /\d{3}-\d{2}-\d{4}/g;

export function maskSsn(text: string): string {
  return text.replace(SSN_SHAPE, "XXX-XX-XXXX");
}

// What a failed step was doing, by the action's name.
const DOING: Record<string, string> = {
  "project.list": "list your projects",
  registry: "read the list of secrets",
  "secret.add": "add the secret",
  "secret.reveal": "reveal the secret",
};

// A failed step of the screen; the engine's or the bridge's words behind
// Details, masked.
export function secretsFailure(action: string, words: string | null | undefined): string {
  const shown = words && words !== "" ? words : "unknown error";
  return failedTo(DOING[action] ?? action, "check Details and try again", maskSsn(shown));
}

export function statusLine(outcome: Outcome): string {
  if (!outcome.ok) return secretsFailure(outcome.action, outcome.message);
  let line = `${outcome.action} ok (exit ${outcome.exitCode ?? 0})`;
  const argv = outcome.argv ?? [];
  if (argv.length > 0) {
    const shown = argv.filter((a) => a !== "<redacted>").slice(0, 8);
    line += ` argv=[${shown.join(" ")}…]`;
  }
  return line;
}

const BULLETS = "\u2022\u2022\u2022\u2022";

export function maskedValue(value: string, last4: string | null | undefined): string {
  if (typeof last4 === "string" && last4.length === 4) return `${BULLETS}${last4}`;
  if (value.length <= 4) return BULLETS;
  return `${BULLETS}${value.slice(-4)}`;
}

export const REVEAL_HOLD_MS = 60_000;
