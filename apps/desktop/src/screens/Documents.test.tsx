import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DocumentsScreen } from "./Documents";
import { LocaleProvider } from "../lib/i18n";
import { forgetProjectList } from "../lib/engine";
import { DRAG_DROP_EVENT } from "../lib/commands";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import type { DocumentsProps } from "./props";

let bridge: FakeBridge;
const SHA = "c".repeat(64);
const photo = { sha256: SHA, filename: "Rossi..1897.jpg", kind: "photo", declared_tier: "family_private", notes: "" };
const note = (text: string | null) => ok({ ok: true, project_id: "rossi", text });

beforeEach(() => {
  forgetProjectList();
  bridge = new FakeBridge().install();
  bridge.onRun("project.list", ok([{ project_id: "rossi" }, { project_id: "bianchi" }]));
  bridge.on("mirn_project_status", { vaultRoot: "/v", people: [] });
  bridge.onRun("intake.list", ok({ project_id: "rossi", items: [photo] }));
  bridge.onRun("intake.read", note(null));
  bridge.onRun("find.plan", ok({ subjects: [] }));
});

afterEach(() => vi.useRealTimers());

function renderDocuments(props: Partial<DocumentsProps> = {}) {
  const all: DocumentsProps = {
    projectId: "rossi",
    onProjectChange: vi.fn(),
    onOpenResearch: vi.fn(),
    onOpenApprove: vi.fn(),
    onStatusDirty: vi.fn(),
    active: true,
    ...props,
  };
  const view = render(
    <LocaleProvider>
      <DocumentsScreen {...all} />
    </LocaleProvider>,
  );
  return {
    ...all,
    again: (next: Partial<DocumentsProps>) =>
      view.rerender(
        <LocaleProvider>
          <DocumentsScreen {...all} {...next} />
        </LocaleProvider>,
      ),
  };
}

const cmds = (cmd: string) => bridge.runs().filter((r) => r.cmd === cmd);
const noteArea = () => screen.getByLabelText("Labeled note") as HTMLTextAreaElement;

