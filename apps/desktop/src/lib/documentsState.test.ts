import { describe, expect, it } from "vitest";
import { PASTE_MARKER } from "./documents";
import {
  documentsReducer,
  droppablePaths,
  fillFromPaste,
  generationBackPerson,
  initialDocuments,
  personNotes,
  practiceReadMessage,
  type DocumentsAction,
  type DocumentsState,
} from "./documentsState";
import { blankNote, practiceNote } from "./note";

const run = (actions: DocumentsAction[], from: DocumentsState = initialDocuments) =>
  actions.reduce(documentsReducer, from);

describe("the Documents reducer", () => {
  it("a project change resets the note and the document, not the paste", () => {
    const busy = run([
      { type: "project", project: "rossi" },
      { type: "noteTyped", text: "Subject: Maria" },
      {
        type: "set",
        patch: { selected: "a", pasteText: "Name: X", pasteNotice: "filled", recognitionStatus: "read", fillNotice: "n" },
      },
    ]);
    const moved = documentsReducer(busy, { type: "project", project: "bianchi" });
    expect(moved).toMatchObject({
      project: "bianchi",
      noteText: blankNote,
      noteEdited: false,
      selected: null,
      fillNotice: null,
      pasteText: "Name: X",
      pasteNotice: "filled",
      recognitionStatus: "read",
    });
    expect(moved.noteSeq).toBe(busy.noteSeq + 1);
    expect(moved.docSeq).toBe(busy.docSeq + 1);
  });

  it("applies a note only for the latest load and an untouched note", () => {
    const start = run([{ type: "project", project: "rossi" }, { type: "set", patch: { notice: "2 item(s) in inbox" } }]);
    const delayed = start.noteSeq;
    const overtaken = run([{ type: "noteLoadStart" }, { type: "noteArrived", seq: delayed, text: "Subject: Old", announce: true }], start);
    expect(overtaken.noteText).toBe(blankNote);

    const announced = documentsReducer(start, { type: "noteArrived", seq: delayed, text: "Subject: Maria", announce: true });
    expect(announced).toMatchObject({ noteText: "Subject: Maria", notice: "2 item(s) in inbox · reloaded your saved note" });
    const quiet = run([{ type: "set", patch: { notice: null } }, { type: "noteArrived", seq: delayed, text: "Subject: Maria", announce: true }], start);
    expect(quiet.notice).toBe("Reloaded your saved note");

    const typed = run([{ type: "noteTyped", text: "Subject: Mine" }, { type: "noteArrived", seq: delayed, text: "Subject: Maria", announce: false }], start);
    expect(typed.noteText).toBe("Subject: Mine");
  });

  it("lets only the latest document work fill the panel", () => {
    const first = run([{ type: "project", project: "rossi" }, { type: "docStart", selected: "a" }]);
    const second = documentsReducer(first, { type: "docStart", selected: "b" });
    const late = documentsReducer(second, { type: "docStep", seq: first.docSeq, patch: { fillNotice: "from a" } });
    expect(late.fillNotice).toBeNull();
    expect(documentsReducer(second, { type: "docStep", seq: second.docSeq, patch: { fillNotice: "from b" } }).fillNotice).toBe("from b");
  });

  it("keeps the year to four digits and drops what no longer fits the fields", () => {
    const state = run([
      { type: "set", patch: { fillNotice: "Filled", duplicate: { kind: "pending", message: "m", name: "n" } } },
      { type: "fieldEdited", field: "year", value: "18a97x5" },
    ]);
    expect(state).toMatchObject({ fields: { year: "1897" }, fillNotice: null, duplicate: null });
    expect(documentsReducer(state, { type: "fieldEdited", field: "notes", value: "x" }).fields.notes).toBe("x");
  });

  it("remembers what the user typed until the panel closes or another document opens", () => {
    const typed = run([
      { type: "docStart", selected: "a", patch: { typed: [] } },
      { type: "fieldEdited", field: "town", value: "Bari" },
      { type: "fieldEdited", field: "town", value: "Bari " },
    ]);
    expect(typed.typed).toEqual(["town"]);
    expect(documentsReducer(typed, { type: "close" }).typed).toEqual([]);
  });

  it("typing someone else's name takes out what the practice filled, on the panel and in the note", () => {
    const practised = run([
      { type: "notePractice" },
      { type: "set", patch: { fields: { name: "Rudolph Valentino", town: "", year: "1895", parents: "", notes: "Known as: x" } } },
      { type: "set", patch: { practice: ["name", "year", "notes"] } },
      { type: "fieldEdited", field: "notes", value: "Known as: x, my own words" },
    ]);
    const left = documentsReducer(practised, { type: "fieldEdited", field: "name", value: "Maria Rossi" });
    expect(left.fields).toEqual({ name: "Maria Rossi", town: "", year: "", parents: "", notes: "Known as: x, my own words" });
    expect(left.practice).toEqual([]);

    const mine = documentsReducer(practised, {
      type: "noteTyped",
      text: practiceNote.replace("Subject: Rudolph Valentino", "Subject: Maria Rossi\nPlace: Bari"),
    });
    expect(mine.noteText.split("\n").filter(Boolean)).toEqual(["Subject: Maria Rossi", "Place: Bari"]);
    expect(mine.notePractice).toBeNull();
    const still = documentsReducer(practised, { type: "noteTyped", text: `${practiceNote}more` });
    expect(still.noteText).toBe(`${practiceNote}more`);
  });

  it("counts overlapping busy work", () => {
    const twice = run([{ type: "listBusy", delta: 1 }, { type: "listBusy", delta: 1 }, { type: "listBusy", delta: -1 }]);
    expect(twice.listBusy).toBe(1);
  });
});

