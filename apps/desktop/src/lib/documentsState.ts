// The Documents screen's state as a reducer, and the pure steps of its
// flows. The screen runs the calls; every change of state goes through here,
// so late answers are judged by the same counters everywhere: the note-load
// sequence for saved notes, the document sequence for the open document.
import { PASTE_MARKER, pendingFindNote, type PendingFind } from "./documents";
import { errorText, replyFailure, withDetails, type DuplicateAnswer } from "./errors";
import {
  afterTyping,
  blankNote,
  isPracticeName,
  isPracticeText,
  NOTE_FIELDS,
  parseNote,
  practiceFilled,
  practiceNote,
  withoutPracticeLines,
  type NoteField,
  type NoteFieldsFull,
} from "./note";
import { needsFieldCheck, parseWebsitePaste, pasteToNoteFields } from "./paste";
import type { IntakeItem, NextAction, PipelineRead } from "./readers";
import type { MirnError } from "./types";

export const NOTE_LOAD_DELAY_MS = 200;
export const LIST_REFRESH_DELAY_MS = 50;

export const EMPTY_FIELDS: NoteFieldsFull = { name: "", town: "", year: "", parents: "", notes: "" };

export interface DocumentsState {
  project: string;
  items: IntakeItem[];
  notice: string | null;
  error: string | null;
  fieldError: string | null;
  noteText: string;
  noteEdited: boolean;
  noteSeq: number;
  docSeq: number;
  resolvedVaultRoot: string;
  selected: string | null; // an item's sha256, or PASTE_MARKER
  fields: NoteFieldsFull;
  // The fields the user typed since the panel opened: no reading replaces them.
  typed: NoteField[];
  // The fields that hold the practice example's values.
  practice: NoteField[];
  // The practice text the labelled note holds, while it holds one.
  notePractice: string | null;
  fillNotice: string | null;
  duplicate: DuplicateAnswer | null;
  docRead: PipelineRead | null;
  nextStep: NextAction | null;
  lastParents: string;
  pasteText: string;
  pasteNotice: string | null;
  searchQuery: string;
  searchIndex: number;
  recognising: boolean;
  recognitionStatus: string | null;
  pendingFind: PendingFind | null;
  needsCheck: boolean;
  checked: boolean;
  parserNotes: string[];
  listBusy: number; // operations under way; busy while above 0
  saving: number;
  practiceDoc: string | null;
  windowDragOver: boolean;
  shotDragOver: boolean;
}

export const initialDocuments: DocumentsState = {
  project: "",
  items: [],
  notice: null,
  error: null,
  fieldError: null,
  noteText: blankNote,
  noteEdited: false,
  noteSeq: 0,
  docSeq: 0,
  resolvedVaultRoot: "",
  selected: null,
  fields: EMPTY_FIELDS,
  typed: [],
  practice: [],
  notePractice: null,
  fillNotice: null,
  duplicate: null,
  docRead: null,
  nextStep: null,
  lastParents: "",
  pasteText: "",
  pasteNotice: null,
  searchQuery: "",
  searchIndex: -1,
  recognising: false,
  recognitionStatus: null,
  pendingFind: null,
  needsCheck: false,
  checked: false,
  parserNotes: [],
  listBusy: 0,
  saving: 0,
  practiceDoc: null,
  windowDragOver: false,
  shotDragOver: false,
};

export type DocumentsAction =
  | { type: "project"; project: string }
  | { type: "set"; patch: Partial<DocumentsState> }
  | { type: "noteLoadStart" }
  // A saved note has arrived for the load that took `seq`.
  | { type: "noteArrived"; seq: number; text: string | null; announce: boolean }
  | { type: "noteTyped"; text: string }
  | { type: "notePractice" }
  | { type: "docStart"; selected: string; patch?: Partial<DocumentsState> }
  // Applied only while no later document work has started.
  | { type: "docStep"; seq: number; patch: Partial<DocumentsState> }
  | { type: "fieldEdited"; field: keyof NoteFieldsFull; value: string }
  | { type: "listBusy"; delta: 1 | -1 }
  | { type: "saving"; delta: 1 | -1 }
  | { type: "close" };

// What a panel opened for another document, or closed, no longer holds.
export const PANEL_RESET: Partial<DocumentsState> = {
  fieldError: null,
  fillNotice: null,
  needsCheck: false,
  checked: false,
  parserNotes: [],
  typed: [],
  practice: [],
};

// Whether a note load that took `seq` may still change the note.
export function noteLoadApplies(state: DocumentsState, seq: number): boolean {
  return seq === state.noteSeq && !state.noteEdited;
}

function reloadedNotice(previous: string | null): string {
  return previous !== null && previous.includes("item") ? `${previous} · reloaded your saved note` : "Reloaded your saved note";
}

