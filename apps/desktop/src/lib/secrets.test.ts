import { describe, expect, it } from "vitest";
import { maskedValue, statusLine, type Outcome } from "./secrets";

describe("secrets status line", () => {
  it.each<[string, Outcome, string]>([
    ["ok without argv", { ok: true, action: "registry" }, "registry ok (exit 0)"],
    [
      "redacted items dropped before the first eight",
      {
        ok: true,
        action: "secret.add",
        exitCode: 0,
        argv: ["mirn", "vault", "secret", "add", "<redacted>", "--project", "rossi", "<redacted>", "--person", "@I1@", "--kind"],
      },
      "secret.add ok (exit 0) argv=[mirn vault secret add --project rossi --person @I1@…]",
    ],
    ["exit code shown", { ok: true, action: "registry", exitCode: 3, argv: ["mirn"] }, "registry ok (exit 3) argv=[mirn…]"],
    [
      "an SSN in a failure is masked",
      { ok: false, action: "secret.reveal", message: "bad value 123-45-6789 and 987-65-4321" },
      "Could not reveal the secret — check Details and try again\n\n--- details ---\nbad value XXX-XX-XXXX and XXX-XX-XXXX",
    ],
    [
      "nine digits without dashes are not",
      { ok: false, action: "secret.add", message: "value 123456789 refused" },
      "Could not add the secret — check Details and try again\n\n--- details ---\nvalue 123456789 refused",
    ],
    [
      "no message",
      { ok: false, action: "registry", message: null },
      "Could not read the list of secrets — check Details and try again\n\n--- details ---\nunknown error",
    ],
  ])("%s", (_name, outcome, line) => {
    expect(statusLine(outcome)).toBe(line);
  });

  it.each<[string, string, string]>([
    ["123456789", "6789", "••••6789"],
    ["12", "", "••••"],
    ["1234", "12", "••••"],
    ["secretvalue", "", "••••alue"],
    ["secretvalue", "12345", "••••alue"],
  ])("masks %s with last4 %s", (value, last4, shown) => {
    expect(maskedValue(value, last4)).toBe(shown);
    expect(shown.startsWith("\u2022\u2022\u2022\u2022")).toBe(true);
  });
});
