import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { HomeScreen } from "./Home";
import { LocaleProvider } from "../lib/i18n";
import { forgetProjectList } from "../lib/engine";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { HomeProps } from "./props";

let bridge: FakeBridge;

beforeEach(() => {
  forgetProjectList();
  bridge = new FakeBridge().install();
  bridge.on("mirn_engine_status", { ok: true, via: "sidecar" });
  bridge.onRun("project.list", ok([{ project_id: "rossi", created: "2026-01-01T00:00:00+00:00" }]));
});

afterEach(() => vi.useRealTimers());

function renderHome(props: Partial<HomeProps> = {}) {
  const all: HomeProps = {
    projectId: "",
    onProjectChange: vi.fn(),
    onOpenInbox: vi.fn(),
    onOpenResearch: vi.fn(),
    onStatusDirty: vi.fn(),
    ...props,
  };
  const view = render(
    <LocaleProvider>
      <HomeScreen {...all} />
    </LocaleProvider>,
  );
  const again = (next: Partial<HomeProps>) =>
    view.rerender(
      <LocaleProvider>
        <HomeScreen {...all} {...next} />
      </LocaleProvider>,
    );
  return { ...all, again };
}

const engineCmds = () => bridge.runs().map((r) => r.cmd);
const noteReply = (text: string | null) => ok({ ok: true, project_id: "rossi", text });

describe("Home projects", () => {
  it("opens a listed my-family without asking the engine, and refuses a bad name unsent", async () => {
    bridge.onRun("project.list", ok([{ project_id: "my-family" }]));
    const home = renderHome();
    await screen.findByText("1 project(s) on this computer");
    await userEvent.click(screen.getByRole("button", { name: "Start with my-family" }));
    expect(home.onProjectChange).toHaveBeenCalledWith("my-family");
    expect(screen.getByText("Opened “my-family” — enter who you’re looking for")).toBeTruthy();
    expect(engineCmds()).toEqual(["project.list"]);
    expect(localStorage.getItem("mirn.selectedProjectId")).toBe("my-family");

    await userEvent.click(screen.getByText("New family project", { selector: "summary" }));
    await userEvent.type(screen.getByPlaceholderText("my-family"), "My Family{Enter}");
    expect(screen.getByRole("alert").textContent).toContain("Project id must match ^[a-z0-9][a-z0-9_-]{0,63}$");
    expect(engineCmds()).toEqual(["project.list"]);
  });

  it("keeps the selection when project.new fails, and opens one that already exists", async () => {
    bridge.onRun("project.new", failed("error: invalid project_id: 'x'"));
    const home = renderHome({ projectId: "rossi" });
    await screen.findByText("1 project(s) on this computer");
    await userEvent.click(screen.getByText("New family project", { selector: "summary" }));
    await userEvent.type(screen.getByPlaceholderText("my-family"), "bianchi{Enter}");
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toContain("Could not create the project “bianchi” — check Details and try again"),
    );
    expect(home.onProjectChange).not.toHaveBeenCalled();
    expect(engineCmds().filter((c) => c.startsWith("project."))).toEqual(["project.list", "project.new", "project.list"]);

    bridge.onRun("project.new", failed("project already exists: /v/bianchi"));
    await userEvent.type(screen.getByPlaceholderText("my-family"), "bianchi{Enter}");
    await screen.findByText("Opened “bianchi” — enter who you’re looking for");
    expect(home.onProjectChange).toHaveBeenCalledWith("bianchi");
  });

  it("imports into the selected project, asking before it replaces people", async () => {
    bridge.on("mirn_pick_files", ["/home/u/tree.GED"]);
    bridge.on("mirn_project_status", { hasPeople: true, indiCount: 12, people: [] });
    bridge.onRun("truth.import", ok({ path: "/v/rossi/gedcom/truth.ged" }));
    const confirm = vi.fn<(question?: string) => boolean>(() => false);
    window.confirm = confirm;
    const home = renderHome({ projectId: "rossi" });
    await screen.findByText("1 project(s) on this computer");
    await userEvent.click(screen.getByRole("button", { name: "Import GEDCOM…" }));
    await waitFor(() => expect(confirm).toHaveBeenCalledOnce());
    expect(confirm.mock.calls[0]?.[0]).toBe(
      "Replace the tree of “rossi” (12 people) with this file?\n\nEveryone now on that tree is replaced by the file; nothing is merged.",
    );
    expect(engineCmds()).not.toContain("truth.import");

    confirm.mockReturnValue(true);
    await userEvent.click(screen.getByRole("button", { name: "Import GEDCOM…" }));
    await screen.findByText("Imported tree into “rossi” — open Tree or Research next");
    expect(bridge.runs().find((r) => r.cmd === "truth.import")).toMatchObject({
      projectId: "rossi",
      args: { gedPath: "/home/u/tree.GED" },
    });
    expect(home.onStatusDirty).toHaveBeenCalled();
  });

  it("needs a target, and a .ged file", async () => {
    bridge.on("mirn_pick_files", ["/home/u/photo.png"]);
    renderHome();
    await screen.findByText("1 project(s) on this computer");
    await userEvent.click(screen.getByRole("button", { name: "Import GEDCOM…" }));
    expect(screen.getByRole("alert").textContent).toContain("Create or open a project first, then import a GEDCOM");
    expect(bridge.count("mirn_pick_files")).toBe(0);
    await userEvent.click(screen.getByText("New family project", { selector: "summary" }));
    await userEvent.type(screen.getByPlaceholderText("my-family"), "rossi");
    await userEvent.click(screen.getByRole("button", { name: "Import GEDCOM…" }));
    await screen.findByText("Pick a .ged (GEDCOM) file — only import trees you own");
    expect(bridge.calls.find((c) => c.name === "mirn_pick_files")?.args).toEqual({
      opts: { title: "Choose a GEDCOM file", filters: [{ name: "GEDCOM", extensions: ["ged"] }] },
    });
  });
});

