import { describe, expect, it } from "vitest";
import {
  applyBirthCountry,
  applyIssuingCountry,
  birthCountryAutoFlags,
  clearForeignTitleFlags,
  emptyFlagState,
  foreignAuthFlags,
  isFlagOn,
  laterFlagGroups,
  lineGroupHead,
  lineGroupTail,
  minorIssueSubgroup,
  setFlag,
  sortDocuments,
  summariseDocStatuses,
  type FlagState,
} from "./citizenship";
import { CITIZENSHIP_FLAG_KEYS } from "./engine";

type Step = ["issuing" | "birth", string] | ["tick" | "untick", string] | ["clearTitle"];

function play(steps: Step[]): FlagState {
  let state = emptyFlagState;
  for (const step of steps) {
    if (step[0] === "issuing") state = applyIssuingCountry(state, step[1]).state;
    else if (step[0] === "birth") state = applyBirthCountry(state, step[1]).state;
    else if (step[0] === "tick") state = setFlag(state, step[1], true);
    else if (step[0] === "untick") state = setFlag(state, step[1], false);
    else state = clearForeignTitleFlags(state);
  }
  return state;
}

const on = (state: FlagState) => Object.keys(state.flags).sort();

describe("checklist flag state", () => {
  it.each<[string, Step[], string[]]>([
    ["CH sets its two flags", [["issuing", "CH"]], ["flagChConv16", "flagChNatDecree"]],
    ["CH then FR swaps them", [["issuing", "CH"], ["issuing", "FR"]], ["flagFrCnf", "flagFrEu1191"]],
    ["FR then US clears them", [["issuing", "FR"], ["issuing", "US"]], []],
    [
      "a flag unticked by hand after CH stays off on FR",
      [["issuing", "CH"], ["untick", "flagChConv16"], ["issuing", "FR"]],
      ["flagFrCnf", "flagFrEu1191"],
    ],
    [
      "a hand-ticked flag that CH then makes automatic goes with FR",
      [["tick", "flagChConv16"], ["issuing", "CH"], ["issuing", "FR"]],
      ["flagFrCnf", "flagFrEu1191"],
    ],
    [
      "a flag ticked by hand after CH survives FR",
      [["issuing", "CH"], ["tick", "flagChConv16"], ["issuing", "FR"]],
      ["flagChConv16", "flagFrCnf", "flagFrEu1191"],
    ],
    [
      "Minor Issue with Brazil sets the three Brazilian flags",
      [["tick", "flagMinorIssue"], ["birth", "BR"]],
      ["flagBrCrcNoInteiroTeor", "flagBrDigitalDocReject", "flagBrNameVariant", "flagMinorIssue"],
    ],
    [
      "clearing the title flags keeps the issuing country's",
      [["issuing", "AR"], ["tick", "flagMinorIssue"], ["birth", "AR"], ["untick", "flagMinorIssue"], ["clearTitle"]],
      ["flagArApostilleSeat", "flagArBaPrenotamiSuspended"],
    ],
    [
      "a birth-country flag ticked by hand is cleared with the sub-group",
      [["tick", "flagMinorIssue"], ["tick", "flagVeConsularDark"], ["clearTitle"]],
      ["flagMinorIssue"],
    ],
    [
      "AR issuing and AR birth share no key; switching birth to VE keeps the issuing pair",
      [["issuing", "AR"], ["birth", "AR"], ["birth", "VE"]],
      [
        "flagArApostilleSeat",
        "flagArBaPrenotamiSuspended",
        "flagVeActaNotDigitized",
        "flagVeConsularDark",
        "flagVeNameHispanicization",
        "flagVePubPaymentFirewall",
      ],
    ],
    ["an unknown country sets nothing", [["issuing", "toString"]], []],
  ])("%s", (_name, steps, expected) => {
    expect(on(play(steps))).toEqual(expected);
  });

  it("reports what a country applied, and a hand change drops the key from both automatic lists", () => {
    expect(applyIssuingCountry(emptyFlagState, "PE").applied).toEqual(["flagPeOnlineBlocked"]);
    expect(applyIssuingCountry(emptyFlagState, "US").applied).toEqual([]);
    const state = setFlag(play([["issuing", "CH"]]), "flagChNatDecree", true);
    expect(state.autoAuthCountry).toEqual(["flagChConv16"]);
    expect(isFlagOn(state, "flagChNatDecree")).toBe(true);
  });

  it("shows each of the 44 switches once, the sub-group being the birth countries' 13", () => {
    const shown = [
      ...lineGroupHead,
      ...minorIssueSubgroup,
      ...lineGroupTail,
      ...laterFlagGroups.flatMap((g) => g.flags),
    ].map((f) => f.key);
    expect([...shown].sort()).toEqual([...CITIZENSHIP_FLAG_KEYS].sort());
    expect(minorIssueSubgroup.map((f) => f.key).sort()).toEqual(Object.values(birthCountryAutoFlags).flat().sort());
    expect(foreignAuthFlags).toHaveLength(13);
  });
});

describe("checklist documents", () => {
  it.each<[string, string[], string]>([
    ["older words count as their new ones", ["needed", "filed", "submitted", ""], "Identified 2 · Under review 2"],
    ["only N/A and Skipped: the total", ["na", "skipped", "na"], "3 document(s)"],
    ["display order, not arrival order", ["recognized", "requested", "identified"], "Identified 1 · Requested 1 · Recognized 1"],
    ["an unknown word is not counted", ["weird"], "1 document(s)"],
  ])("%s", (_name, statuses, label) => {
    const summary = summariseDocStatuses(statuses.map((status) => ({ status })));
    expect(summary.pipelineLabel).toBe(label);
    expect(summary.total).toBe(statuses.length);
  });

  it("sorts filing-grade documents first, then by id", () => {
    const docs = [
      { docId: "DOC_b", filingGrade: false },
      { docId: "DOC_Z", filingGrade: true },
      { docId: "DOC_a", filingGrade: false },
      { docId: "DOC_A", filingGrade: true },
    ];
    expect(sortDocuments(docs).map((d) => d.docId)).toEqual(["DOC_A", "DOC_Z", "DOC_a", "DOC_b"]);
  });
});
