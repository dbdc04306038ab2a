// The pasted-result parser: text copied from a genealogy site's result page,
// or read from a screenshot of one, becomes Name / Town / Year guesses, each
// with a note that says where it came from. Everything is tentative: the
// Documents screen makes the user check what came from a guessing rule.
//
// Pastes run to megabytes, so every pattern is either bound to one line and
// anchored at its start, or scanned so that no position is looked at more
// than a few times. Regular expressions keep JavaScript's meaning without the
// u flag: \w, \b and \s are those of the language, letters beyond ASCII are
// the Latin-1 ranges written out.
import { cut } from "./json";

export type SourceHint = "familysearch" | "ancestry" | "unknown";

export interface PasteResult {
  name: string | null;
  place: string | null;
  birth_year: number | null;
  birth_date: string | null;
  parents: string | null;
  notes: string | null;
  source_hint: SourceHint;
  confidence_notes: string[];
}

export const countryWords: readonly string[] = [
  "italy",
  "italia",
  "usa",
  "us",
  "united states",
  "england",
  "france",
  "canada",
  "australia",
  "germany",
  "switzerland",
  "argentina",
  "brazil",
];

export const regionWords: readonly string[] = [
  "calabria",
  "catanzaro",
  "cosenza",
  "reggio calabria",
  "sicily",
  "sicilia",
  "campania",
  "lazio",
  "tuscany",
  "toscana",
  "puglia",
  "lombardy",
  "lombardia",
  "veneto",
  "piemonte",
  "piedmont",
  "abruzzo",
  "molise",
  "basilicata",
  "sardegna",
  "sardinia",
  "new jersey",
  "new york",
  "pennsylvania",
  "connecticut",
  "massachusetts",
];

const MONTH_NAMES = [
  "january",
  "february",
  "march",
  "april",
  "may",
  "june",
  "july",
  "august",
  "september",
  "october",
  "november",
  "december",
];

export const placeStopWords: readonly string[] = [
  "deceased",
  "living",
  "unknown",
  "male",
  "female",
  "birth",
  "death",
  "father",
  "mother",
  "parents",
  "spouse",
  ...MONTH_NAMES,
];

export const lowConfidenceMarkers: readonly string[] = [
  "name from first capitalized multi-word line",
  "birth year from first date in paste",
  "place from Italy/region place pattern",
  "country only",
  "region only",
  "weak_ocr",
  "from screenshot OCR",
];

// Pastes are read up to this many UTF-8 bytes.
export const PASTE_LIMIT_BYTES = 1024 * 1024;
export const PASTE_CUT_NOTE = "paste cut to its first 1 MiB — check the rest by hand";

// --- text patterns --------------------------------------------------------

const YEAR = "(?:1[6-9]\\d\\d|20[0-2]\\d)";
// Full names first, so that "March" is not read as "Mar" and "ch".
const MONTH = `(?:${MONTH_NAMES.join("|")}|jan|feb|mar|apr|jun|jul|aug|sept|sep|oct|nov|dec)`;
const CAP = "A-ZÀ-Ü";
const LETTER = "A-Za-zÀ-ü";
// What the rest of a name word may hold: word characters, Latin-1 letters,
// apostrophes and hyphens.
const NAME_CHARS = "\\wÀ-ü'’\\-";

const FULL_DATE = new RegExp(
  `\\b(?:\\d{1,2}\\s+${MONTH}\\.?\\s+(${YEAR})|${MONTH}\\.?\\s+\\d{1,2},?\\s+(${YEAR})|(${YEAR})-\\d\\d-\\d\\d)\\b`,
  "i",
);
const BARE_YEAR = new RegExp(`\\b(${YEAR})\\b`);
const ONLY_YEAR = new RegExp(`^${YEAR}$`);

const NOISE = new RegExp(
  "^(?:sex|gender|male|female|sources?|cite|citation|view|edit|print|share|family\\s*tree|search|results?|" +
    "match(?:es)?|records?|life\\s*sketch|collaborate|memories|gallery|details|vitals|spouses?|child(?:ren)?|" +
    "marriages?|death|deceased|about|tools|research\\s*help|familysearch|ancestry|https?:\\/\\/|www\\.)",
  "i",
);
const LABEL_ONLY = /^(?:name|birth|born|death|place|father|mother|parents|sex|gender|residence|event)\s*:?\s*$/i;
const HAS_LETTER = /[A-Za-zÀ-ü]/;

