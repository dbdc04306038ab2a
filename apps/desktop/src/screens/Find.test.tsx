import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FindScreen } from "./Find";
import { requestAutoFind, bumpFindGeneration } from "../lib/autoFind";
import { forgetProjectList } from "../lib/engine";
import { LocaleProvider } from "../lib/i18n";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { MirnResponse } from "../lib/types";
import type { FindProps } from "./props";

let bridge: FakeBridge;

const link = (label: string, ladder = "stato_civile") => ({ label, url: `https://antenati.example/${encodeURIComponent(label)}`, ladder });

function subject(name: string, place: string, year: number | null, links = [link(`browse ${name}`)], card?: object) {
  return {
    person: { name, surname: name.split(" ").pop(), place, birth_year: year },
    open_urls: links,
    ...(card ? { next_action: card } : {}),
  };
}

function plan(subjects: object[]): MirnResponse {
  return ok({ schema_version: 1, subjects, paths: { playbook_dir: "/v/rossi/playbook" } });
}

beforeEach(() => {
  forgetProjectList();
  bridge = new FakeBridge().install();
  bridge.onRun("project.list", ok([{ project_id: "rossi" }, { project_id: "bianchi" }]));
  bridge.on("mirn_project_status", { people: [{ xref: "@I1@", name: "Vito Greco" }] });
  bridge.onRun("citizenship.status", failed("No citizenship plan yet — run `mirn citizenship checklist` first"));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function renderFind(props: Partial<FindProps> = {}) {
  const all: FindProps = {
    projectId: "rossi",
    onProjectChange: vi.fn(),
    onOpenInbox: vi.fn(),
    onOpenApprove: vi.fn(),
    researchFocus: 1,
    onStatusDirty: vi.fn(),
    ...props,
  };
  const tree = (next: Partial<FindProps>) => (
    <LocaleProvider>
      <FindScreen {...all} {...next} />
    </LocaleProvider>
  );
  const view = render(tree({}));
  return { ...all, again: (next: Partial<FindProps>) => view.rerender(tree(next)), unmount: view.unmount };
}

const planCalls = () => bridge.runs().filter((r) => r.cmd === "find.plan").length;

describe("Find links", () => {
  it("builds on the first visit, selects the last searchable subject and serves the cache afterwards", async () => {
    bridge.onRun(
      "find.plan",
      plan([
        subject("Rosa Esposito", "Bitonto", 1902),
        subject("Unknown", "", null),
        subject("Vito Greco", "Bari", 1860),
        subject("Anna Lella", "", 1901),
      ]),
    );
    const find = renderFind();
    await screen.findByText("Ready · 3 people — showing links for Anna Lella. Pick someone else above if needed.");
    const chooser = screen.getByRole("combobox", { name: "Who are you searching for?" });
    expect([...(chooser as HTMLSelectElement).options].map((o) => o.text)).toEqual([
      "Rosa Esposito · Bitonto · 1902",
      "Vito Greco · Bari · 1860",
      "Anna Lella · 1901",
    ]);
    await userEvent.selectOptions(chooser, "0");
    expect(screen.getByRole("heading", { name: "Rosa Esposito · Bitonto · 1902" })).toBeTruthy();
    find.unmount();

    // A reload in the same session: the cached links, no engine call.
    renderFind({ researchFocus: 2 });
    await screen.findByText("Links still here — click Open again anytime (opens in your browser).");
    expect(screen.getByRole("heading", { name: "Rosa Esposito · Bitonto · 1902" })).toBeTruthy();
    expect(planCalls()).toBe(1);
  });

  it("rebuilds on a visit after a note raised the generation, and on an auto-find exactly once", async () => {
    bridge.onRun("find.plan", plan([subject("Rosa Esposito", "Bitonto", 1902)]));
    const find = renderFind();
    await screen.findByText(/^Ready — click the first Open link for Rosa/);
    find.again({ researchFocus: 2 });
    expect(planCalls()).toBe(1);
    bumpFindGeneration();
    find.again({ researchFocus: 3 });
    await waitFor(() => expect(planCalls()).toBe(2));
    await waitFor(() => expect(screen.getByRole("button", { name: "Rebuild search links" })).toHaveProperty("disabled", false));
    // The listener sees it first; the next visit finds nothing to take.
    act(() => requestAutoFind());
    await waitFor(() => expect(planCalls()).toBe(3));
    await waitFor(() => expect(screen.getByRole("button", { name: "Rebuild search links" })).toHaveProperty("disabled", false));
    find.again({ researchFocus: 4 });
    expect(planCalls()).toBe(3);
  });

  it.each([
    ["no subjects", [], "No people found yet."],
    ["none searchable", [subject("Unknown", "", null), subject("Maria", "born in 1900", null)], "I couldn't tell who to search for."],
  ])("with %s shows its text, Open Documents → and keeps no cache", async (_name, subjects, text) => {
    bridge.onRun("find.plan", plan(subjects));
    renderFind();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain(text));
    expect(screen.getByRole("button", { name: "Open Documents →" })).toBeTruthy();
    expect(sessionStorage.getItem("mirn.findPlanCache.v1")).toBeNull();
  });

  it("drops a late plan after a project change, and busy still ends", async () => {
    const late = bridge.defer<MirnResponse>("find.plan", { run: true });
    const find = renderFind();
    await waitFor(() => expect(planCalls()).toBe(1));
    bridge.onRun("find.plan", plan([subject("Bianca Bianchi", "Lecce", 1899)]));
    find.again({ projectId: "bianchi" });
    await screen.findByText(/^Ready — click the first Open link for Bianca/);
    await act(async () => late.resolve(plan([subject("Rosa Esposito", "Bitonto", 1902)])));
    expect(screen.queryByText(/Rosa/)).toBeNull();
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem("mirn.findPlanCache.v1") ?? "{}").projectId).toBe("bianchi"));
    expect(screen.getByRole("button", { name: "Rebuild search links" })).toHaveProperty("disabled", false);
  });

  it("splits the card's links, adds the browse hint to a failed opening and stores the link before Documents", async () => {
    const card = {
      title: "Start with the births of Bitonto",
      why: "She was born there.",
      actions: ["Open the register"],
      open_link_labels: ["FamilySearch records"],
      done_when: "You have her act.",
    };
    bridge.onRun(
      "find.plan",
      plan([
        subject(
          "Rosa Esposito",
          "Bitonto",
          1902,
          [link("Antenati browse"), link("FamilySearch records", "us_vitals"), link("1902 only", "stato_civile_year"), link("Parents", "stato_civile_climb")],
          card,
        ),
      ]),
    );
    const find = renderFind();
    await screen.findByText("Do this next");
    expect(screen.getByText(/log in in your browser first/)).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /FamilySearch records/ }).map((b) => b.textContent)).toEqual([
      "Open & check: FamilySearch records",
      "Open only",
    ].slice(0, 1));
    expect(screen.getByRole("button", { name: "Open only" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Open & check: 1902 only" })).toBeNull();
    expect(screen.getByRole("button", { name: "Open & check: Parents" })).toBeTruthy();

    bridge.fail("mirn_open_research_url", "host not on the research allowlist: evil.example");
    await userEvent.click(screen.getByRole("button", { name: "Open Antenati browse" }));
    const refused = screen.getByRole("alert");
    expect(refused.textContent).toContain(
      "Could not open Antenati browse — if this keeps failing, rebuild links and try the first “browse” Antenati link",
    );
    await userEvent.click(within(refused).getByRole("button", { name: "Details" }));
    expect(refused.textContent).toContain("host not on the research allowlist: evil.example");

    bridge.on("mirn_open_research_url", null);
    let stored: unknown = null;
    vi.mocked(find.onOpenInbox).mockImplementation(() => {
      stored = JSON.parse(sessionStorage.getItem("mirn.assistiveFind.pending.v1") ?? "null");
    });
    await userEvent.click(screen.getByRole("button", { name: "Open & check: Antenati browse" }));
    expect(find.onOpenInbox).toHaveBeenCalledWith("rossi");
    expect(stored).toMatchObject({ label: "Antenati browse", projectId: "rossi", url: link("Antenati browse").url });
  });

  it("shows the duplicate answer, then adds the different person with force", async () => {
    bridge.onRun("find.plan", plan([subject("Rosa Esposito", "Bitonto", 1902, [link("x")], { title: "Next" })]));
    bridge.onRun("truth.propose-person", (req) =>
      req.args.force
        ? ok({ proposal_id: "prop_2" })
        : failed("[ALREADY_ON_TREE] Rosa Esposito is already on your tree (@I3@)."),
    );
    const find = renderFind();
    await userEvent.click(await screen.findByRole("button", { name: "Add Rosa to tree (Approve once)" }));
    await screen.findByRole("heading", { name: "Already on your tree" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Add Rosa to tree (Approve once)" })).toHaveProperty("disabled", true);
    await userEvent.click(screen.getByRole("button", { name: "This is a different person — add anyway" }));
    await waitFor(() => expect(find.onOpenApprove).toHaveBeenCalledWith("rossi"));
    const sent = bridge.runs().filter((r) => r.cmd === "truth.propose-person").map((r) => r.args);
    expect(sent).toEqual([
      { name: "Rosa Esposito", place: "Bitonto", birthYear: "1902" },
      { name: "Rosa Esposito", place: "Bitonto", birthYear: "1902", force: true },
    ]);
    expect(await screen.findByRole("button", { name: "Already queued — open Approve →" })).toBeTruthy();
  });
});

describe("citizenship checklist panel", () => {
  const planReply = (status = "identified") =>
    ok({
      schema_version: 2,
      pathway: { id: "JS_ADMIN_CONSULATE", title: "Consulate" },
      triage: { red_flags: [{ code: "RF_X", title: "Check this" }], soft_flags: [] },
      documents: [
        { doc_id: "DOC_b", title: "B", filing_grade: false, status },
        { doc_id: "DOC_a", title: "A", filing_grade: true, requirement: "required", status: "filed" },
      ],
      stages: Array.from({ length: 10 }, (_, i) => ({ step: i + 1, title: `Stage ${i + 1}` })),
      paths: { playbook_dir: "/v/rossi/playbook" },
    });

  it("sets the country's flags, builds with them and keeps the old status after a failed change", async () => {
    bridge.onRun("find.plan", plan([]));
    bridge.onRun("citizenship.checklist", planReply());
    renderFind({ researchFocus: 0 });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Issuing country" }), "CH");
    const special = screen.getByText("Special situations (optional)").closest("details") as HTMLDetailsElement;
    expect(special.open).toBe(true);
    await userEvent.click(screen.getByRole("checkbox", { name: /^Minor Issue/ }));
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Birth country for soil-title proof:" }), "VE");
    await userEvent.click(screen.getByRole("checkbox", { name: /^Minor Issue/ }));
    expect(screen.queryByRole("combobox", { name: "Birth country for soil-title proof:" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Build citizenship checklist" }));
    await screen.findByText(
      "Citizenship checklist · JS_ADMIN_CONSULATE · 1 red flag(s) · saved to playbook/CITIZENSHIP.md (not legal advice; never auto-files)",
    );
    expect(bridge.runs().find((r) => r.cmd === "citizenship.checklist")?.args).toEqual({
      authCountry: "CH",
      fromFind: true,
      flagChConv16: true,
      flagChNatDecree: true,
    });
    const docs = screen.getAllByRole("combobox", { name: /^Status for / });
    expect(docs.map((d) => d.getAttribute("aria-label"))).toEqual(["Status for DOC_a", "Status for DOC_b"]);
    expect((docs[0] as HTMLSelectElement).value).toBe("under_review");
    expect(document.querySelector(".doc-summary")?.textContent).toBe("Document status · 2 total · Identified 1 · Under review 1");
    expect(within(document.querySelector(".stages") as HTMLElement).getAllByRole("listitem")).toHaveLength(8);

    bridge.onRun("citizenship.status", failed("unknown doc_id 'DOC_b' for this pathway checklist"));
    fireEvent.change(screen.getByRole("combobox", { name: "Status for DOC_b" }), { target: { value: "received" } });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Could not update DOC_b — check Details and try again"));
    expect((screen.getByRole("combobox", { name: "Status for DOC_b" }) as HTMLSelectElement).value).toBe("identified");

    bridge.onRun("citizenship.status", planReply("received"));
    fireEvent.change(screen.getByRole("combobox", { name: "Status for DOC_b" }), { target: { value: "received" } });
    await screen.findByText("Updated DOC_b → Received");
    expect(bridge.runs().filter((r) => r.cmd === "citizenship.status").at(-1)?.args).toEqual({ docId: "DOC_b", status: "received" });
  });

  it("loads the saved plan silently on project load", async () => {
    bridge.onRun("citizenship.status", planReply());
    renderFind({ researchFocus: 0 });
    await screen.findByText(/Document status/);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Reveal playbook folder" })).toHaveProperty("disabled", false);
  });
});

describe("Find advanced tools", () => {
  beforeEach(() => bridge.onRun("find.plan", plan([])));

  it("asks before a real search, takes the token only after a yes, and never for Ancestry", async () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    bridge.on("mirn_issue_confirm_token", "tok-1");
    bridge.onRun("portal.run", ok({ packet_id: "ep_ant_1" }));
    bridge.onRun("truth.packets", ok([]));
    bridge.onRun("truth.review", ok([]));
    renderFind({ researchFocus: 0 });
    const real = screen.getByRole("button", { name: "Search Italian archives (Antenati) for real…" });
    await userEvent.click(real);
    expect(confirm).toHaveBeenCalledOnce();
    expect(bridge.count("mirn_issue_confirm_token")).toBe(0);
    expect(bridge.runs().some((r) => r.cmd === "portal.run")).toBe(false);

    confirm.mockReturnValue(true);
    await userEvent.click(real);
    await screen.findByText(/^Real search · Italian archives \(Antenati\) · find ep_ant_1 · no suggestions waiting/);
    expect(bridge.runs().find((r) => r.cmd === "portal.run")?.args).toEqual({
      portal: "antenati",
      mode: "live",
      confirmToken: "tok-1",
    });

    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Source" }), "ancestry");
    const ancestry = screen.getByRole("button", { name: "Search Ancestry for real…" });
    expect(ancestry).toHaveProperty("disabled", true);
    expect(ancestry.getAttribute("title")).toBe("Ancestry is practice-mode only");

    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Source" }), "fs");
    await userEvent.click(screen.getByRole("button", { name: "Practice this source (not real)" }));
    expect(screen.getByRole("alert").textContent).toContain("FamilySearch needs a task file — click “Make checklist” first, or pick a task…");
    vi.unstubAllGlobals();
  });

  it("sends a sha256 lower-cased and keeps Match only off for 63 characters", async () => {
    bridge.onRun("pipeline.match", ok({ candidates: [] }));
    renderFind({ researchFocus: 0 });
    const field = screen.getByRole("textbox", { name: "Source sha256" });
    const match = screen.getByRole("button", { name: "Match only" });
    fireEvent.change(field, { target: { value: "A".repeat(63) } });
    expect(match).toHaveProperty("disabled", true);
    fireEvent.change(field, { target: { value: ` ${"AB".repeat(32)} ` } });
    await userEvent.click(match);
    await screen.findByText("Match candidates (PROVISIONAL — review band only)");
    expect(bridge.runs().find((r) => r.cmd === "pipeline.match")?.args).toEqual({ sha: "ab".repeat(32) });
  });

  it("fills the FamilySearch task file from Make checklist, under the project's tasks folder", async () => {
    bridge.on("mirn_project_status", { people: [], vaultRoot: "/v/" });
    bridge.onRun("playbook.plan", ok([{ task_id: "t_ant", portal: "antenati" }, { task_id: "t_fs", portal: "fs" }]));
    renderFind({ researchFocus: 0 });
    await userEvent.click(screen.getByRole("button", { name: "Make checklist" }));
    await screen.findByText("Checklist ready · 2 next step(s) saved under /v/rossi/playbook/tasks");
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Source" }), "fs");
    expect((screen.getByRole("textbox", { name: "FamilySearch task file" }) as HTMLInputElement).value).toBe(
      "/v/rossi/playbook/tasks/t_fs.json",
    );
  });

  it("drops a practice run's follow-up after a project change", async () => {
    const late = bridge.defer<MirnResponse>("playbook.run", { run: true });
    bridge.onRun("truth.packets", ok([]));
    bridge.onRun("truth.review", ok([]));
    const find = renderFind({ researchFocus: 0 });
    await userEvent.click(screen.getByRole("button", { name: "Run practice records (not real)" }));
    find.again({ projectId: "bianchi" });
    await act(async () => late.resolve(ok({ raw: "cassette run: 2 evidence packets in inbox/evidence/" })));
    expect(bridge.runs().some((r) => r.cmd === "truth.packets")).toBe(false);
    expect(screen.queryByText(/Practice run finished/)).toBeNull();
  });

  it("tells the empty tree apart from no choice for the practice draft", async () => {
    bridge.on("mirn_project_status", { people: [] });
    renderFind({ researchFocus: 0 });
    fireEvent.change(screen.getByPlaceholderText("Pick a JPG/PNG from your files"), { target: { value: "/tmp/act.jpg" } });
    expect(screen.getByRole("button", { name: "Run practice draft" })).toHaveProperty("disabled", true);
    expect(screen.getByText(/Your tree has nobody in it yet/)).toBeTruthy();
  });
});
