// The Secrets screen's texts. An engine message may quote a social security
// number; the status line never shows one.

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

export function statusLine(outcome: Outcome): string {
  if (!outcome.ok) {
    const message = outcome.message && outcome.message !== "" ? outcome.message : "unknown error";
    return `${outcome.action} failed: ${maskSsn(message)}`;
  }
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