export function documentsReducer(state: DocumentsState, action: DocumentsAction): DocumentsState {
  switch (action.type) {
    case "project":
      // The paste, its notice and the screenshot status belong to no project.
      return {
        ...state,
        project: action.project,
        noteEdited: false,
        noteText: blankNote,
        selected: null,
        docRead: null,
        fillNotice: null,
        nextStep: null,
        fieldError: null,
        resolvedVaultRoot: "",
        items: [],
        fields: EMPTY_FIELDS,
        typed: [],
        practice: [],
        notePractice: null,
        duplicate: null,
        needsCheck: false,
        checked: false,
        parserNotes: [],
        lastParents: "",
        docSeq: state.docSeq + 1,
        noteSeq: state.noteSeq + 1,
      };
    case "set":
      return { ...state, ...action.patch };
    case "noteLoadStart":
      return { ...state, noteSeq: state.noteSeq + 1 };
    case "noteArrived": {
      if (!noteLoadApplies(state, action.seq) || action.text === null || action.text.trim() === "") return state;
      const next = { ...state, noteText: action.text, notePractice: practiceText(action.text) };
      if (action.announce) next.notice = reloadedNotice(state.notice);
      return next;
    }
    case "noteTyped": {
      // Naming someone else takes the practice's lines out of the note.
      const leaving = state.notePractice !== null && !isPracticeName(parseNote(action.text).name);
      return {
        ...state,
        noteText: leaving && state.notePractice !== null ? withoutPracticeLines(action.text, state.notePractice) : action.text,
        noteEdited: true,
        notePractice: leaving ? null : state.notePractice,
      };
    }
    case "notePractice":
      return { ...state, noteText: practiceNote, noteEdited: true, notePractice: practiceNote };
    case "docStart":
      return { ...state, ...action.patch, docSeq: state.docSeq + 1, selected: action.selected };
    case "docStep":
      return action.seq === state.docSeq ? { ...state, ...action.patch } : state;
    case "fieldEdited": {
      const value = action.field === "year" ? action.value.replace(/\D/g, "").slice(0, 4) : action.value;
      const typed = afterTyping({ ...state.fields, [action.field]: value }, state.practice, action.field);
      const next = {
        ...state,
        ...typed,
        typed: state.typed.includes(action.field) ? state.typed : [...state.typed, action.field],
      };
      // What the fill said, and a duplicate answer, no longer describe the fields.
      if (action.field === "name" || action.field === "town" || action.field === "year") {
        next.fillNotice = null;
        next.duplicate = null;
      }
      return next;
    }
    case "listBusy":
      return { ...state, listBusy: Math.max(0, state.listBusy + action.delta) };
    case "saving":
      return { ...state, saving: Math.max(0, state.saving + action.delta) };
    case "close":
      return { ...state, ...PANEL_RESET, selected: null, docRead: null };
  }
}

// The text itself when it is the practice's note.
export function practiceText(text: string): string | null {
  return isPracticeText(text) ? text : null;
}

// A new reading of a document, a paste or a screenshot replaces what an
// earlier one filled, a blank included; what the user typed stays.
export function replaceReading(current: NoteFieldsFull, typed: readonly NoteField[], reading: NoteFieldsFull): NoteFieldsFull {
  const fields = { ...current };
  for (const key of NOTE_FIELDS) if (!typed.includes(key)) fields[key] = reading[key].trim();
  return fields;
}

// The practice read of the document in the panel: the guesses it has take
// the place of what was filled; where it guesses nothing, the field stays.
export function overReading(current: NoteFieldsFull, typed: readonly NoteField[], reading: NoteFieldsFull): NoteFieldsFull {
  const fields = { ...current };
  for (const key of NOTE_FIELDS) {
    if (!typed.includes(key) && reading[key].trim() !== "") fields[key] = reading[key].trim();
  }
  return fields;
}

// "Fill from note above": the note fills the blank fields; those it filled
// from a note about the practice figure are the practice's.
export function fillFromNoteFields(
  current: NoteFieldsFull,
  practice: readonly NoteField[],
  note: NoteFieldsFull,
): { fields: NoteFieldsFull; practice: NoteField[] } {
  const fields = { ...current };
  const filled: NoteField[] = [];
  for (const key of NOTE_FIELDS) {
    if (fields[key].trim() === "" && note[key].trim() !== "") {
      fields[key] = note[key].trim();
      filled.push(key);
    }
  }
  const fromPractice = practiceFilled(note).length > 0 ? filled : [];
  return { fields, practice: [...practice, ...fromPractice.filter((key) => !practice.includes(key))] };
}

// --- pure steps of the flows ----------------------------------------------

// A path segment of exactly ".." (between "/" or "\") makes a path unsafe;
// "Rossi..1897.jpg" is an ordinary name.
export function hasParentSegment(path: string): boolean {
  return path.split(/[/\\]/).some((segment) => segment === "..");
}

