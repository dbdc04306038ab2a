import { describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  PASTE_CUT_NOTE,
  cleanPersonName,
  cleanPlace,
  dateSnippet,
  detectSourceHint,
  joinParents,
  needsFieldCheck,
  parseWebsitePaste,
  pasteToNoteFields,
  yearFromText,
  type PasteResult,
} from "./paste";

const TENTATIVE = "TENTATIVE — check every field before Save & open Find";
const NOTHING = "no fields found — paste labeled result text (Name / Birth / Place)";
const missing = (...fields: string[]) => `missing: ${fields.join(", ")} — fill by hand`;

type Expected = Partial<Omit<PasteResult, "confidence_notes">> & { says: string[] };

// A FamilySearch search hit as copied from the result list.
const familySearchHit = [
  "Giuseppe Antonio Rossi",
  "Deceased",
  "Birth",
  "about 1885",
  "Castellaneta, Taranto, Puglia, Italy",
  "Parents",
  "Vito Rossi, Maria Lella",
  "FamilySearch",
].join("\n");

// A FamilySearch person page: sections and a lifespan line.
const familySearchPerson = [
  "Maria Rossi",
  "1897–1950 • LZXK-9P2",
  "Sex",
  "Female",
  "Birth",
  "12 March 1897",
  "Castrovillari, Cosenza, Calabria, Italy",
  "Father",
  "Carlo Rossi",
  "Mother",
  "Anna Bianchi",
].join("\n");

// An Ancestry record page with labelled lines.
const ancestryRecord = [
  "New York, U.S., Arriving Passenger and Crew Lists",
  "Name:\tGiuseppe Rossi",
  "Birth:\t4 Jun 1885 in Castellaneta, Italy",
  "Father:\tVito Rossi",
  "Mother:\tMaria Lella",
  "Residence:\tNew York, USA",
  "Source: Ancestry.com",
].join("\n");