export function isNoise(text: string): boolean {
  return NOISE.test(text);
}

export function isLabelOnly(text: string): boolean {
  return LABEL_ONLY.test(text);
}

export function yearFromText(text: string): number | null {
  const date = FULL_DATE.exec(text);
  if (date) return Number(date[1] ?? date[2] ?? date[3]);
  const bare = BARE_YEAR.exec(text);
  return bare ? Number(bare[1]) : null;
}

export function dateSnippet(text: string): string | null {
  const date = FULL_DATE.exec(text);
  return date ? date[0].trim() : null;
}

function hasFullDate(text: string): boolean {
  return FULL_DATE.test(text);
}

// --- cleaning ---------------------------------------------------------------

const TRAILING_NAME_RUN = new Set([" ", ",", ".", "-", "–", "—"]);

// Without the trailing run of those characters; a loop, not a pattern, so a
// long run costs its length once.
function dropTrailing(text: string, set: ReadonlySet<string>): string {
  let end = text.length;
  while (end > 0 && set.has(text.charAt(end - 1))) end -= 1;
  return text.slice(0, end);
}

function dropLeading(text: string, set: ReadonlySet<string>): string {
  let start = 0;
  while (start < text.length && set.has(text.charAt(start))) start += 1;
  return text.slice(start);
}

