import { beforeEach, describe, expect, it } from "vitest";
import { FakeBridge, failed, ok } from "../test/fakeBridge";
import { findGeneration, requestAutoFind, takeAutoFind, AUTO_FIND_EVENT } from "./autoFind";
import { composeNote, fieldsReady, loadLatestNote, mergeNoteFields, noteReady, parseNote, practiceNote, saveNote } from "./note";
import { activeSubjectFor, isSameSubject, rememberSubject } from "./subject";

describe("the typed note", () => {
  it("round-trips its fields", () => {
    const fields = { name: " Maria Rossi ", town: "Bari", year: "1890", parents: "Carlo and Rosa", notes: "emigrated 1910" };
    const text = composeNote(fields);
    expect(text).toBe("Subject: Maria Rossi\nBirth: 1890\nPlace: Bari\nNotes: One generation back: Carlo and Rosa; emigrated 1910\n");
    expect(parseNote(text)).toEqual({ name: "Maria Rossi", town: "Bari", year: "1890", parents: "Carlo and Rosa", notes: "emigrated 1910" });
    expect(composeNote({ name: "X" })).toBe("Subject: X\n");
  });

  it.each<[string, Partial<ReturnType<typeof parseNote>>]>([
    ["Birth: 12/05/1890 in Bari", { year: "1890" }],
    ["Birth: about 1750", { year: "" }],
    ["Birth: 1750", { year: "1750" }],
    ["birth : c. 2099\nBirth: 1900", { year: "2099" }],
    ["Subject: A\r\nSubject: B\r\nplace: Bari\r\nPlace: Roma", { name: "A", town: "Bari" }],
    ["Research note: Parents: Carlo; left in 1910\nParents: ignored", { parents: "Carlo", notes: "left in 1910" }],
    ["free line\nNotes: one\nResearch note: two", { notes: "free line\none\ntwo" }],
  ])("parseNote(%j)", (text, expected) => {
    expect(parseNote(text)).toMatchObject(expected);
  });

  it("is ready with a name and a town or a four-digit year", () => {
    expect(noteReady("Subject: Maria\nPlace: Bari")).toBe(true);
    expect(noteReady("Subject: Maria\nBirth: 1890")).toBe(true);
    expect(noteReady("Subject: Maria")).toBe(false);
    expect(noteReady("Subject:\nPlace: Bari")).toBe(false);
    expect(fieldsReady({ name: "M", year: "189" })).toBe(false);
    // The practice note names someone and a year, but no town.
    expect(parseNote(practiceNote)).toMatchObject({ name: "Rudolph Valentino", year: "1895", town: "" });
    expect(practiceNote.split("\n").filter(Boolean)).toHaveLength(6);
  });

  it("merges typed fields over others", () => {
    expect(mergeNoteFields({ name: " ", town: "Bari" }, { name: " Maria ", town: "Roma" })).toEqual({ name: "Maria", town: "Bari" });
  });
});

