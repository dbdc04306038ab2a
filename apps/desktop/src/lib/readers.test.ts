import { describe, expect, it } from "vitest";
import fc from "fast-check";
import * as readers from "./readers";
import * as errors from "./errors";

const raw = (text: string) => ({ raw: text });

describe("general readers", () => {
  it.each<[string, unknown, unknown]>([
    ["blank", "  \n", undefined],
    ["whole text", ' {"a": 1} ', { a: 1 }],
    ["summary line before a list", "planned 2 tasks → /p\n[\n  {\"task_id\": \"t1\"}\n]", [{ task_id: "t1" }]],
    ["later line wins over an earlier brace", "note {x}\n{\"b\": 2}", { b: 2 }],
    ["broken later line gives nothing", "a\n{oops", undefined],
    ["first bracket anywhere", 'done: {"c": 3}', { c: 3 }],
    ["nothing parses", "just words", undefined],
    ["not text", 42, undefined],
  ])("jsonFromText: %s", (_name, input, expected) => {
    expect(readers.jsonFromText(input)).toEqual(expected);
  });

  it("readJsonData reads a summary line followed by a JSON list", () => {
    expect(readers.readJsonData(raw("planned 1 tasks → /x\n[1, 2]"))).toEqual([1, 2]);
    expect(readers.readJsonData(raw('{"a": true}'))).toEqual({ a: true });
    expect(readers.readJsonData(raw("plain words"))).toEqual(raw("plain words"));
    expect(readers.readJsonData("plain")).toBe("plain");
    expect(readers.readJsonData([3])).toEqual([3]);
  });

  it("listFromReply and replyText", () => {
    expect(readers.listFromReply({ projects: [1] })).toEqual([1]);
    expect(readers.listFromReply(raw("[2]"))).toEqual([2]);
    expect(readers.listFromReply(raw("{}"))).toEqual([]);
    expect(readers.listFromReply(null)).toEqual([]);
    expect(readers.replyText({ path: "/p", secret_id: "s" })).toBe("/p");
    expect(readers.replyText({ secret_id: "s" })).toBe("s");
    expect(readers.replyText(7)).toBeUndefined();
  });

  it("previewText cuts long values and survives deep and cyclic ones", () => {
    expect(readers.previewText(undefined)).toBe("");
    expect(readers.previewText("abcdef", 3)).toBe("abc…");
    expect(readers.previewText({ raw: "r" })).toBe("r");
    expect(readers.previewText({ a: 1 })).toBe('{\n  "a": 1\n}');
    let deep: unknown = [];
    for (let i = 0; i < 100_000; i++) deep = [deep];
    expect(typeof readers.previewText(deep)).toBe("string");
    const cyclic: Record<string, unknown> = { name: "loop" };
    cyclic.self = cyclic;
    expect(typeof readers.previewText(cyclic)).toBe("string");
  });
});

