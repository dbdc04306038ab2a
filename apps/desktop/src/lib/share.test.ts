import { describe, expect, it } from "vitest";
import {
  CLOUDFLARE_NOT_CONNECTED,
  classifyPublishError,
  inviteProblem,
  LOGIN_NEEDED,
  publishReadiness,
  type ReadinessInput,
} from "./share";

const base: ReadinessInput = {
  connected: true,
  siteName: "mirn-rossi",
  audience: "family",
  gated: false,
  loginList: [],
  inviteList: [],
  reason: null,
};

describe("publish readiness", () => {
  it.each<[string, Partial<ReadinessInput>, string, boolean]>([
    ["public needs no gate", { audience: "public" }, "Not required (public mode)", true],
    ["two login e-mails", { gated: true, loginList: ["a@x", "b@x"] }, "2 emails can log in", true],
    ["one login e-mail", { gated: true, loginList: ["a@x"] }, "1 email can log in", true],
    [
      "three invited, no gate",
      { inviteList: ["a@x", "b@x", "c@x"], reason: "no_app" },
      "Login not on yet — 3 email(s) invited; use “Turn on login”.",
      false,
    ],
    ["no credentials", { reason: "missing_credentials" }, "Login not checked yet — connect Cloudflare first.", false],
    [
      "gate without e-mails",
      { reason: "no_emails" },
      "Login is on, but no emails are allowed in yet — add invite emails, then use “Turn on login”.",
      false,
    ],
    ["no application", { reason: "no_app" }, "Login is not on yet — add invite emails, then use “Turn on login”.", false],
    ["gated without e-mails is not ok", { gated: true }, "Login is not on yet — add invite emails, then use “Turn on login”.", false],
  ])("%s", (_name, input, text, ok) => {
    const row = publishReadiness({ ...base, ...input }).rows[2];
    expect(row).toEqual({ label: "Access & login", ok, text });
  });

  it("is ready only when all three rows are", () => {
    const ready = publishReadiness({ ...base, audience: "public" });
    expect(ready.rows[3]).toEqual({ label: "Ready to publish", ok: true, text: "Yes — publish when you’re ready" });
    expect(ready.hint).toBe("Everything is ready — a family site will ask visitors to sign in.");
    const waiting = publishReadiness({ ...base, audience: "public", connected: false, siteName: "  " });
    expect(waiting.rows.map((r) => r.text)).toEqual([
      "Connect Cloudflare first — use “Check” under Publish online.",
      "Site name needed — auto-filled as mirn-<project>.",
      "Not required (public mode)",
      "Not yet — fix the item above.",
    ]);
    expect(waiting.hint).toBe("Almost there — fix what’s marked above, then use “Check first”.");
  });
});

describe("classifyPublishError", () => {
  const refusal =
    "error: Family publish blocked: Cloudflare Access is not on for mirn-rossi.pages.dev — turn on login first, or pass --allow-ungated";
  it.each<[string, string, "family" | "public", string]>([
    ["a gate refusal for family", refusal, "family", LOGIN_NEEDED],
    ["the same refusal for public is shown as it is", refusal, "public", refusal],
    ["a missing token, family", "CLOUDFLARE_API_TOKEN required to apply Access (or use --dry-run)", "family", CLOUDFLARE_NOT_CONNECTED],
    ["a missing token, public", "set CLOUDFLARE_API_TOKEN", "public", CLOUDFLARE_NOT_CONNECTED],
    ["wrangler's failure", "error: wrangler pages deploy failed (exit 1). Run `wrangler login`", "family", CLOUDFLARE_NOT_CONNECTED],
    ["login alone, family", "please log in: login expired", "family", LOGIN_NEEDED],
    ["login alone, public", "login expired", "public", "login expired"],
    ["a Cloudflare API error", "Cloudflare API GET /accounts → HTTP 500: oops", "public", CLOUDFLARE_NOT_CONNECTED],
    ["a privacy failure is shown as it is", "privacy assert failed: SSN in index.html", "family", "privacy assert failed: SSN in index.html"],
    ["blank stays blank", "   ", "family", "   "],
  ])("%s", (_name, text, audience, expected) => {
    expect(classifyPublishError(text, audience)).toBe(expected);
  });
});

describe("invite addresses", () => {
  it.each<[string, string[], string | null]>([
    ["", [], "Enter a valid email to invite"],
    ["cousin", [], "Enter a valid email to invite"],
    ["a@x.it", ["a@x.it"], "That email is already on the list"],
    ["b@x.it", ["a@x.it"], null],
  ])("%s", (address, list, problem) => {
    expect(inviteProblem(address, list)).toBe(problem);
  });
});
