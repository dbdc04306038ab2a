// The typed "what I know" note: labelled lines that Home and Documents save
// into the project's intake as what-i-know.txt.
import { stageTextNote } from "./commands";
import { addToIntake, readLatestText } from "./engine";
import { bumpFindGeneration } from "./autoFind";
import { callFailure, replyFailure } from "./errors";
import { isObject, text } from "./json";

export interface NoteFieldsFull {
  name: string;
  town: string;
  year: string;
  parents: string;
  notes: string;
}

export const NOTE_FILENAME = "what-i-know.txt";

// The note of a project whose saved note has not been loaded.
export const blankNote = "Subject: \nBirth: \nPlace: \nNotes: \n";

export function composeNote(fields: Partial<NoteFieldsFull>): string {
  const value = (key: keyof NoteFieldsFull) => (fields[key] ?? "").trim();
  const lines = [`Subject: ${value("name")}`];
  if (value("year")) lines.push(`Birth: ${value("year")}`);
  if (value("town")) lines.push(`Place: ${value("town")}`);
  const extra: string[] = [];
  if (value("parents")) extra.push(`One generation back: ${value("parents")}`);
  if (value("notes")) extra.push(value("notes"));
  if (extra.length > 0) lines.push(`Notes: ${extra.join("; ")}`);
  return `${lines.join("\n")}\n`;
}

const FIELD_LINE = /^(subject|birth|place|notes|research note|parents|one generation back)\s*:\s*(.*)$/i;
const PARENTS_PREFIX = /^(parents|one generation back)\s*:\s*/i;
// Whole-word years of the note's range; the paste parser has its own.
const NOTE_YEAR = /\b(18\d\d|19\d\d|20\d\d)\b/;

export function parseNote(input: string): NoteFieldsFull {
  const fields: NoteFieldsFull = { name: "", town: "", year: "", parents: "", notes: "" };
  const noteLines: string[] = [];
  let haveName = false;
  let haveTown = false;
  for (const rawLine of input.split(/\r?\n/)) {
    const line = rawLine.trim();
    if (line === "") continue;
    const match = FIELD_LINE.exec(line);
    if (!match) {
      noteLines.push(line);
      continue;
    }
    const label = (match[1] ?? "").toLowerCase();
    const value = (match[2] ?? "").trim();
    switch (label) {
      case "subject":
        if (!haveName) fields.name = value;
        haveName = true;
        break;
      case "place":
        if (!haveTown) fields.town = value;
        haveTown = true;
        break;
      case "parents":
      case "one generation back":
        if (fields.parents === "") fields.parents = value;
        break;
      case "birth":
        if (fields.year === "") {
          const year = NOTE_YEAR.exec(value);
          if (year?.[1]) fields.year = year[1];
          else if (/^\d{4}$/.test(value)) fields.year = value;
        }
        break;
      default: {
        // Notes / Research note
        const prefix = PARENTS_PREFIX.exec(value);
        if (prefix) {
          const rest = value.slice(prefix[0].length);
          const semi = rest.indexOf(";");
          const parents = (semi >= 0 ? rest.slice(0, semi) : rest).trim();
          if (fields.parents === "") fields.parents = parents;
          const after = semi >= 0 ? rest.slice(semi + 1).trim() : "";
          if (after !== "") noteLines.push(after);
        } else if (value !== "") {
          noteLines.push(value);
        }
      }
    }
  }
  fields.notes = noteLines.join("\n");
  return fields;
}

export function fieldsReady(fields: { name?: string; town?: string; year?: string }): boolean {
  const name = (fields.name ?? "").trim();
  const town = (fields.town ?? "").trim();
  const year = (fields.year ?? "").trim();
  return name !== "" && (town !== "" || /^\d{4}$/.test(year));
}

export function noteReady(note: string): boolean {
  return fieldsReady(parseNote(note));
}

export function mergeNoteFields<T extends Partial<NoteFieldsFull>>(a: T, b: T): T {
  const out: Partial<NoteFieldsFull> = {};
  const keys = new Set([...Object.keys(a), ...Object.keys(b)] as (keyof NoteFieldsFull)[]);
  for (const key of keys) {
    const first = (a[key] ?? "").trim();
    out[key] = first !== "" ? first : (b[key] ?? "").trim();
  }
  return out as T;
}

export type SaveResult = { ok: true } | { ok: false; error: string };

