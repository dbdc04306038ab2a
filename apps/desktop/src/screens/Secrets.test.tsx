import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SecretsScreen } from "./Secrets";
import { LocaleProvider } from "../lib/i18n";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { MirnResponse } from "../lib/types";

let bridge: FakeBridge;
let registry: object[];

const withMeta = (reply: MirnResponse, argv: string[]): MirnResponse => ({ ...reply, meta: { argv, exitCode: 0, durationMs: 1 } });
const entry = { secret_id: "sec_0123456789abcdef", person_xref: "@I1@", kind: "ssn", last4: "6789" };

beforeEach(() => {
  bridge = new FakeBridge().install();
  registry = [];
  bridge.onRun("project.list", ok([{ project_id: "rossi" }]));
  bridge.onRun("vault.secret.registry", () =>
    withMeta(ok({ secrets: registry }), ["mirn", "vault", "secret", "registry", "list", "--project", "rossi"]),
  );
  bridge.on("mirn_issue_confirm_token", "tok-1");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function renderSecrets(initialProjectId: string | null = "rossi") {
  return render(
    <LocaleProvider>
      <SecretsScreen initialProjectId={initialProjectId} />
    </LocaleProvider>,
  );
}

const status = () => screen.getAllByRole("status").at(-1)?.textContent ?? "";
const sentOf = (cmd: string) => bridge.runs().filter((r) => r.cmd === cmd);

async function fillAdd(value: string) {
  await userEvent.type(screen.getByPlaceholderText("Person ID (e.g. @I1@)"), "@I1@");
  await userEvent.type(screen.getByPlaceholderText("Secret value"), value);
  await userEvent.click(screen.getByRole("button", { name: "Add…" }));
}

describe("Secrets add", () => {
  it("asks twice for a new envelope, sends nothing on a mismatch, then adds", async () => {
    bridge.onRun("vault.secret.add", () => {
      registry = [entry];
      return withMeta(ok({ raw: entry.secret_id }), ["mirn", "vault", "secret", "add", "<redacted>"]);
    });
    renderSecrets();
    await waitFor(() => expect(status()).toBe("registry ok (exit 0) argv=[mirn vault secret registry list --project rossi…] — 0 entries (last4 only)"));
    await fillAdd("123-45-6789");
    const dialog = screen.getByRole("dialog", { name: "Passphrase to encrypt secret" });
    expect(document.activeElement).toBe(screen.getByLabelText("Passphrase"));
    await userEvent.type(screen.getByLabelText("Passphrase"), "correct horse");
    await userEvent.type(screen.getByLabelText("Repeat passphrase"), "correct hrose");
    await userEvent.click(screen.getByRole("button", { name: "Add secret" }));
    expect(screen.getByRole("alert").textContent).toBe("Passphrases do not match — nothing was sent.");
    expect(sentOf("vault.secret.add")).toHaveLength(0);
    expect((screen.getByLabelText("Passphrase") as HTMLInputElement).value).toBe("");

    await userEvent.type(screen.getByLabelText("Passphrase"), "correct horse");
    await userEvent.type(screen.getByLabelText("Repeat passphrase"), "correct horse");
    await userEvent.click(screen.getByRole("button", { name: "Add secret" }));
    expect(dialog.isConnected).toBe(false);
    await waitFor(() => expect(status()).toContain("— 1 entry (last4 only)"));
    expect(sentOf("vault.secret.add")[0]?.args).toEqual({
      person: "@I1@",
      kind: "ssn",
      value: "123-45-6789",
      passphrase: "correct horse",
    });
    expect((screen.getByPlaceholderText("Secret value") as HTMLInputElement).value).toBe("");

    // With a registry, one passphrase is enough.
    await fillAdd("42");
    expect(screen.queryByLabelText("Repeat passphrase")).toBeNull();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sentOf("vault.secret.add")).toHaveLength(1);
    for (const store of [localStorage, sessionStorage]) {
      for (let i = 0; i < store.length; i++) {
        const value = store.getItem(store.key(i) ?? "") ?? "";
        expect(value).not.toContain("correct horse");
        expect(value).not.toContain("6789");
      }
    }
  });

  it("keeps Tab inside the dialog and cancels on the backdrop", async () => {
    renderSecrets();
    await waitFor(() => expect(status()).toContain("0 entries"));
    await fillAdd("x");
    const field = screen.getByLabelText("Passphrase");
    await userEvent.type(field, "abc");
    // Passphrase, Repeat, Cancel (the confirm button waits for the repeat).
    await userEvent.tab();
    await userEvent.tab();
    await userEvent.tab();
    expect(document.activeElement).toBe(field);
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.mouseDown(document.querySelector(".modal-backdrop") as Element);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sentOf("vault.secret.add")).toHaveLength(0);
  });
});

