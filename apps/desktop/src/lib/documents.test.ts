import { afterEach, describe, expect, it, vi } from "vitest";
import fc from "fast-check";
import {
  PENDING_FIND_TTL_MS,
  bytesToBase64,
  clearPendingFind,
  fieldsFromDocRead,
  imageFromTransfer,
  isImageItem,
  isLongPaste,
  isTextItem,
  isWeakRecognition,
  loadDocRead,
  matchCountLabel,
  pendingFindFor,
  pendingFindNote,
  rawBlobPath,
  recognitionProblem,
  saveDocRead,
  savePendingFind,
  stepMatch,
  textMatches,
  emptyWeakRead,
} from "./documents";
import { readTextReply } from "./note";

const PENDING_KEY = "mirn.assistiveFind.pending.v1";

describe("screenshot readings", () => {
  it.each([
    ["one short line", { text: "Mario Rossi", provider: "tesseract", confidence_notes: [], lines: ["Mario Rossi"] }, true],
    ["two short lines", { text: "Mario\nRossi", provider: "tesseract", confidence_notes: [], lines: ["Mario", "Rossi"] }, false],
    ["no lines given, two in the text", { text: "Mario\nRossi", provider: "tesseract", confidence_notes: [] }, false],
    ["a weak note", { text: "x".repeat(80), provider: "tesseract", confidence_notes: ["WEAK_OCR low confidence"] }, true],
    ["blank text", { text: "  ", provider: "tesseract", confidence_notes: [] }, true],
    ["a long line", { text: "Giuseppe Rossi born 1885 in Bari", provider: "tesseract", confidence_notes: [] }, false],
  ])("%s is weak: %s", (_name, result, weak) => {
    expect(isWeakRecognition(result)).toBe(weak);
  });

  it("names the problem from the notes", () => {
    expect(recognitionProblem({ confidence_notes: ["", "helper not found", "set MIRN_VISION_OCR_BIN", "x"] })).toBe(
      "helper not found · set MIRN_VISION_OCR_BIN",
    );
    expect(recognitionProblem({ confidence_notes: [] })).toBe("Platform OCR unavailable — paste website text instead.");
  });

  it("writes base64 as the standard does, in chunks", () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 70_000 }), (bytes) => {
        expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
      }),
      { numRuns: 30 },
    );
  });

  it("takes the first image of a drop or a paste", () => {
    const text = new File(["x"], "note.txt", { type: "text/plain" });
    const named = new File(["x"], "Card.PNG", { type: "" });
    const typed = new File(["x"], "clip", { type: "image/jpeg" });
    expect(imageFromTransfer({ files: [text, named, typed] })).toBe(named);
    const item = { kind: "file", type: "image/png", getAsFile: () => typed } as unknown as DataTransferItem;
    const textItem = { kind: "string", type: "text/plain", getAsFile: () => null } as unknown as DataTransferItem;
    expect(imageFromTransfer({ files: [text], items: [textItem, item] })).toBe(typed);
    expect(imageFromTransfer({ files: [text], items: [textItem] })).toBeNull();
    expect(imageFromTransfer(null)).toBeNull();
  });
});

describe("the link Find leaves", () => {
  afterEach(() => vi.useRealTimers());

  it("lives thirty minutes for its own project, and is removed otherwise", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    savePendingFind({ url: "https://www.familysearch.org/search", label: "FamilySearch", projectId: "rossi" });
    expect(pendingFindFor("rossi")).toMatchObject({ label: "FamilySearch", at: 1_000_000 });
    vi.setSystemTime(1_000_000 + PENDING_FIND_TTL_MS);
    expect(pendingFindFor("rossi")).not.toBeNull();
    vi.setSystemTime(1_000_000 + 31 * 60 * 1000);
    expect(pendingFindFor("rossi")).toBeNull();
    expect(sessionStorage.getItem(PENDING_KEY)).toBeNull();

    savePendingFind({ url: "https://x", label: "X", projectId: "bianchi" });
    expect(pendingFindFor("rossi")).toBeNull();
    expect(sessionStorage.getItem(PENDING_KEY)).toBeNull();

    sessionStorage.setItem(PENDING_KEY, JSON.stringify({ url: "https://x", label: 3, projectId: "rossi", at: 1 }));
    expect(pendingFindFor("rossi")).toBeNull();
    expect(sessionStorage.getItem(PENDING_KEY)).toBeNull();
    clearPendingFind();
  });

  it("becomes a note", () => {
    expect(pendingFindNote({ url: " https://x/y ", label: "  " })).toBe("\n\nOpened from Find: Find link\nhttps://x/y\n");
  });
});

