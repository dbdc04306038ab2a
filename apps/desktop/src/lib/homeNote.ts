// Home's "Who are you looking for?" panel as a reducer: the fields, the saved
// note that reloads into them, and what the Find button may do.
import { afterTyping, parseNote, practiceFilled, practiceNote, type NoteField, type NoteFieldsFull } from "./note";

export const HOME_NOTE_DELAY_MS = 400;

export interface HomeNoteState {
  fields: NoteFieldsFull; // parents are kept unseen and saved back
  extraOpen: boolean;
  reloaded: boolean;
  foundOnce: boolean;
  noteLoaded: boolean;
  userEdited: boolean;
  // The fields that still hold the practice example's values.
  practice: NoteField[];
}

export type HomeNoteAction =
  | { type: "project"; blank: boolean }
  | { type: "note"; text: string | null }
  | { type: "edit"; field: "name" | "town" | "year" | "notes"; value: string }
  | { type: "practice" }
  | { type: "extra"; open: boolean }
  | { type: "found" };

const EMPTY_FIELDS: NoteFieldsFull = { name: "", town: "", year: "", parents: "", notes: "" };

export const initialHomeNote: HomeNoteState = {
  fields: EMPTY_FIELDS,
  extraOpen: false,
  reloaded: false,
  foundOnce: false,
  noteLoaded: false,
  userEdited: false,
  practice: [],
};

// Digits only, at most four.
export function yearDigits(value: string): string {
  return value.replace(/\D/g, "").slice(0, 4);
}

export function homeNoteReducer(state: HomeNoteState, action: HomeNoteAction): HomeNoteState {
  switch (action.type) {
    case "project":
      return { ...initialHomeNote, noteLoaded: action.blank };
    case "note": {
      // Typing since the project changed wins over the saved note.
      if (state.userEdited || action.text === null || action.text.trim() === "") return { ...state, noteLoaded: true };
      const fields = parseNote(action.text);
      return {
        ...state,
        fields,
        practice: practiceFilled(fields),
        extraOpen: state.extraOpen || fields.notes.trim() !== "",
        reloaded: true,
        foundOnce: true,
        noteLoaded: true,
      };
    }
    case "edit": {
      const value = action.field === "year" ? yearDigits(action.value) : action.value;
      const typed = afterTyping({ ...state.fields, [action.field]: value }, state.practice, action.field);
      return { ...state, userEdited: true, ...typed };
    }
    case "practice": {
      const parsed = parseNote(practiceNote);
      const fields = { ...parsed, year: yearDigits(parsed.year) };
      return { ...state, userEdited: true, fields, practice: practiceFilled(fields), extraOpen: true };
    }
    case "extra":
      return { ...state, extraOpen: action.open };
    case "found": {
      // A Find for the practice figure ends the practice: its fields go.
      if (state.practice.length === 0) return { ...state, foundOnce: true, reloaded: true };
      const fields = { ...state.fields };
      for (const key of state.practice) fields[key] = "";
      return { ...state, fields, practice: [], foundOnce: true, reloaded: false };
    }
  }
}

export interface FindGate {
  projectSelected: boolean;
  engineBroken: boolean;
  busy: boolean;
  noteLoaded: boolean;
  fields: Pick<NoteFieldsFull, "name" | "town" | "year">;
}

const blank = (value: string) => value.trim() === "";

// Why Find cannot start yet, in the order the user should fix it.
export function findRefusal(gate: Omit<FindGate, "busy" | "noteLoaded">): string | null {
  if (!gate.projectSelected) return "Create or open a project first";
  if (gate.engineBroken) return "Mirn’s engine isn’t ready yet — fix the install banner above, then try Find again.";
  if (blank(gate.fields.name)) return "Enter their name (as you know it).";
  if (blank(gate.fields.town) && blank(gate.fields.year)) return "Add a town in Italy or a birth year (a guess is fine).";
  return null;
}

export function findButton(gate: FindGate): { enabled: boolean; label: string; title?: string } {
  const enabled =
    !gate.engineBroken &&
    !gate.busy &&
    gate.projectSelected &&
    gate.noteLoaded &&
    !blank(gate.fields.name) &&
    (!blank(gate.fields.town) || !blank(gate.fields.year));
  const first = gate.fields.name.trim().split(/\s+/)[0] ?? "";
  const label = gate.busy ? "Working…" : `Find records for ${first !== "" ? first : "this person"}`;
  const title = gate.engineBroken
    ? "Engine not ready — see the banner above"
    : !gate.noteLoaded
      ? "Checking this project…"
      : undefined;
  return title === undefined ? { enabled, label } : { enabled, label, title };
}