describe("Secrets reveal", () => {
  beforeEach(() => {
    registry = [entry];
  });

  it("confirms, takes a token, keeps digits as text, masks it, and drops it after 60 s", async () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    bridge.onRun("vault.secret.reveal", withMeta(ok({ raw: "012-34-6789" }), ["mirn", "vault", "secret", "reveal", "<redacted>"]));
    renderSecrets();
    await userEvent.click(await screen.findByRole("button", { name: "Reveal…" }));
    expect(confirm).toHaveBeenCalledWith(
      "Reveal secret sec_0123… (ssn, last4 6789)?\n\nThis is audited. Passphrase required. Value is shown once in-app (not logged).",
    );
    expect(screen.queryByRole("dialog")).toBeNull();
    confirm.mockReturnValue(true);
    await userEvent.click(screen.getByRole("button", { name: "Reveal…" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(bridge.count("mirn_issue_confirm_token")).toBe(0);

    vi.useFakeTimers({ shouldAdvanceTime: true });
    await userEvent.click(screen.getByRole("button", { name: "Reveal…" }));
    await userEvent.type(screen.getByLabelText("Passphrase"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "Reveal" }));
    await screen.findByText("Revealed (session only · clears in 60s)");
    expect(sentOf("vault.secret.reveal")[0]?.args).toEqual({ secretId: entry.secret_id, passphrase: "pw", confirmToken: "tok-1" });
    expect(document.querySelector(".revealed-value")?.textContent).toBe("••••6789");
    expect(status()).toBe("secret.reveal ok (exit 0) argv=[mirn vault secret reveal…] — value held in UI only (masked; copy is explicit)");

    act(() => vi.advanceTimersByTime(50_000));
    await userEvent.click(screen.getByRole("button", { name: "Show once" }));
    expect(document.querySelector(".revealed-value")?.textContent).toBe("012-34-6789");
    // The toggle restarted the minute.
    act(() => vi.advanceTimersByTime(50_000));
    expect(screen.getByText("Revealed (session only · clears in 60s)")).toBeTruthy();
    act(() => vi.advanceTimersByTime(10_001));
    expect(screen.queryByText("Revealed (session only · clears in 60s)")).toBeNull();
  });

  it.each<[string, MirnResponse, string]>([
    ["a bare number is never text", ok(123456789), "secret.reveal ok but no value in response."],
    ["an SSN in a failure is masked", failed("wrong passphrase for 123-45-6789"), "Could not reveal the secret — check Details and try again"],
  ])("%s", async (_name, reply, text) => {
    vi.stubGlobal("confirm", () => true);
    bridge.onRun("vault.secret.reveal", reply);
    renderSecrets();
    await userEvent.click(await screen.findByRole("button", { name: "Reveal…" }));
    await userEvent.type(screen.getByLabelText("Passphrase"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "Reveal" }));
    await waitFor(() => expect(status()).toMatch(new RegExp(`^${text}`)));
    const details = screen.queryByRole("button", { name: "Details" });
    if (details) await userEvent.click(details);
    expect(status()).not.toMatch(/123-45-6789/);
    if (details) expect(status()).toContain("wrong passphrase for XXX-XX-XXXX");
    expect(screen.queryByText("Revealed (session only · clears in 60s)")).toBeNull();
  });

  it("drops a revealed value on a registry refresh", async () => {
    vi.stubGlobal("confirm", () => true);
    bridge.onRun("vault.secret.reveal", ok({ raw: "secret-value" }));
    renderSecrets();
    await userEvent.click(await screen.findByRole("button", { name: "Reveal…" }));
    await userEvent.type(screen.getByLabelText("Passphrase"), "pw{Enter}");
    await screen.findByText("Revealed (session only · clears in 60s)");
    await userEvent.click(screen.getByRole("button", { name: "Refresh registry" }));
    await waitFor(() => expect(screen.queryByText("Revealed (session only · clears in 60s)")).toBeNull());
  });
});

describe("Secrets projects", () => {
  it.each<[string, () => void, string]>([
    ["none", () => bridge.onRun("project.list", ok([])), "No projects in vault — create one on Home first."],
    ["a thrown failure without a message", () => bridge.failRun("project.list", ""), "Could not list your projects — check Details and try again Details"],
  ])("with %s", async (_name, script, text) => {
    script();
    renderSecrets(null);
    await waitFor(() => expect(status()).toBe(text));
  });
});
