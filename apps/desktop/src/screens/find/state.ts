// The Find screen's state, with its citizenship panel and advanced tools: one
// record, so that a project load resets exactly what it must in one step.
import { emptyFlagState, type FlagState } from "../../lib/citizenship";
import type { DuplicateAnswer } from "../../lib/errors";
import type { CitizenshipPlan, FindSubject, TreePerson } from "../../lib/readers";


export const SAMPLE_ACT =
  "L'anno milleottocentonovanta, addì dodici di maggio, nella casa comunale di Bitonto, è comparso Giuseppe Rossi, di anni trenta, contadino, domiciliato in questo comune.";

export interface FindState {
  // The plan's subjects, with the project they were built for.
  planProject: string;
  subjects: FindSubject[];
  selectedIndex: number;
  playbookDir: string | null;
  message: string | null;
  error: string | null;
  output: string | null;
  showOpenDocuments: boolean;
  duplicate: DuplicateAnswer | null;
  findsProposed: boolean;
  treePeople: TreePerson[];
  // Citizenship checklist panel.
  checklist: CitizenshipPlan | null;
  pathway: string;
  issuingCountry: string;
  authRegime: string;
  flagState: FlagState;
  birthCountry: string;
  specialOpen: boolean;
  fromFind: boolean;
  // Advanced tools.
  source: "antenati" | "ancestry" | "fs";
  taskFile: string;
  practiceFilter: string;
  htrImage: string;
  htrPerson: string;
  withMatch: boolean;
  sha256: string;
  candidateId: string;
  hintText: string;
}

export const initialFindState: FindState = {
  planProject: "",
  subjects: [],
  selectedIndex: 0,
  playbookDir: null,
  message: null,
  error: null,
  output: null,
  showOpenDocuments: false,
  duplicate: null,
  findsProposed: false,
  treePeople: [],
  checklist: null,
  pathway: "",
  issuingCountry: "",
  authRegime: "",
  flagState: emptyFlagState,
  birthCountry: "",
  specialOpen: false,
  fromFind: true,
  source: "antenati",
  taskFile: "",
  practiceFilter: "",
  htrImage: "",
  htrPerson: "",
  withMatch: true,
  sha256: "",
  candidateId: "",
  hintText: SAMPLE_ACT,
};

export type FindAction =
  | { type: "patch"; patch: Partial<FindState> }
  | { type: "project"; project: string; cached: Pick<FindState, "subjects" | "selectedIndex" | "playbookDir"> | null };

// On a project load: the cached plan or nothing, and every input the user
// re-enters per project; the duplicate answer and the kept inputs stay.
function projectLoad(state: FindState, action: Extract<FindAction, { type: "project" }>): FindState {
  const cached = action.cached;
  return {
    ...state,
    planProject: action.project,
    subjects: cached?.subjects ?? [],
    selectedIndex: cached?.selectedIndex ?? 0,
    playbookDir: cached?.playbookDir ?? null,
    message: cached ? "Links still here — click Open again anytime (opens in your browser)." : null,
    treePeople: [],
    error: null,
    output: null,
    findsProposed: false,
    showOpenDocuments: false,
    checklist: null,
    pathway: "",
    issuingCountry: "",
    authRegime: "",
    flagState: emptyFlagState,
    birthCountry: "",
    specialOpen: false,
    taskFile: "",
    htrImage: "",
    htrPerson: "",
    sha256: "",
    candidateId: "",
  };
}

export function findReducer(state: FindState, action: FindAction): FindState {
  return action.type === "project" ? projectLoad(state, action) : { ...state, ...action.patch };
}

// What the panels share with the screen: its state, its one busy flag and
// its race guard.
export interface FindTools {
  projectId: string;
  state: FindState;
  busy: boolean;
  patch: (patch: Partial<FindState>) => void;
  // Runs one action under the busy flag. `live()` is false once the project
  // or the screen token has changed; the action then drops its result.
  // `action` names the step in a failure: "Could not <action> — …".
  act: (action: string, work: (project: string, live: () => boolean) => Promise<void>) => void;
  onOpenApprove: (projectId: string) => void;
}
