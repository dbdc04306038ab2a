import { describe, expect, it } from "vitest";
import { translate } from "./catalogue";
import { navigationModel, SCREEN_KEYS, type NavModel, type ScreenKey } from "./navigation";

const t = (key: string, values?: Record<string, unknown>) => translate("en", key, values);

// One line per model: bar entries, then "|" and the More menu; "!" marks a
// disabled entry and "*" the active one.
function sketch(model: NavModel): string {
  const mark = (e: NavModel["bar"][number]) => `${e.disabled ? "!" : ""}${e.active ? "*" : ""}${e.label}`;
  const bar = model.bar.map(mark).join(",");
  if (!model.more) return bar;
  return `${bar} | ${model.more.active ? "*" : ""}More: ${model.more.entries.map(mark).join(",")}`;
}

describe("navigation table", () => {
  it.each<[boolean, boolean, number, ScreenKey, string]>([
    [false, false, 0, "home", "*Home,!Documents,!Find | More: !Approve,!Tree,!Share (family site),Secrets (SSN vault)"],
    [true, false, 0, "home", "*Home,Documents,Find | More: Approve,Tree,Share (family site),Secrets (SSN vault)"],
    [true, false, 2, "inbox", "Home,*Documents,Find,Approve (2) | More: Tree,Share (family site),Secrets (SSN vault)"],
    [true, false, 2, "approve", "Home,Documents,Find,*Approve (2) | *More: Tree,Share (family site),Secrets (SSN vault)"],
    [true, false, 0, "tree", "Home,Documents,Find | *More: Approve,*Tree,Share (family site),Secrets (SSN vault)"],
    [true, true, 0, "share", "Home,Documents,Find,Approve,Tree,*Share,Secrets"],
    [true, true, 3, "research", "Home,Documents,*Find,Approve (3),Tree,Share,Secrets"],
    [false, false, 0, "secrets", "Home,!Documents,!Find | *More: !Approve,!Tree,!Share (family site),*Secrets (SSN vault)"],
  ])("project %s, people %s, pending %i, on %s", (projectSelected, hasPeople, pendingProposals, screen, expected) => {
    expect(sketch(navigationModel({ projectSelected, hasPeople, pendingProposals, screen, moreOpen: false }, t))).toBe(expected);
  });

  it("gives tooltips for waiting suggestions and for a missing project", () => {
    const waiting = navigationModel({ projectSelected: true, hasPeople: false, pendingProposals: 2, screen: "home", moreOpen: false }, t);
    expect(waiting.bar.find((e) => e.key === "approve")?.title).toBe("2 suggestion(s) waiting");
    const none = navigationModel({ projectSelected: false, hasPeople: false, pendingProposals: 0, screen: "home", moreOpen: true }, t);
    expect(none.bar.find((e) => e.key === "inbox")?.title).toBe("Create or select a project first");
    expect(none.bar.find((e) => e.key === "home")?.title).toBeUndefined();
    expect(none.more?.active).toBe(true);
  });

  it("offers every screen exactly once in every state", () => {
    for (const projectSelected of [false, true])
      for (const hasPeople of [false, true])
        for (const pendingProposals of [0, 1])
          for (const screen of SCREEN_KEYS) {
            const model = navigationModel({ projectSelected, hasPeople, pendingProposals, screen, moreOpen: false }, t);
            const keys = [...model.bar, ...(model.more?.entries ?? [])].map((e) => e.key);
            expect([...keys].sort()).toEqual([...SCREEN_KEYS].sort());
          }
  });
});
