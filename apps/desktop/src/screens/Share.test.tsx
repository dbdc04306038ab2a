import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ShareScreen } from "./Share";
import { LocaleProvider } from "../lib/i18n";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { MirnResponse } from "../lib/types";
import type { ShareProps } from "./props";

let bridge: FakeBridge;

const gate = (emails: string[], local: string[] = []) =>
  ok({ gated: emails.length > 0, domain: "x.pages.dev", emails, local_emails: local, app_id: "a", reason: emails.length > 0 ? null : "no_app" });
const connected = ok({ ok: true, hint: "ok", token_set: true, account_set: true });

beforeEach(() => {
  bridge = new FakeBridge().install();
  bridge.onRun("share.accessStatus", gate([]));
  bridge.onRun("share.cfCheck", connected);
  bridge.on("mirn_issue_confirm_token", "tok-1");
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function renderShare(props: Partial<ShareProps> = {}) {
  const all: ShareProps = { projectId: "rossi", onProjectChange: vi.fn(), ...props };
  const tree = (next: Partial<ShareProps>) => (
    <LocaleProvider>
      <ShareScreen {...all} {...next} />
    </LocaleProvider>
  );
  const view = render(tree({}));
  return { ...all, again: (next: Partial<ShareProps>) => view.rerender(tree(next)) };
}

const sent = (cmd: string) => bridge.runs().filter((r) => r.cmd === cmd);
const row = (label: string) => screen.getByText(label).closest("li")?.textContent ?? "";

describe("Share setup", () => {
  it("loads the gate at once, checks the connection 600 ms later, and names the site as the project", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    renderShare();
    await act(async () => {});
    expect(sent("share.accessStatus").map((r) => [r.projectId, r.args])).toEqual([["rossi", { pagesProject: "mirn-rossi" }]]);
    expect(sent("share.cfCheck")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(599));
    expect(sent("share.cfCheck")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(sent("share.cfCheck")).toHaveLength(1);
    expect(row("Cloudflare account")).toContain("Connected");
    expect(row("Access & login")).toContain("Login is not on yet — add invite emails, then use “Turn on login”.");
  });

  it("drops a gate status of the previous project that arrives after a change", async () => {
    const late = bridge.defer<MirnResponse>("share.accessStatus", { run: true });
    const share = renderShare({ projectId: "Rossi_Old" });
    await waitFor(() => expect(sent("share.accessStatus")).toHaveLength(1));
    expect((screen.getByLabelText("Site name") as HTMLInputElement).value).toBe("mirn-Rossi_Old");
    share.again({ projectId: "bianchi" });
    await waitFor(() => expect(sent("share.accessStatus")).toHaveLength(2));
    await act(async () => late.resolve(gate(["aunt@old.example"], ["aunt@old.example"])));
    expect(screen.getByText("No one invited yet.")).toBeTruthy();
    expect(screen.getByText("No Cloudflare Access login list loaded yet.")).toBeTruthy();
  });

  it("edits the invite list, applies it after a confirmation with a token, and stops following the gate while dirty", async () => {
    const confirm = vi.fn((_question: string) => true);
    vi.stubGlobal("confirm", confirm);
    bridge.onRun("share.accessStatus", gate(["old@x.it"], ["old@x.it"]));
    bridge.onRun("share.accessPlan", (req) => ok({ dry_run: !req.args.apply, action: "updated", emails: req.args.emails }));
    renderShare();
    await screen.findByText("old@x.it");
    const field = screen.getByLabelText("Email");
    await userEvent.type(field, "Cousin@Example.COM {Enter}");
    await userEvent.type(field, "cousin@example.com{Enter}");
    expect(screen.getByRole("alert").textContent).toContain("That email is already on the list");
    await userEvent.clear(field);
    await userEvent.type(field, "nobody{Enter}");
    expect(screen.getByRole("alert").textContent).toContain("Enter a valid email to invite");
    await userEvent.click(screen.getByRole("button", { name: "Remove old@x.it" }));
    expect(screen.getByText(/local edits not applied yet/)).toBeTruthy();
    // A gate status while dirty updates the login list only.
    await userEvent.click(screen.getByRole("button", { name: "Refresh login list" }));
    await waitFor(() => expect(sent("share.accessStatus").length).toBeGreaterThan(1));
    expect(screen.queryByRole("button", { name: "Remove old@x.it" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: /Apply changes…/ }));
    await screen.findByText("Login updated for 1 email(s) — removed addresses are revoked on apply");
    expect(confirm.mock.calls[0]?.[0]).toBe(
      "Turn on login so only these people can open the site?\n\ncousin@example.com\n\nRemoved emails lose access on next login (or within about 24h).\n\nContinue?",
    );
    expect(sent("share.accessPlan").at(-1)?.args).toEqual({
      pagesProject: "mirn-rossi",
      emails: ["cousin@example.com"],
      apply: true,
      confirmToken: "tok-1",
    });
    expect(screen.getByRole("button", { name: /Turn on login…/ })).toBeTruthy();
  });

  it("opens no dialog when the connection check fails", async () => {
    const confirm = vi.fn((_question: string) => true);
    vi.stubGlobal("confirm", confirm);
    bridge.onRun("share.cfCheck", failed('{"ok": false}'));
    renderShare();
    await userEvent.click(screen.getByRole("button", { name: "Publish…" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Cloudflare check failed — see the setup status above."));
    expect(confirm).not.toHaveBeenCalled();
    expect(sent("share.deploy")).toHaveLength(0);
  });

  it("publishes without login after its own question, and classifies a gate refusal", async () => {
    const confirm = vi.fn((_question: string) => true);
    vi.stubGlobal("confirm", confirm);
    bridge.onRun("share.deploy", (req) =>
      req.args.allowUngated
        ? ok({ url: "https://mirn-rossi.pages.dev", project_name: "mirn-rossi", dry_run: false })
        : failed("error: Family publish blocked: Cloudflare Access is not on for mirn-rossi.pages.dev; turn on login first, or pass --allow-ungated"),
    );
    renderShare();
    await userEvent.click(screen.getByRole("button", { name: "Publish…" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Login needs to be on before publishing a family site"));
    await userEvent.click(screen.getByRole("button", { name: "Publish without login…" }));
    await screen.findByText("Published (ungated — public until login is on) · https://mirn-rossi.pages.dev");
    expect(confirm.mock.calls[1]?.[0]).toBe("Publish without login?\n\nSite: mirn-rossi\nThis link is public until login is on.\n\nContinue?");
    expect(sent("share.deploy").at(-1)?.args).toMatchObject({ dryRun: false, allowUngated: true, confirmToken: "tok-1", mode: "family" });
    expect(screen.getByRole("button", { name: "https://mirn-rossi.pages.dev" })).toBeTruthy();
  });

  it("clears the site address after a failed Check first, keeps it after a failed publish", async () => {
    vi.stubGlobal("confirm", () => true);
    bridge.onRun("share.deploy", ok({ url: "https://mirn-rossi.pages.dev", dry_run: true }));
    renderShare();
    await userEvent.click(screen.getByRole("button", { name: "Check first" }));
    await screen.findByText("Will be at https://mirn-rossi.pages.dev (not live yet)");
    bridge.onRun("share.deploy", failed("truth.ged not found for project rossi"));
    await userEvent.click(screen.getByRole("button", { name: "Publish…" }));
    await waitFor(() => expect(screen.getByRole("alert")).toBeTruthy());
    expect(screen.getByText("Will be at https://mirn-rossi.pages.dev (not live yet)")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Check first" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("import your tree (GEDCOM) on Home first"));
    expect(screen.queryByText(/Will be at/)).toBeNull();
  });
});