describe("Documents timers", () => {
  it("lists after 50 ms and reloads the note after 200 ms when hidden, announcing it", async () => {
    vi.useFakeTimers();
    bridge.onRun("intake.read", note("Subject: Maria Rossi\nBirth: 1890\n"));
    renderDocuments({ active: false });
    await act(async () => vi.advanceTimersByTimeAsync(49));
    expect(cmds("intake.list")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(cmds("intake.list")).toHaveLength(1);
    expect(screen.getByText("1 item(s) in inbox")).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(149));
    expect(cmds("intake.read")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(noteArea().value).toBe("Subject: Maria Rossi\nBirth: 1890\n");
    expect(screen.getByText("1 item(s) in inbox · reloaded your saved note")).toBeTruthy();
    expect(cmds("find.plan")).toHaveLength(1);
  });

  it("loads at once while visible, and a project change cancels the delayed work", async () => {
    vi.useFakeTimers();
    bridge.onRun("intake.read", (req) => note(`Subject: ${req.projectId}\n`));
    const docs = renderDocuments({ projectId: "bianchi" });
    await act(async () => vi.advanceTimersByTimeAsync(10));
    docs.again({ projectId: "rossi" });
    await act(async () => vi.advanceTimersByTimeAsync(400));
    expect(cmds("intake.list").map((r) => r.projectId)).toEqual(["rossi"]);
    expect(noteArea().value).toBe("Subject: rossi\n");
    expect(screen.queryByText(/reloaded your saved note/)).toBeNull();
  });

  it("never replaces a note the user typed", async () => {
    const late = bridge.defer("intake.read", { run: true });
    renderDocuments();
    await waitFor(() => expect(cmds("intake.read")).toHaveLength(1));
    await userEvent.click(screen.getByText("Advanced: labeled note (Subject / Birth / Place)"));
    await userEvent.clear(noteArea());
    await userEvent.type(noteArea(), "Subject: Mine");
    await act(async () => late.resolve(note("Subject: Saved\n")));
    expect(noteArea().value).toBe("Subject: Mine");
  });
});

describe("Documents files", () => {
  it("adds dropped files, keeping names with dots and telling of skipped ones", async () => {
    bridge.onRun("intake.add", ok({ raw: "stored" }));
    renderDocuments();
    await screen.findByText("1 item(s) in inbox");
    act(() =>
      bridge.emit(DRAG_DROP_EVENT, { type: "drop", paths: ["/home/u/Rossi..1897.jpg", "/home/u/../etc/passwd"], skipped: 2 }),
    );
    await waitFor(() => expect(cmds("intake.add")).toHaveLength(1));
    expect(cmds("intake.add")[0]?.args).toEqual({ paths: ["/home/u/Rossi..1897.jpg"] });
    await screen.findByText("2 file(s) skipped: name not valid text");
    await screen.findByText("File:", { exact: false });
    act(() => bridge.emit(DRAG_DROP_EVENT, { type: "drop", paths: ["/a/../b.jpg"], skipped: 0 }));
    await screen.findByText("No files selected");
    expect(cmds("intake.add")).toHaveLength(1);
  });

  it("reads the photo with the practice pipeline by its stored path", async () => {
    bridge.onRun("pipeline.run", ok({
      reads: [{ source_sha256: SHA, ocr_weak: false, entities: [{ kind: "year", span: "1897" }, { kind: "place_hint", span: "bari" }] }],
    }));
    renderDocuments();
    await userEvent.click(await screen.findByRole("button", { name: "What does this say? Rossi..1897.jpg" }));
    await userEvent.click(screen.getByText("Advanced: practice pipeline read (not OCR)"));
    await userEvent.click(screen.getByRole("button", { name: "Run practice read" }));
    await screen.findByText("Pulled practice hints — check every field against the photo, then save.");
    expect(cmds("pipeline.run")[0]?.args).toEqual({ images: [`/v/rossi/raw/${SHA}.jpg`], stages: "extract,structure" });
    expect((screen.getByPlaceholderText("Town") as HTMLInputElement).value).toBe("Bari");
    expect((screen.getByPlaceholderText("Year") as HTMLInputElement).value).toBe("1897");
    expect(screen.getByText("Fields saved")).toBeTruthy();

    bridge.onRun("pipeline.run", failed("usage: mirn ...", "mirn: error: unrecognized arguments: --sha " + SHA, "MIRN_EXIT"));
    await userEvent.click(screen.getByRole("button", { name: "Run practice read" }));
    await waitFor(() => expect(screen.getAllByText(/This Mirn kit is too old for Try reading by file id/).length).toBeGreaterThan(0));
  });
});

describe("Documents screenshots", () => {
  const paste = async (file: File) => {
    const box = screen.getByRole("region", { name: "Read screenshot for on-device OCR" });
    const data = { files: [file], items: [], types: ["Files"] };
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: data });
    const outer = vi.fn();
    document.addEventListener("paste", outer);
    await act(async () => {
      box.dispatchEvent(event);
    });
    document.removeEventListener("paste", outer);
    return { event, outer };
  };

  it("fills from a pasted screenshot and asks for the tick", async () => {
    bridge.on("mirn_platform_ocr", {
      text: "Name: Giuseppe Rossi\nBirth: 4 Jun 1885 in Castellaneta, Italy",
      provider: "tesseract",
      confidence_notes: ["provider tesseract"],
      lines: ["Name: Giuseppe Rossi", "Birth: 4 Jun 1885 in Castellaneta, Italy"],
    });
    renderDocuments();
    await screen.findByText("1 item(s) in inbox");
    const { event, outer } = await paste(new File([new Uint8Array([137, 80, 78, 71])], "clip.png", { type: "image/png" }));
    expect(event.defaultPrevented).toBe(true);
    expect(outer).not.toHaveBeenCalled();
    await screen.findByText("Screenshot read on-device — check Name / Town / Year, then Save & open Find.");
    expect(bridge.calls.find((c) => c.name === "mirn_platform_ocr")?.args).toEqual({
      args: { imagePath: null, imageBase64: "iVBORw==" },
    });
    expect((screen.getByPlaceholderText("Name on the act") as HTMLInputElement).value).toBe("Giuseppe Rossi");
    const panel = within(screen.getByRole("region", { name: "What does this say?" }));
    expect(panel.getByRole("button", { name: "Save & open Find" })).toHaveProperty("disabled", true);
    expect(panel.getByRole("button", { name: "Add person (Approve once)" })).toHaveProperty("disabled", true);
    await userEvent.click(panel.getByRole("checkbox"));
    expect(panel.getByRole("button", { name: "Save & open Find" })).toHaveProperty("disabled", false);
  });

  it("says why when the helper is missing", async () => {
    bridge.on("mirn_platform_ocr", {
      text: "",
      provider: "unavailable",
      confidence_notes: ["mirn-vision-ocr not found", "build it with tools/vision-ocr/build.sh"],
    });
    renderDocuments();
    await screen.findByText("1 item(s) in inbox");
    await paste(new File([new Uint8Array([1])], "clip.png", { type: "image/png" }));
    await screen.findByText(
      "Could not read screenshot — mirn-vision-ocr not found · build it with tools/vision-ocr/build.sh. Paste website text instead.",
    );
  });
});
