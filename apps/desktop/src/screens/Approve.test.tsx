import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ApproveScreen } from "./Approve";
import { LocaleProvider } from "../lib/i18n";
import { forgetProjectList } from "../lib/engine";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { ApproveProps } from "./props";
import type { MirnResponse } from "../lib/types";

let bridge: FakeBridge;
let confirm: ReturnType<typeof vi.fn<(question?: string) => boolean>>;

const newPerson = {
  proposal_id: "prop_1",
  xref: "@I1@",
  fact: { tag: "BIRT", date: "1897-03-02", place: null },
  evidence_packet_id: "ep_person_1",
  status: "pending",
  creates_indi: true,
  display_name: "Maria Rossi",
};
const unknown = { ...newPerson, proposal_id: "prop_2", xref: "@unknown@", creates_indi: false, display_name: "" };
const hint = { ...unknown, proposal_id: "prop_3", xref: "@HINT12@" };

beforeEach(() => {
  forgetProjectList();
  bridge = new FakeBridge().install();
  bridge.onRun("project.list", ok([{ project_id: "rossi" }, { project_id: "bianchi" }]));
  bridge.on("mirn_project_status", { people: [{ xref: "@I9@", name: "Nonna Lucia" }] });
  confirm = vi.fn<(question?: string) => boolean>(() => true);
  window.confirm = confirm;
});

function renderApprove(props: Partial<ApproveProps> = {}) {
  const all: ApproveProps = {
    projectId: "rossi",
    onProjectChange: vi.fn(),
    onOpenResearch: vi.fn(),
    onOpenTree: vi.fn(),
    onStatusDirty: vi.fn(),
    ...props,
  };
  const view = render(
    <LocaleProvider>
      <ApproveScreen {...all} />
    </LocaleProvider>,
  );
  return {
    ...all,
    again: (next: Partial<ApproveProps>) =>
      view.rerender(
        <LocaleProvider>
          <ApproveScreen {...all} {...next} />
        </LocaleProvider>,
      ),
  };
}