describe("saving and loading the note", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
  });

  it("stages the note, takes it in and raises the find generation", async () => {
    bridge.on("mirn_stage_text_note", "/tmp/mirn-note/what-i-know.txt").onRun("intake.add", ok({ raw: "stored" }));
    await expect(saveNote("rossi", "  Subject: Maria\nPlace: Bari \n")).resolves.toEqual({ ok: true });
    expect(bridge.calls[0]).toEqual({ name: "mirn_stage_text_note", args: { text: "Subject: Maria\nPlace: Bari", filename: "what-i-know.txt" } });
    expect(bridge.runs()[0]?.args).toEqual({ paths: ["/tmp/mirn-note/what-i-know.txt"] });
    expect(findGeneration()).toBe(1);
  });

  it.each<[string, string, () => void, string]>([
    ["blank", "  ", () => {}, "Write a short note first (name, year, town)."],
    ["not ready", "Subject: Maria", () => {}, "Add a name plus a town or birth year (use the labeled fields — not a blank template)."],
  ])("refuses a %s note before any call", async (_name, text, _setup, error) => {
    await expect(saveNote("rossi", text)).resolves.toEqual({ ok: false, error });
    expect(bridge.calls).toEqual([]);
  });

  it("reports the engine's failure or the call's", async () => {
    bridge.on("mirn_stage_text_note", "/t").onRun("intake.add", failed("intake gate refused"));
    await expect(saveNote("p", "x", { requireFindReady: false })).resolves.toEqual({
      ok: false,
      error: "Could not save the note into the project — check Details and try again\n\n--- details ---\nintake gate refused",
    });
    bridge.fail("mirn_stage_text_note", "note too large");
    await expect(saveNote("p", "x", { requireFindReady: false })).resolves.toEqual({
      ok: false,
      error: "Could not save the note into the project — check Details and try again\n\n--- details ---\nnote too large",
    });
    expect(findGeneration()).toBe(0);
  });

  it.each<[string, unknown, unknown]>([
    ["JSON reply", ok({ ok: true, text: "Subject: M", filename: "what-i-know.txt" }), { text: "Subject: M", filename: "what-i-know.txt" }],
    ["raw reply", ok({ raw: '{"text": "T"}' }), { text: "T" }],
    ["unparsable raw", ok({ raw: "nope" }), null],
    ["no text", ok({ ok: true, text: null }), null],
    ["failed", failed("project not found: p"), null],
  ])("loadLatestNote: %s", async (_name, reply, expected) => {
    bridge.onRun("intake.read", reply as never);
    await expect(loadLatestNote("p")).resolves.toEqual(expected);
  });
});

describe("active subject and auto-find", () => {
  it.each<[string, string, string, string, boolean]>([
    ["Nonna Maria Rossi", "maria  rossi", "", "", true],
    ["Maria /Rossi/", "Maria Rossi", "1890", "1890", true],
    ["zio Carlo", "Carlo", "1890", "1891", false],
    ["Maria", "Maria", "", "", true],
    ["Mr. Rossi", "rossi", "", "", true],
  ])("isSameSubject(%j, %j)", (stored, typed, year1, year2, expected) => {
    expect(isSameSubject({ name: stored, year: year1 }, typed, year2)).toBe(expected);
  });

  it("compares places before their first comma", () => {
    const stored = { name: "Maria", place: "Bari, Puglia" };
    expect(isSameSubject(stored, "Maria", null, " bari ")).toBe(true);
    expect(isSameSubject(stored, "Maria", null, "Roma")).toBe(false);
    expect(isSameSubject(null, "Maria")).toBe(false);
    expect(isSameSubject(stored, " ")).toBe(false);
  });

  it("remembers one subject per project", () => {
    rememberSubject("a", { name: "Maria", status: "pending_approve" });
    rememberSubject("b", { name: "Carlo", status: "on_tree" });
    rememberSubject(" ", { name: "nobody", status: "on_tree" });
    expect(activeSubjectFor("a")).toMatchObject({ name: "Maria", status: "pending_approve" });
    expect(activeSubjectFor("b")?.updatedAt).toEqual(expect.any(Number));
    expect(activeSubjectFor("constructor")).toBeNull();
  });

  it("hands one auto-find over, by event or by the next visit", () => {
    let events = 0;
    const count = () => events++;
    window.addEventListener(AUTO_FIND_EVENT, count);
    requestAutoFind();
    window.removeEventListener(AUTO_FIND_EVENT, count);
    expect(events).toBe(1);
    expect(sessionStorage.getItem("mirn.autoFindOnce")).toBe("1");
    expect(findGeneration()).toBe(1);
    expect(takeAutoFind()).toBe(true);
    expect(takeAutoFind()).toBe(false);
    // A reload keeps only the stored request.
    sessionStorage.setItem("mirn.autoFindOnce", "1");
    expect(takeAutoFind()).toBe(true);
  });
});