describe("readers by command", () => {
  it("readProjectList keeps named projects in order", () => {
    const data = [{ project_id: "b", created: "2026-01-01T00:00:00+00:00" }, { project_id: "" }, "x", { projectId: "a", created: 5 }];
    expect(readers.readProjectList(data)).toEqual([{ project_id: "b", created: "2026-01-01T00:00:00+00:00" }, { project_id: "a" }]);
    expect(readers.readProjectList(raw('[{"project_id": "c"}]'))).toEqual([{ project_id: "c" }]);
    expect(readers.readProjectList({ project_id: "x" })).toEqual([]);
  });

  it("readIntakeList reads items, raw text and junk", () => {
    const items = [{ sha256: "ab", filename: "a.txt", kind: "text", declared_tier: "family_private", notes: "n" }, { kind: "doc" }, { filename: 3, sha256: "cd" }];
    expect(readers.readIntakeList({ project_id: "p", items })).toEqual({
      project_id: "p",
      items: [
        { sha256: "ab", filename: "a.txt", kind: "text", declared_tier: "family_private", notes: "n" },
        { sha256: "cd", filename: "", kind: "", declared_tier: "" },
      ],
    });
    expect(readers.readIntakeList(raw('{"project_id": "q", "items": []}'))).toEqual({ project_id: "q", items: [] });
    expect(readers.readIntakeList(raw("oops"))).toEqual({ project_id: "", items: [] });
    expect(readers.readIntakeList([1])).toEqual({ project_id: "", items: [] });
  });

  it("readProposals fills defaults and keeps nulls", () => {
    const data = [
      { proposal_id: "prop_1", xref: "@I1@", fact: { tag: "BIRT", date: null, place: 3 }, evidence_packet_id: "ep_1", approved_by: null, creates_indi: false },
      { proposal_id: "" },
      { proposalId: "prop_2", displayName: "Maria" },
    ];
    expect(readers.readProposals(data)).toEqual([
      { proposal_id: "prop_1", xref: "@I1@", fact: { tag: "BIRT", date: null }, evidence_packet_id: "ep_1", status: "pending", approved_by: null, display_name: "", creates_indi: false },
      { proposal_id: "prop_2", xref: "", fact: { tag: "" }, evidence_packet_id: "", status: "pending", display_name: "Maria" },
    ]);
  });

  it("readEvidencePacket needs a packet id", () => {
    expect(readers.readEvidencePacket({ packet_id: "" })).toBeNull();
    const packet = { packet_id: "ep_1", person_refs: ["@I1@", 2], claim: { fact: "BIRT", date: "1890" }, source: { ref: "ark:/1" }, portal: "fs" };
    expect(readers.readEvidencePacket(raw(JSON.stringify(packet)))).toEqual({
      packetId: "ep_1",
      personRefs: ["@I1@"],
      claimFact: "BIRT",
      claimDate: "1890",
      claimPlace: null,
      portal: "fs",
      sourceRef: "ark:/1",
      path: null,
      rawJson: JSON.stringify(packet, null, 2),
    });
  });

  it.each<[string, unknown, string | null]>([
    ["text", "/v/p/share/dist\nMode: family", "/v/p/share/dist"],
    ["path", { path: " /v/share/dist ", raw: "x" }, "/v/share/dist"],
    ["raw first line", raw("/home/u/MirnVault/p/share/dist\nMode: family\nPrivacy assert: OK"), "/home/u/MirnVault/p/share/dist"],
    ["drive path", raw("C:\\Vault\\dist\nMode"), "C:\\Vault\\dist"],
    ["other raw", raw("Privacy assert: OK"), null],
    ["blank", "   ", null],
  ])("readSharePath: %s", (_name, input, expected) => {
    expect(readers.readSharePath(input)).toBe(expected);
  });

  it("readDeployResult reads JSON and text", () => {
    expect(readers.readDeployResult({ url: " https://s.pages.dev ", project_name: "s", dry_run: true, dist_dir: "/d" })).toEqual({
      url: "https://s.pages.dev",
      projectName: "s",
      dryRun: true,
      distDir: "/d",
    });
    expect(readers.readDeployResult(raw("URL: https://a\n  pages_project: one\nurl: https://b\ndry_run: TRUE"))).toEqual({
      url: "https://b",
      projectName: "one",
      dryRun: true,
      distDir: null,
    });
    expect(readers.readDeployResult(7)).toEqual({ url: null, projectName: null, dryRun: false, distDir: null });
  });

  it("readAccessPlan, readAccessStatus and readCloudflareCheck", () => {
    expect(readers.readAccessPlan({ domain: "s.pages.dev", emails: ["a@b", 1], dry_run: false })).toMatchObject({
      url: "https://s.pages.dev",
      emails: ["a@b"],
      dryRun: false,
    });
    expect(readers.readAccessStatus({ gated: "yes", local_emails: ["x@y"], reason: "no_app" })).toEqual({
      gated: false,
      domain: null,
      emails: [],
      localEmails: ["x@y"],
      appId: null,
      reason: "no_app",
    });
    expect(readers.readCloudflareCheck({ ok: true, hint: "  " })).toEqual({ ok: true, hint: "Cloudflare looks connected." });
    expect(readers.readCloudflareCheck("nope")).toEqual({ ok: false, hint: "Connect Cloudflare before publishing." });
  });

  it("readPlaybookPlan reads the folder and the tasks", () => {
    const plan = readers.readPlaybookPlan(raw('Planned 2 Tasks → /v/p/playbook/tasks\n[{"task_id": "t1", "portal": "fs"}, {"portal": "x"}]'));
    expect(plan.tasksDir).toBe("/v/p/playbook/tasks");
    expect(plan.tasks).toEqual([{ task_id: "t1", portal: "fs" }]);
    expect(readers.readPlaybookPlan({ tasks: [] }).rawPreview).toBe('{\n  "tasks": []\n}');
  });

  it("readFindPlan reads subjects, links and the next step", () => {
    const next = { title: "Birth record", certificate_types: ["birth", " "], antenati_note: "" };
    const plan = readers.readFindPlan({
      note: "n",
      paths: { playbook_dir: "/pb" },
      subjects: [
        {
          person: { name: "Maria", place: " ", comune_suggestion: " Bari ", birth_year: "1890" },
          open_urls: [{ url: "https://a.example/x", label: "A" }, { url: "http://b" }, { url: "https://c" }],
          next_action: next,
        },
        { person: { birth_year: 1890.5 }, next_action: { title: "" } },
        { person: { name: "Last" }, next_action: next },
      ],
    });
    expect(plan.subjectCount).toBe(3);
    expect(plan.subjects[0]).toMatchObject({ name: "Maria", place: "Bari", birthYear: 1890, openUrls: [{ label: "A", url: "https://a.example/x", ladder: "" }, { label: "https://c", url: "https://c", ladder: "" }] });
    expect(plan.subjects[1]).toMatchObject({ name: "Unknown", birthYear: 1890.5, nextAction: null });
    expect(plan.nextAction).toMatchObject({ title: "Birth record", certificateTypes: ["birth"], antenatiNote: null });
    expect(plan.playbookDir).toBe("/pb");
    expect(readers.readNextAction([{ title: "x" }])).toBeNull();
  });

  it("readPipelineReads and fieldsFromRead", () => {
    const reads = readers.readPipelineReads({
      reads: [
        {
          source_sha256: "ab",
          ocr_weak: false,
          transcript_excerpt: " Nato a Bari ",
          entities: [
            { kind: "year", span: "18901" },
            { kind: "year", span: "1890" },
            { kind: "place_hint", span: "bari" },
            { kind: "person_or_place", span: "Maria Rossi" },
            { kind: "year", span: "1891" },
            { span: "" },
          ],
        },
        { source_sha256: "" },
        { source_sha256: "cd", transcript_excerpt: "weak" },
      ],
    });
    expect(reads).toHaveLength(2);
    expect(reads[1]?.ocrWeak).toBe(true);
    expect(readers.fieldsFromRead(reads[0])).toEqual({ name: "Maria Rossi", town: "Bari", year: "1890", notes: "18901, 1891\nNato a Bari" });
    expect(readers.fieldsFromRead(reads[1])).toEqual({ name: "", town: "", year: "", notes: "weak" });
    expect(readers.fieldsFromRead(undefined)).toEqual({ name: "", town: "", year: "", notes: "" });
  });

  it("readCitizenshipPlan normalises statuses and flags", () => {
    const plan = readers.readCitizenshipPlan(
      raw(
        "citizenship checklist: pathway=X\n" +
          JSON.stringify({
            schema_version: 2,
            pathway: { id: "JS_ADMIN_CONSULATE", title: "Consulate", venue: "consulate" },
            triage: { admin_halt: true, red_flags: [{ code: "R1", halt_admin: "true" }], disclaimer: "d" },
            documents: [{ doc_id: "d1", status: "Submitted", filing_grade: true }, { doc_id: "d2" }],
            stages: [{ step: "1", title: "s" }],
            auth_regime: { id: "hague_apostille", forced: true },
            find_context: { subject_count: 2 },
            foreign_ius_soli_guides: { countries: [{ country: "BR", conditional_gate: { code: "g", require: "x" } }] },
          }),
      ),
    );
    expect(plan).toMatchObject({ schemaVersion: 2, pathwayId: "JS_ADMIN_CONSULATE", adminHalt: true, disclaimer: "d", findSubjectCount: 2 });
    expect(plan.redFlags[0]).toMatchObject({ code: "R1", haltAdmin: false, suggestedPathway: null });
    expect(plan.documents.map((d) => [d.docId, d.status, d.filingGrade])).toEqual([["d1", "under_review", true], ["d2", "identified", false]]);
    expect(plan.stages).toEqual([{ step: 0, title: "s", doneWhen: "" }]);
    expect(plan.authRegime).toMatchObject({ id: "hague_apostille", forced: true, instrumentDocId: null });
    expect(plan.foreignIusSoliGuides[0]?.conditionalGate).toEqual({ code: "g", require: "x" });
  });

  it("readPlaybookRun, readPortalRun, readHtrSubmit, readTintAnnotate, readSecretRegistry", () => {
    expect(readers.readPlaybookRun(raw("cassette run: 3 evidence packets in inbox/evidence/\n  fs t1 → /p"))).toMatchObject({ packetCount: 3 });
    expect(readers.readPlaybookRun("a → b\n\nep_1 here\nother").packetCount).toBe(2);
    expect(readers.readPortalRun(raw("fs mode=cassette\n" + '{"packet_id": "ep_fs_1", "mode": "cassette"}'))).toMatchObject({ packetId: "ep_fs_1", mode: "cassette", packetPath: null });
    expect(readers.readPortalRun("no json")).toEqual({ packetId: null, packetPath: null, mode: null, jsonPreview: "no json" });
    expect(readers.readHtrSubmit({ job_id: "j", transcript: "x".repeat(300) }).transcriptPreview).toHaveLength(240);
    expect(readers.readTintAnnotate({ mode: "mock", entities: [{ text: "Bari", label: "LOC" }, { text: "Rossi" }, { text: "" }] })).toMatchObject({ entityCount: 2, lines: ["[LOC] Bari", "[?] Rossi"] });
    expect(readers.readSecretRegistry({ secrets: [{ secret_id: "s1", person: "@I1@", last4: "1234" }, { secret_id: "" }] })).toEqual([
      { secret_id: "s1", person_xref: "@I1@", kind: "", last4: "1234" },
    ]);
  });
});

