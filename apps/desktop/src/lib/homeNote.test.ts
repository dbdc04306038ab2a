import { describe, expect, it } from "vitest";
import { homeNoteReducer, initialHomeNote, type HomeNoteAction, type HomeNoteState } from "./homeNote";
import { composeNote, parseNote, practiceNote } from "./note";

const run = (actions: HomeNoteAction[], from: HomeNoteState = initialHomeNote) => actions.reduce(homeNoteReducer, from);
const practised = run([{ type: "project", blank: false }, { type: "practice" }]);

describe("leaving the practice example on Home", () => {
  it("naming someone else clears every field the practice filled", () => {
    expect(practised.fields).toMatchObject({ name: "Rudolph Valentino", year: "1895" });
    expect(practised.fields.notes).toMatch(/Known as/);
    const mine = homeNoteReducer(practised, { type: "edit", field: "name", value: "Maria Rossi" });
    expect(mine.fields).toEqual({ name: "Maria Rossi", town: "", year: "", parents: "", notes: "" });
    expect(mine.practice).toEqual([]);
    // Choosing another project leaves nothing of the practice behind.
    const elsewhere = homeNoteReducer(practised, { type: "project", blank: false });
    expect(elsewhere.fields).toEqual({ name: "", town: "", year: "", parents: "", notes: "" });
    expect(elsewhere.practice).toEqual([]);
  });

  it("keeps what the user typed into the practice's fields", () => {
    const state = run(
      [
        { type: "edit", field: "name", value: "Rudolph Valentino Guglielmi" },
        { type: "edit", field: "year", value: "1896" },
        { type: "edit", field: "name", value: "Anna Bianchi" },
      ],
      practised,
    );
    expect(state.fields).toMatchObject({ name: "Anna Bianchi", year: "1896", notes: "" });
  });

  it("a Find for the practice figure ends it; a reloaded practice note is the practice again", () => {
    const found = homeNoteReducer(practised, { type: "found" });
    expect(found.fields).toEqual({ name: "", town: "", year: "", parents: "", notes: "" });
    expect(found.foundOnce).toBe(true);

    const saved = composeNote(parseNote(practiceNote));
    const reloaded = run([{ type: "project", blank: false }, { type: "note", text: saved }]);
    expect(reloaded.practice.length).toBeGreaterThan(0);
    expect(homeNoteReducer(reloaded, { type: "edit", field: "name", value: "Maria" }).fields.notes).toBe("");

    const own = run([{ type: "project", blank: false }, { type: "note", text: "Subject: Maria Rossi\nNotes: emigrated 1910\n" }]);
    expect(homeNoteReducer(own, { type: "found" }).fields.name).toBe("Maria Rossi");
    // A family of the figure's surname is the user's own.
    const namesake = run([{ type: "project", blank: false }, { type: "note", text: "Subject: Anna Valentino\nNotes: emigrated 1910\n" }]);
    expect(homeNoteReducer(namesake, { type: "edit", field: "name", value: "Anna Valentino Rossi" }).fields.notes).toBe("emigrated 1910");
    expect(homeNoteReducer(namesake, { type: "edit", field: "name", value: "Carlo" }).fields.notes).toBe("emigrated 1910");
  });
});