const cases: [string, string, Expected][] = [
  ["blank", " \n\t ", { says: ["empty paste"] }],
  [
    "a Birth stack with a region town",
    "Birth\n1897\nCosenza, Calabria, Italy",
    {
      birth_year: 1897,
      birth_date: "about 1897",
      place: "Cosenza",
      says: [
        "birth year from FS result Birth stack (about YEAR)",
        "place from FS result Birth stack",
        "place looks region-only (Cosenza) — refine to comune",
        missing("name"),
        TENTATIVE,
      ],
    },
  ],
  [
    "a Birth stack naming only the country",
    "Marco Rossi\nBirth\nabout 1890\nItaly",
    {
      name: "Marco Rossi",
      place: "Italy",
      birth_year: 1890,
      says: [
        "birth year from FS result Birth stack (about YEAR)",
        "place from FS result Birth stack (country only — refine to comune when known)",
        "name from first capitalized multi-word line",
        TENTATIVE,
      ],
    },
  ],
  [
    "a town, region and country",
    "Rome, Lazio, Italy",
    { place: "Rome", says: ["place from Italy/region place pattern", missing("name", "birth_year"), TENTATIVE] },
  ],
  ["a name that begins with a noise word", "Name: Edith Rossi", { name: null, says: [NOTHING] }],
  [
    "a labelled bare year",
    "Birth: 1897",
    { birth_year: 1897, birth_date: null, says: ["birth year from labeled Birth field", missing("name", "place"), TENTATIVE] },
  ],
  [
    "a labelled full date",
    "Birth: 2 March 1897",
    { birth_year: 1897, birth_date: "2 March 1897", says: ["birth year from labeled Birth field", missing("name", "place"), TENTATIVE] },
  ],
  [
    "a date after born",
    "Born 12 Mar 1897",
    { birth_year: 1897, birth_date: "12 Mar 1897", says: ["birth year near born/birth keyword", missing("name", "place"), TENTATIVE] },
  ],
  [
    "a full date wins over an earlier bare year",
    "Census 1850\nMarried 12 March 1897",
    {
      birth_year: 1897,
      birth_date: "12 March 1897",
      says: ["birth year from first date in paste", missing("name", "place"), TENTATIVE],
    },
  ],
  [
    "Birthplace written as one word",
    "Birthplace: Cosenza",
    {
      place: "Cosenza",
      says: [
        "place from labeled Place field",
        "place looks region-only (Cosenza) — refine to comune",
        missing("name", "birth_year"),
        TENTATIVE,
      ],
    },
  ],
  [
    "b. directly before the year",
    "Mario Rossi b.1897",
    {
      name: "Mario Rossi",
      birth_year: 1897,
      says: ["name before born/birth keyword", "birth year near born/birth keyword", missing("place"), TENTATIVE],
    },
  ],
  [
    "b. with a space is no cue",
    "Mario Rossi b. 1897",
    { name: null, birth_year: 1897, says: ["birth year from first date in paste", missing("name", "place"), TENTATIVE] },
  ],
  [
    "a bullet date is never the place",
    "Birth • May 12, 1890 • Bari",
    {
      birth_year: 1890,
      birth_date: "May 12, 1890",
      place: null,
      says: ["birth year from Birth • … line", missing("name", "place"), TENTATIVE],
    },
  ],
  [
    "a Birth bullet segment with a date is never the place",
    "Birth: Bari, Italy • May 12, 1890",
    {
      birth_year: 1890,
      birth_date: "May 12, 1890",
      place: "Bari",
      says: ["birth year from labeled Birth field", "place from Italy/region place pattern", missing("name"), TENTATIVE],
    },
  ],
  [
    "'and' is never part of a parent's name",
    "Marco Rossi, son of Carlo Rossi and Maria Bianchi, born 1890 in Bari, Italy",
    {
      name: null,
      place: "Bari",
      birth_year: 1890,
      parents: "Carlo Rossi & Maria Bianchi",
      says: [
        "place from Italy/region place pattern",
        "birth year near born/birth keyword",
        "parents extracted (verify)",
        missing("name"),
        TENTATIVE,
      ],
    },
  ],
  [
    "a region found first is skipped",
    "Marco Rossi\nCalabria, Italy\nBari, Italy",
    {
      name: "Marco Rossi",
      place: "Bari",
      says: [
        "name from first capitalized multi-word line",
        "skipped region-as-town from Italy/region place pattern (Calabria) — refine to comune",
        "place from Italy/region place pattern",
        missing("birth_year"),
        TENTATIVE,
      ],
    },
  ],
  [
    "parents joined with &",
    "Name: Marco Rossi\nParents: Carlo and Maria Rossi;",
    {
      name: "Marco Rossi",
      parents: "Carlo & Maria Rossi",
      says: ["name from labeled Name field", "parents extracted (verify)", missing("place", "birth_year"), TENTATIVE],
    },
  ],
  [
    "an obituary block",
    "Obituary\nMarch 3, 1950\nNewark, New Jersey",
    {
      birth_year: 1950,
      birth_date: "March 3, 1950",
      notes: "Obituary March 3, 1950 · Newark",
      says: [
        "birth year from first date in paste",
        "context notes from obituary/children/siblings (verify)",
        missing("name", "place"),
        TENTATIVE,
      ],
    },
  ],
  [
    "a flat Birth line",
    "Anna Lella\nBirth 1902 | Bitonto, Bari, Italy",
    {
      name: "Anna Lella",
      birth_year: 1902,
      birth_date: "about 1902",
      place: "Bitonto",
      says: [
        "birth year from FS result Birth flat line",
        "place from FS result Birth flat line",
        "name from first capitalized multi-word line",
        TENTATIVE,
      ],
    },
  ],
  [
    "a search cue",
    "I am looking for giovanni greco from somewhere",
    {
      name: "giovanni greco from somewhere",
      says: ["name after looking-for cue", missing("place", "birth_year"), TENTATIVE],
    },
  ],
  [
    "children and siblings",
    "Name: Rosa Greco\nChildren\n\nLuigi, Paolo\nSiblings: Teresa",
    {
      name: "Rosa Greco",
      notes: "Children: Luigi, Paolo; Sibling(s): Teresa",
      says: [
        "name from labeled Name field",
        "context notes from obituary/children/siblings (verify)",
        missing("place", "birth_year"),
        TENTATIVE,
      ],
    },
  ],
  [
    "a FamilySearch search hit",
    familySearchHit,
    {
      name: "Giuseppe Antonio Rossi",
      place: "Castellaneta",
      birth_year: 1885,
      birth_date: "about 1885",
      parents: "Vito Rossi, Maria Lella",
      source_hint: "familysearch",
      says: [
        "birth year from FS result Birth stack (about YEAR)",
        "place from FS result Birth stack",
        "name from first capitalized multi-word line",
        "parents extracted (verify)",
        TENTATIVE,
      ],
    },
  ],
  [
    "a FamilySearch person page",
    familySearchPerson,
    {
      name: "Maria Rossi",
      place: "Castrovillari",
      birth_year: 1897,
      birth_date: "12 March 1897",
      parents: "Carlo Rossi & Anna Bianchi",
      source_hint: "unknown",
      says: [
        "birth year from Birth section",
        "name from first capitalized multi-word line",
        "place from Italy/region place pattern",
        "parents extracted (verify)",
        TENTATIVE,
      ],
    },
  ],
  [
    "an Ancestry record",
    ancestryRecord,
    {
      name: "Giuseppe Rossi",
      place: "Castellaneta",
      birth_year: 1885,
      birth_date: "4 Jun 1885",
      parents: "Vito Rossi & Maria Lella",
      source_hint: "ancestry",
      says: [
        "name from labeled Name field",
        "birth year from labeled Birth field",
        "place from Birth line 'in/at'",
        "parents extracted (verify)",
        TENTATIVE,
      ],
    },
  ],
  ["junk", "hello world ### 42 !!", { says: [NOTHING] }],
];