describe("Approve", () => {
  it("approves after the confirmation with a token asked for then, and remembers the person", async () => {
    let queue = [newPerson];
    bridge.onRun("truth.review", () => ok(queue));
    bridge.on("mirn_issue_confirm_token", "tok-1");
    bridge.onRun("truth.approve", () => {
      queue = [];
      return ok({ ...newPerson, status: "approved" });
    });
    const approve = renderApprove();
    await screen.findByText("1 suggestion(s) waiting");
    const card = screen.getByText("Maria Rossi").closest("li")!;
    expect(card.textContent).toContain("New person · 1897-03-02 · prop_1");
    confirm.mockImplementation(() => {
      expect(bridge.count("mirn_issue_confirm_token")).toBe(0);
      return true;
    });
    await userEvent.click(within(card).getByRole("button", { name: "Add to tree" }));
    await screen.findByText("Added Maria Rossi to your family tree. Open Tree to see them.");
    expect(confirm.mock.calls[0]?.[0]).toBe(
      "Add Maria Rossi to your family tree?\n\nThis creates one person. You only need to do this once for them.",
    );
    expect(bridge.runs().find((r) => r.cmd === "truth.approve")?.args).toEqual({
      proposalId: "prop_1",
      approvedBy: "human",
      confirmToken: "tok-1",
    });
    expect(JSON.parse(sessionStorage.getItem("mirn.activeSubject.v1") ?? "{}").rossi).toMatchObject({
      name: "Maria Rossi",
      year: "1897",
      place: "",
      status: "on_tree",
    });
    expect(approve.onStatusDirty).toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "See it on your tree →" }));
    expect(approve.onOpenTree).toHaveBeenCalledWith("rossi");
    approve.again({ projectId: "bianchi" });
    expect(screen.getByRole("button", { name: "See it on your tree →" })).toBeTruthy();
  });

  it("asks for no token when the confirmation is cancelled, and shows the gate's refusal", async () => {
    bridge.onRun("truth.review", ok([newPerson]));
    bridge.on("mirn_issue_confirm_token", "tok-1");
    bridge.onRun("truth.approve", failed("confirm token missing or expired", "", "CONFIRM_REQUIRED"));
    renderApprove();
    const add = await screen.findByRole("button", { name: "Add to tree" });
    confirm.mockReturnValue(false);
    await userEvent.click(add);
    expect(bridge.count("mirn_issue_confirm_token")).toBe(0);
    expect(screen.getByText("1 suggestion(s) waiting")).toBeTruthy();
    confirm.mockReturnValue(true);
    await userEvent.click(add);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Could not add Maria Rossi to the tree — confirm again when asked, then retry");
    expect(alert.textContent).not.toContain("confirm token missing or expired");
    await userEvent.click(within(alert).getByRole("button", { name: "Details" }));
    expect(alert.textContent).toContain("confirm token missing or expired");
    expect(screen.getByText("Maria Rossi")).toBeTruthy();
  });

  it("explains unattached finds and still rejects them", async () => {
    let queue: object[] = [unknown, hint];
    bridge.onRun("truth.review", () => ok(queue));
    bridge.onRun("truth.reject", (req) => {
      queue = queue.filter((p) => (p as { proposal_id: string }).proposal_id !== req.args.proposalId);
      return ok({});
    });
    renderApprove();
    await screen.findByText("2 suggestion(s) waiting");
    const cards = screen.getAllByRole("listitem");
    for (const card of cards) {
      expect(within(card).getByText("Not attached to anyone yet")).toBeTruthy();
      const add = within(card).getByRole("button", { name: "Add to tree" });
      expect(add).toHaveProperty("disabled", true);
      expect(add.title).toMatch(/not attached to a person yet/);
      expect(card.textContent).toContain("BIRT");
    }
    await userEvent.click(within(cards[1]!).getByRole("button", { name: "Reject" }));
    await screen.findByText("Rejected prop_3");
    await userEvent.click(within(screen.getByRole("listitem")).getByRole("button", { name: "Reject" }));
    await screen.findByText("Rejected prop_2");
    expect(screen.getByText(/Nothing waiting yet/)).toBeTruthy();
    expect(confirm).not.toHaveBeenCalled();
  });

  it("shows the evidence and reveals its file", async () => {
    bridge.onRun("truth.review", ok([{ ...newPerson, xref: "@I9@", creates_indi: false, display_name: "" }]));
    bridge.onRun("truth.packet", ok({ packet_id: "ep_person_1", person_refs: [], claim: {}, path: "/v/rossi/inbox/evidence/ep_person_1.json" }));
    bridge.on("mirn_reveal_path", null);
    renderApprove();
    expect(await screen.findByText("Nonna Lucia")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "View evidence" }));
    const drawer = await screen.findByRole("complementary", { name: "Evidence · ep_person_1" });
    expect(drawer.textContent).toContain("Person: —");
    expect(drawer.textContent).toContain("Claim: —");
    await userEvent.click(within(drawer).getByRole("button", { name: "Reveal folder" }));
    await screen.findByText("Evidence file shown in the file manager");
    expect(bridge.calls.find((c) => c.name === "mirn_reveal_path")?.args).toEqual({
      path: "/v/rossi/inbox/evidence/ep_person_1.json",
    });
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("complementary")).toBeNull();
  });

  it("applies a queue only while its project is still selected", async () => {
    const rossi = bridge.defer<MirnResponse>("truth.review", { run: true });
    bridge.onRun("truth.review", ok([]));
    const approve = renderApprove();
    await waitFor(() => expect(bridge.runs().filter((r) => r.cmd === "truth.review")).toHaveLength(1));
    approve.again({ projectId: "bianchi" });
    await screen.findByText("Nothing waiting");
    await act(async () => rossi.resolve(ok([newPerson])));
    expect(screen.queryByText("Maria Rossi")).toBeNull();
    expect(screen.getByText("Pending suggestions (0)")).toBeTruthy();
  });
});