describe("Home's person panel", () => {
  it("reloads the saved note after 400 ms, unless the project changes first", async () => {
    vi.useFakeTimers();
    bridge.onRun("intake.read", (req) =>
      noteReply(req.projectId === "rossi" ? "Subject: Maria Rossi\nBirth: 1890\nPlace: Bari\n" : null),
    );
    const home = renderHome({ projectId: "bianchi" });
    await act(async () => vi.advanceTimersByTimeAsync(399));
    home.again({ projectId: "rossi" });
    await act(async () => vi.advanceTimersByTimeAsync(399));
    expect(bridge.runs().filter((r) => r.cmd === "intake.read")).toEqual([]);
    expect(screen.getByRole("button", { name: "Find records for this person" })).toHaveProperty("disabled", true);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(bridge.runs().filter((r) => r.cmd === "intake.read").map((r) => r.projectId)).toEqual(["rossi"]);
    expect(screen.getByDisplayValue("Maria Rossi")).toBeTruthy();
    expect(screen.getByText("Reloaded your last person for this project. Edit and find again anytime.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Find records for Maria" })).toHaveProperty("disabled", false);
  });

  it("keeps what the user typed over a late note", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge.onRun("intake.read", noteReply("Subject: Maria Rossi\nBirth: 1890\n"));
    renderHome({ projectId: "rossi" });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.type(screen.getByPlaceholderText("Maria Grazia Esposito"), "Anna");
    await user.type(screen.getByPlaceholderText("1923"), "18a9");
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(screen.getByDisplayValue("Anna")).toBeTruthy();
    expect(screen.getByDisplayValue("189")).toBeTruthy();
    expect(screen.queryByText(/Reloaded your last person/)).toBeNull();
  });

  it("lets a two-digit year through to the save, which refuses it", async () => {
    bridge.onRun("intake.read", noteReply(null));
    const home = renderHome({ projectId: "rossi" });
    const find = await screen.findByRole("button", { name: "Find records for this person" });
    await userEvent.type(screen.getByPlaceholderText("Maria Grazia Esposito"), "Maria Rossi");
    await userEvent.type(screen.getByPlaceholderText("1923"), "18");
    await waitFor(() => expect(find).toHaveProperty("disabled", false));
    await userEvent.click(find);
    expect(screen.getByRole("alert").textContent).toContain(
      "Add a name plus a town or birth year (use the labeled fields — not a blank template).",
    );
    expect(bridge.count("mirn_stage_text_note")).toBe(0);
    expect(home.onOpenResearch).not.toHaveBeenCalled();
  });

  it("fills the practice example without a town, and saves before handing over", async () => {
    bridge.onRun("intake.read", noteReply(null));
    bridge.on("mirn_stage_text_note", "/run/user/1000/mirn/note-1.txt");
    bridge.onRun("intake.add", ok({ raw: "stored what-i-know.txt" }));
    const home = renderHome({ projectId: "rossi" });
    await userEvent.click(await screen.findByRole("button", { name: "Try a practice example" }));
    expect(screen.getByDisplayValue("Rudolph Valentino")).toBeTruthy();
    expect(screen.getByDisplayValue("1895")).toBeTruthy();
    expect(screen.getByPlaceholderText("Napoli — leave blank if you only know the year")).toHaveProperty("value", "");
    expect(screen.getByText(/Practice example loaded/)).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("button", { name: "Find records for Rudolph" })).toHaveProperty("disabled", false));
    await userEvent.click(screen.getByRole("button", { name: "Find records for Rudolph" }));
    await waitFor(() => expect(home.onOpenResearch).toHaveBeenCalledWith("rossi"));
    expect(bridge.calls.find((c) => c.name === "mirn_stage_text_note")?.args.text).toMatch(/^Subject: Rudolph Valentino\nBirth: 1895\n/);
    expect(sessionStorage.getItem("mirn.autoFindOnce")).toBe("1");
  });
});