export function droppablePaths(paths: readonly string[]): string[] {
  return paths.filter((p) => p.trim() !== "" && !hasParentSegment(p));
}

export interface PasteFill {
  text: string;
  fields: NoteFieldsFull;
  typed: readonly NoteField[];
  selected: string | null;
  selectedIsItem: boolean;
  pending: PendingFind | null;
  // Given only for a screenshot reading.
  recognition?: { weak: boolean; notes: readonly string[] };
}

export type PasteFillResult =
  | { ok: false; pasteNotice: string; fieldError: string }
  | {
      ok: true;
      patch: Partial<DocumentsState>;
      usedPending: boolean;
    };

// Fills the fields from a paste or a screenshot's text.
export function fillFromPaste(input: PasteFill): PasteFillResult {
  let result;
  let mapped;
  try {
    result = parseWebsitePaste(input.text);
    mapped = pasteToNoteFields(result, { recognitionNotes: input.recognition?.notes ?? [] });
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    return {
      ok: false,
      pasteNotice: "Could not parse that paste — try a smaller selection.",
      fieldError: `Paste parse failed: ${message}`,
    };
  }
  if (mapped.name.trim() === "" && mapped.town.trim() === "" && mapped.year.trim() === "") {
    return {
      ok: false,
      pasteNotice:
        "Could not find Name / Town / Year — paste labeled result text from FamilySearch or Ancestry, then try again.",
      fieldError: "Paste did not yield fields. Copy the person name, birth, and place from the site, then Paste again.",
    };
  }
  const fields = replaceReading(input.fields, input.typed, mapped);
  if (input.pending) fields.notes = fields.notes.trimEnd() + pendingFindNote(input.pending);
  const recognition = input.recognition;
  const parserNotes = recognition
    ? [
        recognition.weak ? "from screenshot OCR (weak)" : "from screenshot OCR",
        ...recognition.notes.map((note) => `OCR: ${note}`),
        ...result.confidence_notes,
      ]
    : [...result.confidence_notes];
  const needsCheck = needsFieldCheck(parserNotes, { weakRecognition: recognition?.weak === true });
  const source = result.source_hint !== "unknown" ? ` (${result.source_hint})` : "";
  let fillNotice: string;
  let pasteNotice: string;
  if (needsCheck) {
    fillNotice = recognition
      ? "Filled from screenshot OCR — unverified heuristics; check every field, then confirm below."
      : `Filled from website paste${source} — unverified heuristics; check every field, then confirm below.`;
    pasteNotice = "Fields filled with low-confidence guesses — check Name / Town / Year, tick I checked, then Save & open Find.";
  } else {
    fillNotice = `Filled from website paste${source} — check every field before saving.`;
    pasteNotice = "Fields filled — check Name / Town / Year below, then Save & open Find.";
  }
  const patch: Partial<DocumentsState> = {
    fields,
    practice: [],
    // The generation back of the person now in the fields.
    lastParents: fields.parents.trim(),
    selected: input.selectedIsItem ? input.selected : PASTE_MARKER,
    parserNotes,
    needsCheck,
    checked: false,
    fillNotice,
    pasteNotice,
    fieldError: null,
  };
  if (input.pending) patch.pendingFind = null;
  return { ok: true, patch, usedPending: input.pending !== null };
}

// The notes sent with a new person: the generation back, then the rest.
export function personNotes(fields: Pick<NoteFieldsFull, "parents" | "notes">): string {
  const parents = fields.parents.trim();
  return [parents !== "" ? `One generation back: ${parents}` : "", fields.notes.trim()]
    .filter((part) => part !== "")
    .join("; ");
}

// The first person named in "One generation back".
export function generationBackPerson(lastParents: string): string {
  const stop = lastParents.search(/[&,]/);
  const head = (stop >= 0 ? lastParents.slice(0, stop) : lastParents).trim();
  return head !== "" ? head : lastParents.trim();
}

const TOO_OLD = /unrecognized arguments:\s*--sha/i;

export function practiceReadMessage(error: Partial<MirnError> | null | undefined): string {
  const words = errorText(error);
  return TOO_OLD.test(words)
    ? withDetails(
        "This Mirn kit is too old for Try reading by file id. Rebuild the desktop sidecar / reinstall Mirn, or wait for vault path and retry.",
        words,
      )
    : replyFailure("run the practice read", error);
}

export function changedFields(
  before: NoteFieldsFull,
  after: NoteFieldsFull,
  keys: readonly (keyof NoteFieldsFull)[],
): boolean {
  return keys.some((key) => before[key] !== after[key]);
}

// The status line under the screenshot box reads as a problem when it names one.
export function isProblemStatus(status: string): boolean {
  return /weak|failed|could not|unavailable|not available|mac-only/i.test(status);
}