describe("shared pieces", () => {
  it.each<[string, string, boolean]>([
    ["Maria", "Bari", true],
    ["  ", "", false],
    ["Unknown", "", false],
    ["Maria", "born in Bari", false],
    ["Maria", "1890 Bari", false],
    ["Maria", "Bari, Italy", true],
  ])("isSearchableSubject(%s, %s)", (name, place, expected) => {
    expect(readers.isSearchableSubject({ name, surname: "", place })).toBe(expected);
  });

  it("unknown references and labels", () => {
    expect(readers.isUnknownXref(" @hint12@ ")).toBe(true);
    expect(readers.isUnknownXref("@HINT@")).toBe(false);
    expect(readers.allRefsUnknown([])).toBe(true);
    expect(readers.allRefsUnknown(["@UNKNOWN@", "@I1@"])).toBe(false);
    expect(readers.unattachedReason("@I1@")).toBeNull();
    expect(readers.unattachedReason(" ")).toMatch(/^This find is not attached to anyone yet\./);
    expect(readers.unattachedReason("@UNKNOWN@")).toMatch(/nowhere to add it/);
    const people = [{ xref: "@I1@", name: " Maria Rossi " }];
    expect(readers.personLabel("@I1@", people, "")).toBe("Maria Rossi");
    expect(readers.personLabel("@I2@", people)).toBe("@I2@");
    expect(readers.personLabel("@HINT1@", people)).toBe("Not attached to anyone yet");
    expect(readers.personLabel("@I1@", people, " Nonna ")).toBe("Nonna");
  });

  it("normaliseDocStatus maps the older words", () => {
    expect(["needed", " ORDERED ", "filed", "submitted", "", "recognized"].map(readers.normaliseDocStatus)).toEqual([
      "identified",
      "requested",
      "under_review",
      "under_review",
      "identified",
      "recognized",
    ]);
  });
});

// Every reader and formatter, fed any JSON value (plain, or wrapped as the
// desktop wraps text), answers without throwing.
describe("no JSON value makes a reader throw", () => {
  const all: [string, (v: unknown) => unknown][] = [
    ...Object.entries(readers)
      .filter(([, f]) => typeof f === "function")
      .map(([name, f]) => [name, f as (v: unknown) => unknown] as [string, (v: unknown) => unknown]),
    ["errorText", (v) => errors.errorText(v as never)],
    ["gedcomImportMessage", (v) => errors.gedcomImportMessage(v as never)],
    ["parseDuplicateAnswer", (v) => errors.parseDuplicateAnswer(v)],
  ];
  const value = fc.oneof(
    fc.jsonValue(),
    fc.jsonValue().map((v) => ({ raw: JSON.stringify(v) })),
    fc.jsonValue().map((v) => ({ raw: `summary line\n${JSON.stringify(v, null, 2)}` })),
  );
  it.each(all)("%s", (_name, reader) => {
    fc.assert(
      fc.property(value, (v) => {
        reader(v);
      }),
      { numRuns: 300 },
    );
  });
});