describe("Home with a missing engine", () => {
  it("shows the banner, pauses creating, importing and Find, and still lists and reports", async () => {
    bridge.fail("mirn_engine_status", "mirn binary not found (set MIRN_BIN, …)");
    bridge.onRun("intake.read", noteReply("Subject: Maria Rossi\nBirth: 1890\n"));
    const writeText = vi.fn(async () => Promise.reject(new DOMException("refused", "NotAllowedError")));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    document.execCommand = vi.fn(() => false);
    renderHome({ projectId: "rossi" });
    const banner = await screen.findByText("Something’s missing from this install");
    expect(banner.closest("[role=alert]")?.textContent).toContain("Details: mirn binary not found (set MIRN_BIN, …)");
    expect(banner.closest("[role=alert]")?.textContent).toContain("install your system’s WebKitGTK 4.1 package first");
    await screen.findByDisplayValue("Maria Rossi");
    expect(screen.getByRole("button", { name: "Import GEDCOM…" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Find records for Maria" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Find records for Maria" }).title).toBe("Engine not ready — see the banner above");
    expect(screen.getByText("1 project(s) on this computer")).toBeTruthy();

    await userEvent.click(screen.getAllByRole("button", { name: "Copy report for support" })[0]!);
    await screen.findByText("Clipboard blocked — select the report below and copy it manually.");
    const box = screen.getByLabelText("Support report (select all → copy)") as HTMLTextAreaElement;
    expect(box.value).toContain("- engine_ok: false\n");
    expect(box.value).toContain("- engine_error: mirn binary not found (set MIRN_BIN, …)\n");
    expect(box.getAttribute("rows")).toBe("12");
    expect(engineCmds()).not.toContain("support.pack");
  });

  it("copies the engine's own pack when the engine works", async () => {
    bridge.onRun("support.pack", ok({ raw: "# Mirn support pack\n\n- schema_version: 1\n" }));
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderHome();
    await screen.findByText("1 project(s) on this computer");
    await userEvent.click(screen.getByText("Advanced — updates & support"));
    await userEvent.click(screen.getByRole("button", { name: "Copy report for support" }));
    await screen.findByText(/Support report copied/);
    expect(writeText).toHaveBeenCalledWith("# Mirn support pack\n\n- schema_version: 1\n");
    expect(bridge.runs().find((r) => r.cmd === "support.pack")?.args).toEqual({ via: "sidecar", engineOk: true });
  });
});