// The common first steps: cut at "|", tab or "(", trim, drop the trailing
// run, single spaces.
function cleanStart(text: string): string {
  const stop = text.search(/[|\t(]/);
  const head = (stop >= 0 ? text.slice(0, stop) : text).trim();
  return dropTrailing(head, TRAILING_NAME_RUN).replace(/\s+/g, " ");
}

export function cleanPersonName(text: string | null | undefined): string | null {
  if (typeof text !== "string") return null;
  let name = cleanStart(text);
  if (name.length < 2 || isLabelOnly(name) || isNoise(name) || ONLY_YEAR.test(name) || !HAS_LETTER.test(name)) {
    return null;
  }
  if (name.length > 80) {
    name = cut(name, 80);
    const space = name.lastIndexOf(" ");
    if (space >= 0) name = name.slice(0, space);
  }
  return name;
}

const LEADING_PREPOSITION = /^(?:in|at|near|of)\s+/i;

function withoutPreposition(text: string): string {
  return text.replace(LEADING_PREPOSITION, "").trim();
}

function isStopWord(text: string): boolean {
  return placeStopWords.includes(text.toLowerCase());
}

const DASHES = new Set(["-", "–", "—"]);

// Removes a trailing dash and "Deceased" (white space around allowed).
function withoutDeceased(text: string): string {
  const end = text.trimEnd();
  if (!end.toLowerCase().endsWith("deceased")) return text;
  const before = end.slice(0, end.length - "deceased".length).trimEnd();
  if (!DASHES.has(before.charAt(before.length - 1))) return text;
  return before.slice(0, -1).trim();
}

export function cleanPlace(text: string | null | undefined): string | null {
  if (typeof text !== "string") return null;
  let place = withoutPreposition(cleanStart(text));
  if (place.length < 2 || isLabelOnly(place) || isNoise(place)) return null;
  place = withoutDeceased(place);
  const comma = place.indexOf(",");
  if (comma >= 0) {
    const first = withoutPreposition(place.slice(0, comma).trim());
    if (isStopWord(first)) return null;
    if (first.length >= 2) return first;
  }
  if (isStopWord(place)) return null;
  return place.length >= 2 ? place : null;
}

const SEPARATOR_RUN = new Set([" ", ",", ";"]);

export function joinParents(
  father: string | null | undefined,
  mother: string | null | undefined,
  parentsText: string | null | undefined,
): string | null {
  if (typeof parentsText === "string" && parentsText !== "") {
    const single = parentsText.replace(/\s+/g, " ");
    const joined = dropLeading(dropTrailing(single, SEPARATOR_RUN), SEPARATOR_RUN)
      .replace(/\s+and\s+/gi, " & ")
      .replace(/\s*\/\s*/g, " & ");
    if (joined !== "" && !isLabelOnly(joined)) return cut(joined, 120);
  }
  const present = [father, mother].filter((p): p is string => typeof p === "string" && p !== "");
  return present.length > 0 ? present.join(" & ") : null;
}

export function detectSourceHint(text: string): SourceHint {
  const lower = text.toLowerCase();
  if (
    lower.includes("familysearch") ||
    lower.includes("family search") ||
    lower.includes("genealogybank") ||
    /^Principal\b/m.test(text)
  ) {
    return "familysearch";
  }
  if (lower.includes("ancestry library") || /\bancestry\b/.test(lower)) return "ancestry";
  return "unknown";
}

export function needsFieldCheck(notes: readonly string[], options: { weakRecognition?: boolean } = {}): boolean {
  if (options.weakRecognition) return true;
  const joined = notes.join(" ").toLowerCase();
  return lowConfidenceMarkers.some((marker) => joined.includes(marker.toLowerCase()));
}

function holdsMarker(note: string): boolean {
  const lower = note.toLowerCase();
  return lowConfidenceMarkers.some((marker) => lower.includes(marker.toLowerCase()));
}

// --- line helpers -----------------------------------------------------------

// For each line, the index of the next non-blank line after it, or -1.
function nextNonBlankTable(lines: readonly string[]): Int32Array {
  const next = new Int32Array(lines.length);
  let following = -1;
  for (let i = lines.length - 1; i >= 0; i -= 1) {
    next[i] = following;
    if ((lines[i] ?? "").trim() !== "") following = i;
  }
  return next;
}

const WHITE = /\s/;

// The leftmost match of "white space, then tail" in the line: where the run of
// white space before the first place the sticky tail matches begins, or -1.
// Each run is tried once, at its end, since no tail here begins with white
// space.
function whiteThen(line: string, tail: RegExp): number {
  let i = 0;
  while (i < line.length) {
    if (!WHITE.test(line.charAt(i))) {
      i += 1;
      continue;
    }
    const start = i;
    while (i < line.length && WHITE.test(line.charAt(i))) i += 1;
    tail.lastIndex = i;
    if (tail.test(line)) return start;
  }
  return -1;
}

// --- rule 11: two to five capitalised words before "born" ------------------

const NAME_CHAR = new RegExp(`[${NAME_CHARS}]`);
const CAPITAL = new RegExp(`[${CAP}]`);
const AFTER_FIRST_WORD = new RegExp(
  `(?:\\s+[${CAP}][${NAME_CHARS}]+){1,4}(?=\\s+(?:was\\s+)?(?:born\\b|b\\.[A-Za-z0-9]))`,
  "y",
);

// The first word of a match ends where its run of name characters ends, so
// of all the capitals in one run only the first that has a character after it
// can start the leftmost match; the rest of the match is tried once per run.
function nameBeforeBorn(text: string): string | null {
  let i = 0;
  while (i < text.length) {
    if (!NAME_CHAR.test(text.charAt(i))) {
      i += 1;
      continue;
    }
    const runStart = i;
    while (i < text.length && NAME_CHAR.test(text.charAt(i))) i += 1;
    const runEnd = i;
    let start = -1;
    for (let p = runStart; p < runEnd - 1; p += 1) {
      if (CAPITAL.test(text.charAt(p))) {
        start = p;
        break;
      }
    }
    if (start < 0) continue;
    AFTER_FIRST_WORD.lastIndex = runEnd;
    const rest = AFTER_FIRST_WORD.exec(text);
    if (rest) return text.slice(start, runEnd + rest[0].length);
  }
  return null;
}

// --- rule 14: town, parts, country -----------------------------------------

const COUNTRY_START =
  /^[ \t]*(?:Italy|Italia|USA|United States|England|France|Canada|Australia|Germany|Switzerland|Argentina|Brazil)\b/;
const PART = /^[ \t]*[A-Za-zÀ-ü'’-]+(?:[ \t]+[A-Za-zÀ-ü'’-]+)*[ \t]*$/;
const PLACE_CHAR = /[A-Za-zÀ-ü'’-]/;
const PLACE_LETTER = new RegExp(`[${LETTER}]`);
const BLANK = /[ \t]/;

interface PlaceMatch {
  words: string; // the one or two capitalised words
  end: number; // where the country word ends, in the line
}

// The capitalised word(s) that end a segment, as the leftmost match would
// take them: a capital not directly after a letter, its word running to the
// end of its run, and maybe one more capitalised word after blanks. Only
// starts at or after `from` count.
function wordsAtSegmentEnd(line: string, segStart: number, segEnd: number, from: number): string | null {
  let t = segEnd;
  while (t > segStart && BLANK.test(line.charAt(t - 1))) t -= 1;
  let a1 = t;
  while (a1 > segStart && PLACE_CHAR.test(line.charAt(a1 - 1))) a1 -= 1;
  if (a1 === t) return null;
  let b0 = a1;
  while (b0 > segStart && BLANK.test(line.charAt(b0 - 1))) b0 -= 1;
  let a0 = b0;
  while (a0 > segStart && PLACE_CHAR.test(line.charAt(a0 - 1))) a0 -= 1;
  const firstStart = (a: number, b: number): number => {
    for (let p = Math.max(a, from); p < b; p += 1) {
      const prev = p > 0 ? line.charAt(p - 1) : "";
      if (CAPITAL.test(line.charAt(p)) && !PLACE_LETTER.test(prev)) return p;
    }
    return -1;
  };
  // Two words reach further left than one.
  if (b0 < a1 && a0 < b0 && CAPITAL.test(line.charAt(a1))) {
    const p = firstStart(a0, b0);
    if (p >= 0) return line.slice(p, t);
  }
  const p = firstStart(a1, t);
  return p >= 0 ? line.slice(p, t) : null;
}

// Every match of "Word (Word)?, part, …, Country" in one line, in order, each
// search starting where the last match ended. Segments between commas are
// classified once, so a long line of commas costs its length.
function placePatternMatches(line: string): PlaceMatch[] {
  if (!line.includes(",")) return [];
  const starts: number[] = [0];
  for (let i = 0; i < line.length; i += 1) if (line.charAt(i) === ",") starts.push(i + 1);
  const n = starts.length;
  const segEnd = (k: number) => (k + 1 < n ? (starts[k + 1] ?? 0) - 1 : line.length);
  const segment = (k: number) => line.slice(starts[k] ?? 0, segEnd(k));
  const country: number[] = new Array<number>(n).fill(-1);
  const isPart: boolean[] = new Array<boolean>(n).fill(false);
  for (let k = 1; k < n; k += 1) {
    const text = segment(k);
    const c = COUNTRY_START.exec(text);
    if (c) country[k] = (starts[k] ?? 0) + c[0].length;
    isPart[k] = PART.test(text);
  }
  // best[k]: the furthest segment m >= k that names a country with only parts
  // between k and m (the greedy match's end), or -1.
  const best: number[] = new Array<number>(n + 1).fill(-1);
  for (let k = n - 1; k >= 1; k -= 1) {
    const further = isPart[k] ? (best[k + 1] ?? -1) : -1;
    best[k] = further >= 0 ? further : (country[k] ?? -1) >= 0 ? k : -1;
  }
  const matches: PlaceMatch[] = [];
  let from = 0;
  for (let j = 0; j + 1 < n; j += 1) {
    if (segEnd(j) < from) continue;
    const m = best[j + 1] ?? -1;
    if (m < 0) continue;
    const words = wordsAtSegmentEnd(line, starts[j] ?? 0, segEnd(j), from);
    if (words === null) continue;
    const end = country[m] ?? 0;
    matches.push({ words, end });
    from = end;
    j = m - 1; // the next search starts inside segment m
  }
  return matches;
}

// What follows a list head such as "Children": null when the head stands
// alone (the value is on the next line), the value after ":" or a tab, or
// undefined when the line is something else. No pattern: a line of tabs would
// make one backtrack over every split.
function listedValue(rest: string): string | null | undefined {
  const after = rest.trimStart();
  const lead = rest.slice(0, rest.length - after.length);
  let value: string;
  if (after.startsWith(":")) value = after.slice(1).trim();
  else if (lead.includes("\t")) value = after.trim();
  else return after === "" ? null : undefined;
  return value === "" ? null : value;
}

// --- the parser -------------------------------------------------------------

const ABOUT = "(?:(?:about|circa|c)\\.?\\s*)?";
const BIRTH_LINE = /^birth\s*$/i;
const STACK_YEAR = new RegExp(`^\\s*${ABOUT}(${YEAR})\\s*$`, "i");
const STACK_PLACE = new RegExp(`^[${LETTER}]`);
const BIRTH_FLAT = new RegExp(`^birth\\s+${ABOUT}(${YEAR})\\s*(?:[|•·,]\\s*)?([^\\n]+)$`, "im");
const OBITUARY = /^obituary\s*$/i;
const LABELLED = new RegExp(
  "^(full\\s*name|name|person|birth\\s*date|date\\s*of\\s*birth|birth\\s*place|place\\s*of\\s*birth|birth|born|" +
    "place|town|comune|residence|event\\s*place|father|padre|mother|madre|parents|parent)\\s*[:\\t]\\s*(.*)$",
  "i",
);
const IN_AT = new RegExp(`\\b(?:in|at)\\s+([${CAP}][${NAME_CHARS}]*(?:\\s+[${CAP}][${NAME_CHARS}]*)?)`);
const ONLY_NUMBERISH = /^[\d\s./-]*$/;
const BULLET_BIRTH = /\bbirth\s*[•·|]\s*(.*)$/i;
const PLACE_WORD = /\b(?:italy|italia|calabria|usa)\b/i;
const SECTION = /^(birth\s*place|birth|born|name|father|mother|parents|death|sex|gender)\s*$/i;
const STACKED_PARENT = /^(father|mother|padre|madre)\s*$/i;
const STARTS_WITH_LETTER = new RegExp(`^[${LETTER}]`);
const PARENT_INLINE = /\bparents?[^\S\n]*[:-][^\S\n]*([^\n]*)/i;
const PARENT_WORD = `(?!and(?![${NAME_CHARS}]))[${LETTER}][${NAME_CHARS}]*`;
const CHILD_OF = new RegExp(
  `\\b(?:son|daughter|child)\\s+of\\s+(${PARENT_WORD}(?:\\s+${PARENT_WORD}){0,3})` +
    `(?:\\s+and\\s+(${PARENT_WORD}(?:\\s+${PARENT_WORD}){0,3}))?`,
  "i",
);
const CUE_WORD = `[${LETTER}][${NAME_CHARS}]+`;
const LOOKING_FOR = new RegExp(
  `\\b(?:looking\\s+for|for|researching|subject)\\s+(${CUE_WORD}(?:\\s+${CUE_WORD}){1,4})`,
  "i",
);
const NAME_LINE = new RegExp(`^[${CAP}][${NAME_CHARS}]+(?:\\s+[${CAP}][\\wÀ-ü'’.\\-]+){0,6}$`);
const LIFE_DASH_TAIL = /[-–—]\s*(?:deceased|living|\d{4})/iy;
const DAY_WORD_YEAR_TAIL = /\d{1,2}\s+\w+\s+\d{4}/y;
const NEAR_BORN = new RegExp(`\\b(?:born\\b|birth\\b|b\\.(?=[A-Za-z0-9]))[^\\n]{0,60}?\\b(${YEAR})\\b`, "i");
const LIFESPAN = new RegExp(`^(?:\\d{1,2}\\s+\\w+\\.?\\s+(${YEAR})\\b|(${YEAR})\\s*[-–—])`);

function wordCount(text: string): number {
  return text.split(/\s+/).filter((w) => w !== "").length;
}

// The text up to its first PASTE_LIMIT_BYTES of UTF-8, never half a character.
function withinLimit(text: string): { text: string; cutShort: boolean } {
  // No code unit takes more than three bytes.
  if (text.length * 3 <= PASTE_LIMIT_BYTES) return { text, cutShort: false };
  const { read } = new TextEncoder().encodeInto(text, new Uint8Array(PASTE_LIMIT_BYTES));
  return read >= text.length ? { text, cutShort: false } : { text: text.slice(0, read), cutShort: true };
}

export function parseWebsitePaste(input: string | null | undefined): PasteResult {
  const result: PasteResult = {
    name: null,
    place: null,
    birth_year: null,
    birth_date: null,
    parents: null,
    notes: null,
    source_hint: "unknown",
    confidence_notes: [],
  };
  const notes = result.confidence_notes;
  if (typeof input !== "string" || input.trim() === "") {
    notes.push("empty paste");
    return result;
  }
  const limited = withinLimit(input);
  const text = limited.text.replace(/\r\n/g, "\n").replace(/\r/g, "\n");
  result.source_hint = detectSourceHint(text);
  const lines = text.split("\n");
  const next = nextNonBlankTable(lines);
  const lineAt = (i: number): string | null => (i >= 0 ? (lines[i] ?? null) : null);
  let father: string | null = null;
  let mother: string | null = null;
  let parentsText: string | null = null;
  const context: string[] = [];

  const setYear = (year: number, date: string | null, note?: string) => {
    if (result.birth_year !== null) return;
    result.birth_year = year;
    if (result.birth_date === null) result.birth_date = date;
    if (note) notes.push(note);
  };
  const setPlace = (place: string | null, note: string): boolean => {
    if (result.place !== null || place === null) return false;
    result.place = place;
    notes.push(note);
    return true;
  };
  const setName = (name: string | null, note: string): boolean => {
    if (result.name !== null || name === null) return false;
    result.name = name;
    notes.push(note);
    return true;
  };
  const countrySuffix = (place: string) =>
    countryWords.includes(place.toLowerCase()) ? " (country only — refine to comune when known)" : "";

  // 1. A result block's Birth stack: "Birth", the year, the place.
  for (let i = 0; i < lines.length; i += 1) {
    if (!BIRTH_LINE.test(lines[i] ?? "")) continue;
    const yearLine = lineAt(next[i] ?? -1);
    const year = yearLine === null ? null : STACK_YEAR.exec(yearLine);
    if (!year) continue;
    const placeLine = lineAt(next[next[i] ?? -1] ?? -1)?.trimStart() ?? "";
    if (!STACK_PLACE.test(placeLine) || placeLine.length < 2 || placeLine.length > 81) continue;
    setYear(Number(year[1]), `about ${year[1]}`, "birth year from FS result Birth stack (about YEAR)");
    const place = cleanPlace(placeLine);
    if (place !== null) setPlace(place, `place from FS result Birth stack${countrySuffix(place)}`);
    break;
  }

  // 2. A flat Birth line: "Birth 1890 • Bari".
  if (result.birth_year === null || result.place === null) {
    const flat = BIRTH_FLAT.exec(text);
    if (flat) {
      const year = flat[1] ?? "";
      if (result.birth_year === null) {
        setYear(Number(year), `about ${year}`, "birth year from FS result Birth flat line");
      }
      setPlace(cleanPlace(flat[2]), "place from FS result Birth flat line");
    }
  }

  // 3. An obituary block.
  for (let i = 0; i < lines.length; i += 1) {
    if (!OBITUARY.test(lines[i] ?? "")) continue;
    const when = lineAt(next[i] ?? -1);
    const where = lineAt(next[next[i] ?? -1] ?? -1);
    if (when === null || where === null) continue;
    let note = "Obituary";
    if (when.trim() !== "") note += ` ${when.trim()}`;
    const place = cleanPlace(where);
    if (place !== null) note += ` · ${place}`;
    context.push(note);
    break;
  }

  // 4, 5. Children and siblings: the head alone (maybe with ":" or a tab) and
  // the value on the next non-blank line, or the value after ":" or a tab.
  const listed = (head: RegExp, label: string, max: number) => {
    for (let i = 0; i < lines.length; i += 1) {
      const line = lines[i] ?? "";
      const m = head.exec(line);
      if (!m) continue;
      const value = listedValue(line.slice(m[0].length));
      if (value === undefined) continue;
      const shown = value === null ? (lineAt(next[i] ?? -1)?.trim() ?? "") : value;
      if (shown !== "") context.push(`${label}${cut(shown, max)}`);
      return;
    }
  };
  listed(/^children/i, "Children: ", 160);
  listed(/^siblings?/i, "Sibling(s): ", 120);

  // 6. Labelled lines.
  for (let i = 0; i < lines.length; i += 1) {
    const m = LABELLED.exec(lines[i] ?? "");
    if (!m) continue;
    const label = (m[1] ?? "").toLowerCase().replace(/\s+/g, "");
    let value = (m[2] ?? "").trim();
    if (value === "") value = lineAt(next[i] ?? -1)?.trim() ?? "";
    if (value === "") continue;
    switch (label) {
      case "fullname":
      case "name":
      case "person":
        setName(cleanPersonName(value), "name from labeled Name field");
        break;
      case "birth":
      case "born":
      case "birthdate":
      case "dateofbirth": {
        const year = yearFromText(value);
        if (year !== null) setYear(year, dateSnippet(value), "birth year from labeled Birth field");
        if (result.place === null) {
          const inAt = IN_AT.exec(value);
          if (inAt) setPlace(cleanPlace(inAt[1]), "place from Birth line 'in/at'");
        }
        if (result.place === null && /[•·]/.test(value)) {
          const pieces = value.split(/[•·]/);
          for (let k = pieces.length - 1; k >= 1; k -= 1) {
            const piece = pieces[k] ?? "";
            // A piece that holds a date is the date, never the place.
            if (ONLY_NUMBERISH.test(piece) || hasFullDate(piece)) continue;
            if (setPlace(cleanPlace(piece), "place from Birth bullet segment")) break;
          }
        }
        break;
      }
      case "birthplace":
      case "placeofbirth":
      case "place":
      case "town":
      case "comune":
      case "residence":
      case "eventplace":
        setPlace(cleanPlace(value), "place from labeled Place field");
        break;
      case "father":
      case "padre":
        if (father === null) father = cleanPersonName(value);
        break;
      case "mother":
      case "madre":
        if (mother === null) mother = cleanPersonName(value);
        break;
      default:
        if (parentsText === null) parentsText = value;
    }
  }

  // 7. Birth bullet lines: "Birth • 12 May 1890 • Bari, Italy".
  for (const line of lines) {
    const m = BULLET_BIRTH.exec(line);
    if (!m) continue;
    const body = m[1] ?? "";
    const year = yearFromText(body);
    if (year !== null) setYear(year, dateSnippet(body), "birth year from Birth • … line");
    for (const piece of body.split(/[•·|]/)) {
      if (result.birth_year === null) {
        const pieceYear = yearFromText(piece);
        if (pieceYear !== null) setYear(pieceYear, dateSnippet(piece) ?? result.birth_date);
      }
      if (result.place === null && !hasFullDate(piece) && (piece.includes(",") || PLACE_WORD.test(piece))) {
        setPlace(cleanPlace(piece), "place from Birth • place segment");
      }
    }
  }

  // 8. Sections: a label alone on its line, the value on the next.
  for (let i = 0; i < lines.length; i += 1) {
    const m = SECTION.exec(lines[i] ?? "");
    if (!m) continue;
    const value = lineAt(next[i] ?? -1)?.trim();
    if (value === undefined) continue;
    switch ((m[1] ?? "").toLowerCase().replace(/\s+/g, " ")) {
      case "name":
        setName(cleanPersonName(value), "name from Name section");
        break;
      case "birth":
      case "born": {
        const year = result.birth_year === null ? yearFromText(value) : null;
        if (year !== null) setYear(year, dateSnippet(value), "birth year from Birth section");
        break;
      }
      case "birth place":
        setPlace(cleanPlace(value), "place from Birth place section");
        break;
      case "father":
        if (father === null) father = cleanPersonName(value);
        break;
      case "mother":
        if (mother === null) mother = cleanPersonName(value);
        break;
      case "parents":
        if (parentsText === null) parentsText = value;
        break;
    }
  }

  // 9. Stacked parents.
  if (father === null || mother === null) {
    for (let i = 0; i < lines.length; i += 1) {
      const m = STACKED_PARENT.exec(lines[i] ?? "");
      if (!m) continue;
      const value = lineAt(next[i] ?? -1)?.trim() ?? "";
      if (!STARTS_WITH_LETTER.test(value)) continue;
      const isFather = /^(father|padre)$/i.test(m[1] ?? "");
      if (isFather && father === null) father = cleanPersonName(value);
      if (!isFather && mother === null) mother = cleanPersonName(value);
    }
  }

  // 10. Parents written inline: "Parents: …", "son of … and …".
  if (parentsText === null && father === null && mother === null) {
    const inline = PARENT_INLINE.exec(text);
    if (inline) parentsText = (inline[1] ?? "").trim();
    const child = CHILD_OF.exec(text);
    if (child) {
      if (father === null) father = cleanPersonName(child[1]);
      if (mother === null && child[2] !== undefined) mother = cleanPersonName(child[2]);
    }
  }

  // 11. A name before "born".
  if (result.name === null) {
    const words = nameBeforeBorn(text);
    const name = words === null ? null : cleanPersonName(words);
    if (name !== null && wordCount(name) >= 2) setName(name, "name before born/birth keyword");
  }

  // 12. A name after "looking for" and the like.
  if (result.name === null) {
    const cue = LOOKING_FOR.exec(text);
    const name = cue ? cleanPersonName(cue[1]) : null;
    if (name !== null && wordCount(name) >= 2) setName(name, "name after looking-for cue");
  }

  // 13. The first line that looks like a name.
  if (result.name === null) {
    for (const raw of lines) {
      let line = raw.trim();
      if (line.length < 3 || isNoise(line) || isLabelOnly(line) || line.includes(":") || line.includes("\t")) continue;
      const life = whiteThen(line, LIFE_DASH_TAIL);
      if (life >= 0) line = line.slice(0, life);
      const dated = whiteThen(line, DAY_WORD_YEAR_TAIL);
      if (dated >= 0) line = line.slice(0, dated);
      if (!line.includes(" ") || !NAME_LINE.test(line)) continue;
      const name = cleanPersonName(line);
      if (name !== null && wordCount(name) >= 2) {
        setName(name, "name from first capitalized multi-word line");
        break;
      }
    }
  }

  // 14. The place, checked or found as "Town, …, Country".
  if (result.place !== null) {
    if (regionWords.includes(result.place.toLowerCase())) {
      notes.push(`place looks region-only (${result.place}) — refine to comune`);
    }
  } else {
    search: for (const line of lines) {
      for (const match of placePatternMatches(line)) {
        const place = cleanPlace(match.words);
        if (place === null) continue;
        if (regionWords.includes(place.toLowerCase())) {
          notes.push(`skipped region-as-town from Italy/region place pattern (${place}) — refine to comune`);
          continue;
        }
        setPlace(place, `place from Italy/region place pattern${countrySuffix(place)}`);
        break search;
      }
    }
  }

  // 15-17. The year near "born", on a lifespan line, or anywhere.
  if (result.birth_year === null) {
    const near = NEAR_BORN.exec(text);
    if (near) setYear(Number(near[1]), dateSnippet(near[0]), "birth year near born/birth keyword");
  }
  if (result.birth_year === null) {
    for (const raw of lines) {
      const line = raw.trim();
      const m = LIFESPAN.exec(line);
      if (!m) continue;
      setYear(Number(m[1] ?? m[2]), dateSnippet(line), "birth year from lifespan line");
      break;
    }
  }
  if (result.birth_year === null) {
    const year = yearFromText(text);
    if (year !== null) setYear(year, dateSnippet(text), "birth year from first date in paste");
  }

  // 18. Parents and context.
  result.parents = joinParents(father, mother, parentsText);
  if (result.parents !== null) notes.push("parents extracted (verify)");
  if (context.length > 0) {
    result.notes = context.join("; ");
    notes.push("context notes from obituary/children/siblings (verify)");
  }
  if (limited.cutShort) notes.push(PASTE_CUT_NOTE);

  // 19. Closing notes.
  const missing = [
    result.name === null ? "name" : null,
    result.place === null ? "place" : null,
    result.birth_year === null ? "birth_year" : null,
  ].filter((m): m is string => m !== null);
  if (missing.length === 3) {
    notes.push("no fields found — paste labeled result text (Name / Birth / Place)");
  } else {
    if (missing.length > 0) notes.push(`missing: ${missing.join(", ")} — fill by hand`);
    notes.push("TENTATIVE — check every field before Save & open Find");
  }
  return result;
}

export interface PasteFields {
  name: string;
  town: string;
  year: string;
  parents: string;
  notes: string;
}

export function pasteToNoteFields(
  result: PasteResult,
  options: { recognitionNotes?: readonly string[] } = {},
): PasteFields {
  const lines: string[] = [];
  if (result.source_hint !== "unknown") lines.push(`Pasted from ${result.source_hint}`);
  if (result.birth_date) lines.push(`Birth date seen: ${result.birth_date}`);
  const notes = (result.notes ?? "").trim();
  if (notes !== "") lines.push(notes);
  const ocr = (options.recognitionNotes ?? []).filter((n) => n.trim() !== "").slice(0, 3);
  if (ocr.length > 0) lines.push(`OCR notes: ${ocr.join(" · ")}`);
  if (needsFieldCheck(result.confidence_notes)) {
    const marked = result.confidence_notes.filter(holdsMarker).slice(0, 3);
    if (marked.length > 0) lines.push(`Verify: ${marked.join(" · ")}`);
  }
  return {
    name: result.name ?? "",
    town: result.place ?? "",
    year: result.birth_year === null ? "" : String(result.birth_year),
    parents: result.parents ?? "",
    notes: lines.join("; "),
  };
}
