import { describe, expect, it } from "vitest";
import { BRIDGE_UNAVAILABLE } from "./bridge";
import {
  callFailure,
  errorText,
  gedcomImportMessage,
  parseDuplicateAnswer,
  projectIdProblem,
  replyFailure,
  splitDetails,
  withTreeHint,
} from "./errors";

describe("errorText", () => {
  it.each<[string, Parameters<typeof errorText>[0], string]>([
    ["no error", undefined, "unknown error"],
    ["same text once", { code: "MIRN_EXIT", message: " boom ", stderr: "boom" }, "boom"],
    ["both, apart", { code: "MIRN_EXIT", message: "failed", stderr: "line 1\nline 2" }, "failed\n\n--- stderr ---\nline 1\nline 2"],
    ["only stderr", { code: "X", message: "", stderr: "trace" }, "trace"],
    ["only a code", { code: "SPAWN", message: " " }, "SPAWN"],
    ["nothing", { code: "", message: "" }, "unknown error"],
  ])("%s", (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});

describe("gedcomImportMessage: the first matching rule wins", () => {
  it.each<[string, string]>([
    ["", "Could not import that tree file."],
    ["invalid GEDCOM: line 3 without parent", "This tree file looks damaged or cut off."],
    // "corrupt" is tested before "empty"
    ["file is empty or corrupt", "This tree file looks damaged or cut off."],
    ["file is empty", "That file is empty."],
    ["zero-byte upload", "That file is empty."],
    ["empty", "That file is empty."],
    ["an empty filename", "Could not import the tree file — check Details and try again"],
    ["this doesnt look like a tree", "That file doesn’t look like a family tree (.ged)."],
    ["refused by libmagic: zip archive", "That file doesn’t look like a family tree (.ged)."],
    ["got notes.txt, expected a .ged", "That file doesn’t look like a family tree (.ged)."],
    ["GEDCOM not found: /x.ged", "Mirn couldn’t open that file."],
    ["Permission denied: gedcom/truth.ged", "Mirn couldn’t write the tree (permission denied)."],
    ["project not found: rossi", "Could not import the tree file — check Details and try again"],
  ])("%j", (message, expectedStart) => {
    expect(gedcomImportMessage({ code: "", message })).toMatch(new RegExp(`^${expectedStart.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
  });

  it("keeps the engine's words behind Details", () => {
    const text = gedcomImportMessage({ code: "MIRN_EXIT", message: "bad header in family.ged" });
    expect(splitDetails(text)).toEqual({
      summary:
        "Could not import that GEDCOM. Re-export a fresh .ged from your other app and try again — Mirn won’t invent tree repairs.",
      details: "bad header in family.ged",
    });
    expect(splitDetails(gedcomImportMessage({ code: "MIRN_EXIT", message: "file is empty" })).details).toBe("file is empty");
    expect(gedcomImportMessage(undefined)).toMatch(/^Could not import that tree file\./);
    expect(splitDetails(gedcomImportMessage(undefined)).details).toBeNull();
  });
});

describe("failed requests say what was being done and what to try", () => {
  it.each<[string, Parameters<typeof replyFailure>[1], string]>([
    ["the engine's refusal", { code: "MIRN_EXIT", message: "project not found: rossi" }, "check Details and try again"],
    ["a missing engine", { code: "BINARY_RESOLVE", message: "mirn not found" }, "Mirn’s engine is missing; see the install check on Home"],
    ["a refused argument", { code: "VALIDATION", message: "projectId required" }, "check what you entered and try again"],
  ])("%s", (_name, error, hint) => {
    expect(splitDetails(replyFailure("list your projects", error))).toEqual({
      summary: `Could not list your projects — ${hint}`,
      details: errorText(error),
    });
  });

  it.each<[string, unknown, string]>([
    ["the browser's network error", new TypeError("Load failed"), "check the connection and try again"],
    ["a missing bridge", new Error(BRIDGE_UNAVAILABLE), "the window lost its link to the desktop; restart Mirn"],
    ["a desktop command's text", "note text is empty", "check Details and try again"],
  ])("%s", (_name, failure, hint) => {
    const { summary, details } = splitDetails(callFailure("save the note", failure));
    expect(summary).toBe(`Could not save the note — ${hint}`);
    expect(details).toBe(failure instanceof Error ? failure.message : failure);
  });
});

describe("small formatters", () => {
  it("withTreeHint adds the import hint for a missing tree only", () => {
    expect(withTreeHint(" truth.ged not found for project rossi ")).toMatch(/^truth\.ged not found for project rossi\n\nStart from your tree:/);
    expect(withTreeHint(" other failure ")).toBe("other failure");
  });

  it.each([
    ["rossi-1", true],
    [" rossi_2 ", true],
    ["a".repeat(64), true],
    ["a".repeat(65), false],
    ["Rossi", false],
    ["-x", false],
    ["", false],
    ["rössi", false],
  ])("projectIdProblem(%j) accepts: %s", (id, good) => {
    expect(projectIdProblem(id) === null).toBe(good);
  });

  it("parseDuplicateAnswer reads the marker at the very start only", () => {
    expect(parseDuplicateAnswer("[ALREADY_PENDING]  Maria Rossi is already waiting in Approve (prop_ab12_c).")).toEqual({
      kind: "pending",
      message: "Maria Rossi is already waiting in Approve (prop_ab12_c).",
      name: "Maria Rossi",
      proposalId: "prop_ab12_c",
    });
    expect(parseDuplicateAnswer("[ALREADY_ON_TREE] Someone IS ALREADY here")).toMatchObject({ kind: "on_tree", name: "Someone" });
    expect(parseDuplicateAnswer("[ALREADY_ON_TREE] already on the tree")).toMatchObject({ name: "This person" });
    expect(parseDuplicateAnswer("error: [ALREADY_PENDING] x")).toBeNull();
    expect(parseDuplicateAnswer("[ALREADY_PENDING]   ")).toBeNull();
  });
});