export async function saveNote(
  projectId: string,
  note: string,
  options: { requireFindReady?: boolean } = {},
): Promise<SaveResult> {
  if (note.trim() === "") return { ok: false, error: "Write a short note first (name, year, town)." };
  if (options.requireFindReady !== false && !noteReady(note)) {
    return { ok: false, error: "Add a name plus a town or birth year (use the labeled fields — not a blank template)." };
  }
  try {
    const path = await stageTextNote(note.trim(), NOTE_FILENAME);
    const reply = await addToIntake(projectId, [path]);
    if (reply.ok) {
      bumpFindGeneration();
      return { ok: true };
    }
    return { ok: false, error: replyFailure("save the note into the project", reply.error) };
  } catch (failure) {
    return { ok: false, error: callFailure("save the note into the project", failure) };
  }
}

// The text (and file name) of an intake read's reply: the item itself, or
// its JSON in "raw"; null when there is no text.
export function readTextReply(data: unknown): { text: string; filename?: string } | null {
  let value: unknown = data;
  const raw = text(value, "raw");
  if (raw !== undefined) {
    try {
      value = JSON.parse(raw) as unknown;
    } catch {
      return null;
    }
  }
  if (!isObject(value)) return null;
  const body = text(value, "text");
  if (body === undefined || body.trim() === "") return null;
  const filename = text(value, "filename");
  return filename === undefined ? { text: body } : { text: body, filename };
}

export async function loadLatestNote(projectId: string): Promise<{ text: string; filename?: string } | null> {
  if (projectId.trim() === "") return null;
  try {
    const reply = await readLatestText(projectId);
    if (!reply.ok || reply.data === undefined || reply.data === null) return null;
    return readTextReply(reply.data);
  } catch {
    return null;
  }
}

// Marks the practice note, wherever it was saved or copied to.
const PRACTICE_MARK = "public biography practice";

// A public figure's biography, for trying the flow without family data.
export const practiceNote = [
  "Subject: Rudolph Valentino",
  "Known as: Rudolph Valentino",
  "Birth name: Rodolfo Pietro Filiberto Raffaello Guglielmi",
  "Birth: 6 May 1895, Castellaneta, Taranto, Apulia, Italy",
  "Death: 23 August 1926, New York City",
  `Research note: ${PRACTICE_MARK} — replace with your own family.`,
  "",
].join("\n");

// --- leaving the practice example -----------------------------------------------
// The practice's figure fills fields on Home and Documents. Once the user
// names someone else, what the practice filled goes, so that none of it is
// saved with their own person.

export type NoteField = keyof NoteFieldsFull;
export const NOTE_FIELDS: readonly NoteField[] = ["name", "town", "year", "parents", "notes"];

const practiceSurname = (parseNote(practiceNote).name.trim().split(/\s+/).pop() ?? "").toLowerCase();

// The practice example's figure, still in the name field (its surname as a
// whole word, any case).
export function isPracticeName(name: string): boolean {
  return name.toLowerCase().split(/[^a-zà-ÿ'’-]+/).includes(practiceSurname);
}

// Whether a note's text is the practice's, as it was filled or saved.
export function isPracticeText(text: string): boolean {
  return text.includes(PRACTICE_MARK) && isPracticeName(parseNote(text).name);
}

// The fields the practice note fills; none for anyone else's note, a family
// of the figure's surname included.
export function practiceFilled(fields: NoteFieldsFull): NoteField[] {
  if (!isPracticeName(fields.name) || !fields.notes.includes(PRACTICE_MARK)) return [];
  return NOTE_FIELDS.filter((key) => fields[key].trim() !== "");
}

// One field typed while `practice` lists what the practice still holds:
// typing a name that is not the figure's clears the rest of it; any other
// typing makes that field the user's own.
export function afterTyping(
  fields: NoteFieldsFull,
  practice: readonly NoteField[],
  field: NoteField,
): { fields: NoteFieldsFull; practice: NoteField[] } {
  if (practice.length === 0) return { fields, practice: [] };
  if (field === "name" && !isPracticeName(fields.name)) {
    const cleared = { ...fields };
    for (const key of practice) if (key !== "name") cleared[key] = "";
    return { fields: cleared, practice: [] };
  }
  return { fields, practice: practice.filter((key) => key !== field) };
}

// The labelled note once its subject is no longer the practice figure: the
// lines it still shares with the practice's text go.
export function withoutPracticeLines(text: string, practiceText: string): string {
  const practiceLines = new Set(
    practiceText
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== ""),
  );
  return text
    .split(/\r?\n/)
    .filter((line) => !practiceLines.has(line.trim()))
    .join("\n");
}
