import { describe, expect, it } from "vitest";
import { bumpFindGeneration } from "./autoFind";
import { clearFindPlanCache, groupLinks, isFindPlanCacheFresh, loadFindPlanCache, saveFindPlanCache } from "./findPlan";

const subject = {
  name: "Rosa Esposito",
  surname: "Esposito",
  place: "Bitonto",
  birthYear: 1902,
  birthDate: null,
  openUrls: [{ label: "Antenati browse", url: "https://antenati.cultura.gov.it/search", ladder: "stato_civile" }],
  nextAction: null,
};

describe("find plan cache", () => {
  it("is fresh until the next note or auto-find, and belongs to one project", () => {
    saveFindPlanCache({ projectId: "rossi", subjects: [subject], selectedIndex: 0, playbookDir: "/v/rossi/playbook" });
    const record = loadFindPlanCache("rossi");
    expect(record?.subjects[0]?.openUrls).toHaveLength(1);
    expect(isFindPlanCacheFresh(record)).toBe(true);
    expect(loadFindPlanCache("bianchi")).toBeNull();
    expect(loadFindPlanCache("")).toBeNull();
    bumpFindGeneration();
    expect(isFindPlanCacheFresh(loadFindPlanCache("rossi"))).toBe(false);
    expect(isFindPlanCacheFresh(null)).toBe(false);
    clearFindPlanCache();
    expect(loadFindPlanCache("rossi")).toBeNull();
  });

  it.each<[string, string]>([
    ["garbage", "{not json"],
    ["no subjects", JSON.stringify({ projectId: "rossi", subjects: [], generation: 5 })],
    ["subjects not a list", JSON.stringify({ projectId: "rossi", subjects: {}, generation: 5 })],
  ])("reads nothing from %s", (_name, stored) => {
    sessionStorage.setItem("mirn.findPlanCache.v1", stored);
    expect(loadFindPlanCache("rossi")).toBeNull();
  });

  it("restores subjects without links or card, and drops non-https links", () => {
    sessionStorage.setItem(
      "mirn.findPlanCache.v1",
      JSON.stringify({
        projectId: "rossi",
        subjects: [{ name: "A", place: "" }, { name: "B", openUrls: [{ label: "x", url: "http://evil.example/" }] }],
      }),
    );
    const record = loadFindPlanCache("rossi");
    expect(record?.subjects.map((s) => [s.name, s.openUrls.length, s.nextAction])).toEqual([
      ["A", 0, null],
      ["B", 0, null],
    ]);
    expect(record?.generation).toBe(0);
  });
});

describe("link groups", () => {
  it("splits by the card's labels, then ladder, keeping plan order", () => {
    const link = (label: string, ladder: string) => ({ label, url: `https://x.example/${label}`, ladder });
    const groups = groupLinks(
      [
        link("FS", "us_vitals"),
        link("climb", "stato_civile_climb"),
        link("year 1", "stato_civile_year"),
        link("browse", "stato_civile"),
        link("Ancestry", "catalog"),
        link("year 2", "stato_civile_year"),
      ],
      ["Ancestry", "FS"],
    );
    expect(Object.fromEntries(Object.entries(groups).map(([k, v]) => [k, v.map((l: { label: string }) => l.label)]))).toEqual({
      priority: ["FS", "Ancestry"],
      climb: ["climb"],
      year: ["year 1", "year 2"],
      main: ["browse"],
    });
  });
});