describe("filling from a paste", () => {
  const base = {
    fields: { name: "Maria Rossi", town: "", year: "", parents: "", notes: "typed" },
    typed: ["name", "notes"] as const,
    selected: null,
    selectedIsItem: false,
    pending: null,
  };

  it("keeps what the user typed, replaces what an earlier reading filled, and selects the paste", () => {
    const earlier = { name: "Maria Rossi", town: "Bari", year: "1870", parents: "Vito & Anna", notes: "typed" };
    const out = fillFromPaste({ ...base, fields: earlier, text: "Name: Anna Bianchi\nBirth: 1890\nPlace: Bitonto" });
    expect(out.ok).toBe(true);
    if (!out.ok) return;
    // The earlier person's parents go with the rest of that reading.
    expect(out.patch.fields).toEqual({ name: "Maria Rossi", town: "Bitonto", year: "1890", parents: "", notes: "typed" });
    expect(out.patch.lastParents).toBe("");
    const untyped = fillFromPaste({ ...base, fields: earlier, typed: [], text: "Name: Anna Bianchi\nBirth: 1890\nFather: Carlo Bianchi" });
    expect(untyped.ok && untyped.patch.fields).toMatchObject({ name: "Anna Bianchi", town: "", parents: "Carlo Bianchi" });
    expect(untyped.ok && untyped.patch.lastParents).toBe("Carlo Bianchi");
    expect(out.patch.selected).toBe(PASTE_MARKER);
    expect(out.patch).toMatchObject({
      needsCheck: false,
      fillNotice: "Filled from website paste — check every field before saving.",
      pasteNotice: "Fields filled — check Name / Town / Year below, then Save & open Find.",
    });
  });

  it("keeps a selected document and adds the link Find left", () => {
    const pending = { url: "https://www.familysearch.org/ark:/1", label: "FamilySearch", projectId: "rossi", at: 1 };
    const out = fillFromPaste({ ...base, text: "Rome, Lazio, Italy", selected: "abc", selectedIsItem: true, pending });
    expect(out.ok && out.patch.selected).toBe("abc");
    expect(out.ok && out.usedPending).toBe(true);
    expect(out.ok && out.patch.fields?.notes).toBe("typed\n\nOpened from Find: FamilySearch\nhttps://www.familysearch.org/ark:/1\n");
    expect(out.ok && out.patch.needsCheck).toBe(true);
  });

  it("always asks for the tick after a screenshot", () => {
    const out = fillFromPaste({
      ...base,
      text: "Name: Anna Bianchi\nBirth: 1890\nPlace: Bitonto",
      recognition: { weak: false, notes: ["provider tesseract"] },
    });
    expect(out.ok && out.patch.parserNotes?.slice(0, 2)).toEqual(["from screenshot OCR", "OCR: provider tesseract"]);
    expect(out.ok && out.patch).toMatchObject({
      needsCheck: true,
      checked: false,
      fillNotice: "Filled from screenshot OCR — unverified heuristics; check every field, then confirm below.",
    });
  });

  it("says so when nothing was found", () => {
    expect(fillFromPaste({ ...base, text: "hello ### world" })).toEqual({
      ok: false,
      pasteNotice:
        "Could not find Name / Town / Year — paste labeled result text from FamilySearch or Ancestry, then try again.",
      fieldError: "Paste did not yield fields. Copy the person name, birth, and place from the site, then Paste again.",
    });
  });
});

describe("the flows' small rules", () => {
  it("drops only paths with a '..' segment", () => {
    expect(
      droppablePaths(["/home/u/Rossi..1897.jpg", "/home/u/../etc/passwd", "C:\\u\\..\\x.jpg", "", " ", "..", "/a/.../b"]),
    ).toEqual(["/home/u/Rossi..1897.jpg", "/a/.../b"]);
  });

  it("words the notes of a new person", () => {
    expect(personNotes({ parents: " Carlo & Maria ", notes: " emigrated 1910 " })).toBe(
      "One generation back: Carlo & Maria; emigrated 1910",
    );
    expect(personNotes({ parents: "", notes: " " })).toBe("");
    expect(generationBackPerson("Carlo Rossi & Maria Bianchi")).toBe("Carlo Rossi");
    expect(generationBackPerson(", Maria")).toBe(", Maria");
  });

  it("recognises an engine too old for reads by file id", () => {
    const old = { code: "MIRN_EXIT", message: "usage: mirn ...\nmirn: error: unrecognized arguments:   --SHA abc" };
    expect(practiceReadMessage(old)).toMatch(/^This Mirn kit is too old/);
    expect(practiceReadMessage({ code: "MIRN_EXIT", message: "unknown stage: 'x'" })).toBe(
      "Could not run the practice read — check Details and try again\n\n--- details ---\nunknown stage: 'x'",
    );
  });
});