describe("parseWebsitePaste", () => {
  it.each(cases)("%s", (_name, paste, expected) => {
    const got = parseWebsitePaste(paste);
    const { says, ...fields } = expected;
    expect(got.confidence_notes).toEqual(says);
    expect(got).toMatchObject(fields);
  });

  it("reads the first MiB of a huge paste and says so", () => {
    const head = "Name: Marco Rossi\nBirth: 1890\n";
    const got = parseWebsitePaste(head + "é".repeat(600_000) + "\nPlace: Bari");
    expect(got.name).toBe("Marco Rossi");
    expect(got.place).toBeNull();
    expect(got.confidence_notes.slice(-3)).toEqual([PASTE_CUT_NOTE, missing("place"), TENTATIVE]);
  });

  it("parses any text without throwing, and fills only what it notes", () => {
    const pieces = fc.constantFrom(
      "Birth",
      "Name:",
      "Father\n",
      "\n",
      " • ",
      " | ",
      ", Italy",
      "Bari",
      "Rossi",
      "born ",
      "b.",
      "1890",
      "12 May 1890",
      "son of ",
      " and ",
      "\t",
      "Obituary\n",
      "Children:",
    );
    const paste = fc.oneof(fc.string({ maxLength: 2000 }), fc.array(pieces, { maxLength: 200 }).map((p) => p.join("")));
    fc.assert(
      fc.property(paste, (text) => {
        const got = parseWebsitePaste(text);
        expect(got.confidence_notes.length).toBeGreaterThan(0);
        if (got.birth_year !== null) expect(got.birth_year).toBeGreaterThanOrEqual(1600);
        if (got.name !== null) expect(got.name.length).toBeLessThanOrEqual(80);
      }),
      { numRuns: 300 },
    );
  });
});

describe("the parser's helpers", () => {
  it("reads dates and years as the rules say", () => {
    expect(yearFromText("in 1850, then on 12 March 1897")).toBe(1897);
    expect(yearFromText("from 1599 to 2030 or 2029")).toBe(2029);
    expect(yearFromText("1890-05-12")).toBe(1890);
    expect(dateSnippet("Born: Jan. 3, 1901 in Bari")).toBe("Jan. 3, 1901");
    // No shared search position between calls.
    expect([dateSnippet("12 May 1890"), dateSnippet("12 May 1890")]).toEqual(["12 May 1890", "12 May 1890"]);
  });

  it.each([
    ["Rossi, Mario (1890–1950)", "Rossi, Mario"],
    ["  Mario   Rossi -- ", "Mario Rossi"],
    ["Name", null],
    ["1890", null],
    ["Sexton Rossi", null],
    ["x", null],
    [`${"Giovanni ".repeat(12)}Rossi`, "Giovanni Giovanni Giovanni Giovanni Giovanni Giovanni Giovanni Giovanni"],
  ])("cleanPersonName(%j)", (input, expected) => {
    expect(cleanPersonName(input)).toBe(expected);
  });

  it.each([
    ["in Castellaneta, Taranto", "Castellaneta"],
    ["Bari – Deceased", "Bari"],
    ["Deceased", null],
    ["May, 1890", null],
    ["of Bari, Italy", "Bari"],
    ["at Rome", "Rome"],
  ])("cleanPlace(%j)", (input, expected) => {
    expect(cleanPlace(input)).toBe(expected);
  });

  it("joins parents", () => {
    expect(joinParents(null, null, " ; Carlo AND Maria / Anna ,")).toBe("Carlo & Maria & Anna");
    expect(joinParents("Carlo Rossi", "Maria Bianchi", "Name:")).toBe("Carlo Rossi & Maria Bianchi");
    expect(joinParents(null, "Maria Bianchi", null)).toBe("Maria Bianchi");
    expect(joinParents(null, null, null)).toBeNull();
  });

  it("guesses the site", () => {
    expect(detectSourceHint("Principal  Mario Rossi")).toBe("familysearch");
    expect(detectSourceHint("from www.familysearch.org")).toBe("familysearch");
    expect(detectSourceHint("Ancestry Library Edition")).toBe("ancestry");
    expect(detectSourceHint("ancestral home")).toBe("unknown");
  });

  it("asks for a check after a guessing rule or a weak reading", () => {
    expect(needsFieldCheck(["place looks region-only (Calabria) — refine to comune"])).toBe(false);
    expect(needsFieldCheck(["place from FS result Birth stack (country only — refine to comune when known)"])).toBe(true);
    expect(needsFieldCheck(["from screenshot ocr"])).toBe(true);
    expect(needsFieldCheck([], { weakRecognition: true })).toBe(true);
  });

  it("maps a result to note fields", () => {
    const result = parseWebsitePaste("Rome, Lazio, Italy\nObituary\nMarch 3, 1950\nNewark, New Jersey\nFamilySearch");
    expect(pasteToNoteFields(result, { recognitionNotes: ["", "provider tesseract", "low", "x", "y"] })).toEqual({
      name: "",
      town: "Rome",
      year: "1950",
      parents: "",
      notes:
        "Pasted from familysearch; Birth date seen: March 3, 1950; Obituary March 3, 1950 · Newark; " +
        "OCR notes: provider tesseract · low · x; " +
        "Verify: place from Italy/region place pattern · birth year from first date in paste",
    });
  });
});