describe("the document read cache", () => {
  it("keeps one entry per document", () => {
    const fields = { name: "Maria", town: "Bari", year: "1890", parents: "", notes: "" };
    saveDocRead("a".repeat(64), { read: emptyWeakRead("a".repeat(64)), fields });
    saveDocRead("b".repeat(64), { read: emptyWeakRead("b".repeat(64)), fields: { ...fields, name: "Anna" } });
    expect(fieldsFromDocRead(loadDocRead("a".repeat(64)))).toEqual(fields);
    expect(loadDocRead("b".repeat(64))?.fields.name).toBe("Anna");
    expect(fieldsFromDocRead(null)).toEqual({ name: "", town: "", year: "", parents: "", notes: "" });
  });

  it("forgets quietly when storage is broken", () => {
    sessionStorage.setItem("mirn.docReadCache.v1", "{not json");
    expect(loadDocRead("a")).toBeNull();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => saveDocRead("a", { read: emptyWeakRead("a"), fields: fieldsFromDocRead(null) })).not.toThrow();
  });
});

describe("intake items", () => {
  const item = (filename: string, kind: string) => ({ sha256: "f".repeat(64), filename, kind });

  it.each([
    [item("scan.JPEG", "doc"), true, false],
    [item("card", "photo"), true, false],
    [item("what-i-know.txt", "text"), false, true],
    [item("notes.MD", "doc"), false, true],
    [item("nonna.m4a", "oral"), false, true],
    [item("act.pdf", "doc"), false, false],
  ])("%j: image %s, text %s", (it_, image, text) => {
    expect([isImageItem(it_), isTextItem(it_)]).toEqual([image, text]);
  });

  it("finds the stored file", () => {
    expect(rawBlobPath("/v/", "rossi", item("Scan.v2.jpg", "photo"))).toBe(`/v/rossi/raw/${"f".repeat(64)}.jpg`);
    expect(rawBlobPath("/v", "rossi", item("README", "doc"))).toBe(`/v/rossi/raw/${"f".repeat(64)}`);
  });

  it.each([
    [{ raw: JSON.stringify({ ok: true, text: "Subject: Maria" }) }, "Subject: Maria"],
    [{ raw: "{broken" }, null],
    [{ ok: true, text: "  " }, null],
    [{ ok: true, text: null }, null],
    [{ ok: true, text: "x" }, "x"],
    ["text", null],
  ])("reads the text of %j", (data, expected) => {
    expect(readTextReply(data)?.text ?? null).toBe(expected);
  });
});

describe("searching a paste", () => {
  it("finds hits that do not overlap, any case", () => {
    expect(textMatches("aaa", "aa")).toEqual([{ start: 0, end: 2 }]);
    expect(textMatches("Bari, BARI, bari", " bari ")).toEqual([
      { start: 0, end: 4 },
      { start: 6, end: 10 },
      { start: 12, end: 16 },
    ]);
    expect(textMatches("Bari", "  ")).toEqual([]);
  });

  it("steps round the matches", () => {
    expect(stepMatch(0, 5, -1)).toBe(4);
    expect(stepMatch(4, 5, 1)).toBe(0);
    expect(stepMatch(2, 5, 1)).toBe(3);
    expect(stepMatch(3, 0, 1)).toBe(0);
    expect([matchCountLabel(1), matchCountLabel(0), matchCountLabel(3)]).toEqual(["1 match", "0 matches", "3 matches"]);
    expect([isLongPaste("x".repeat(799)), isLongPaste("x".repeat(800))]).toEqual([false, true]);
  });
});
