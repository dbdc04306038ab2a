// The texts screens show for a failed reply.
import { BRIDGE_UNAVAILABLE, failureText } from "./bridge";
import type { MirnError } from "./types";

type ErrorLike = Partial<MirnError> | null | undefined;

function part(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export const STDERR_MARKER = "--- stderr ---";

// The whole error: the message, and the engine's own words when they add
// something.
export function errorText(error: ErrorLike): string {
  if (!error || typeof error !== "object") return "unknown error";
  const message = part(error.message);
  const stderr = part(error.stderr);
  if (message !== "" && stderr !== "" && message !== stderr) return `${message}\n\n${STDERR_MARKER}\n${stderr}`;
  return stderr || message || part(error.code) || "unknown error";
}

// --- failed requests -----------------------------------------------------------
// A failed request reads as what was being done and what to try; the words of
// the engine or the browser stay apart, behind the Details toggle.

export const DETAILS_MARKER = "--- details ---";

export function withDetails(text: string, detail?: string | null): string {
  const words = (detail ?? "").trim();
  return words === "" ? text : `${text}\n\n${DETAILS_MARKER}\n${words}`;
}

export function failedTo(action: string, hint: string, detail?: string | null): string {
  return withDetails(`Could not ${action} — ${hint}`, detail);
}

// The summary, and the technical words when there are any.
export function splitDetails(text: string): { summary: string; details: string | null } {
  const marker = `\n\n${DETAILS_MARKER}\n`;
  const at = text.indexOf(marker);
  return at < 0 ? { summary: text, details: null } : { summary: text.slice(0, at), details: text.slice(at + marker.length) };
}

const TRY_AGAIN = "check Details and try again";
const ENGINE_HINTS: Record<string, string> = {
  UNKNOWN_CMD: "this Mirn kit lacks that step; update Mirn",
  VALIDATION: "check what you entered and try again",
  PATH_TRAVERSAL: "choose the file again from an ordinary folder",
  CONFIRM_REQUIRED: "confirm again when asked, then retry",
  BINARY_RESOLVE: "Mirn’s engine is missing; see the install check on Home",
  SPAWN: "Mirn’s engine did not start; see the install check on Home",
  WAIT: "try again; if it keeps failing, copy the support report on Home",
  TASK_JOIN: "try again; if it keeps failing, copy the support report on Home",
};

// A reply with ok false; the hint follows the envelope's code unless given.
export function replyFailure(action: string, error: ErrorLike, hint?: string): string {
  const code = error && typeof error === "object" ? part(error.code) : "";
  return failedTo(action, hint ?? ENGINE_HINTS[code] ?? TRY_AGAIN, errorText(error));
}

// A call that failed: the desktop command's own text, the bridge, or the
// browser's network layer (which rejects fetch with a TypeError).
export function callFailure(action: string, failure: unknown, hint?: string): string {
  const words = failureText(failure);
  const fallback =
    failure instanceof Error && failure.message === BRIDGE_UNAVAILABLE
      ? "the window lost its link to the desktop; restart Mirn"
      : failure instanceof TypeError
        ? "check the connection and try again"
        : TRY_AGAIN;
  return failedTo(action, hint ?? fallback, words);
}

// The engine's words say that the project has no tree yet.
export function treeMissing(value: string): boolean {
  const lower = value.toLowerCase();
  return lower.includes("truth.ged") && ["not found", "missing", "no such file", "filenotfound"].some((w) => lower.includes(w));
}

export function withTreeHint(value: string): string {
  const trimmed = value.trim();
  if (!treeMissing(trimmed)) return trimmed;
  return `${trimmed}\n\nStart from your tree: on Inbox (or Home), use “Start from your tree (GEDCOM)…” to import a .ged file.`;
}

const GEDCOM_RULES: { test: (text: string) => boolean; message: string }[] = [
  {
    test: (t) => t === "",
    message:
      "Could not import that tree file. Try exporting a fresh .ged from Ancestry, Gramps, or FamilySearch, then import again.",
  },
  {
    test: (t) =>
      [
        "invalid gedcom",
        "empty gedcom line",
        "gedcom line level",
        "without parent",
        "truncat",
        "cut off",
        "unexpected end",
        "parse error",
        "failed to parse",
        "malformed",
        "corrupt",
      ].some((w) => t.includes(w)),
    message: "This tree file looks damaged or cut off. Re-export a fresh .ged — Mirn won’t guess repairs into your tree.",
  },
  {
    test: (t) =>
      t.includes("file is empty") ||
      /zero[- ]?byte/.test(t) ||
      t.includes("no content") ||
      /\bempty file\b/.test(t) ||
      t === "empty",
    message: "That file is empty. Export a full GEDCOM (.ged) from your other app, then choose the new file.",
  },
  {
    test: (t) =>
      t.includes("not gedcom") ||
      t.includes("not a gedcom") ||
      /doesn['’]?t look like/.test(t) ||
      t.includes("invalid type") ||
      t.includes("invalid file type") ||
      t.includes("unsupported format") ||
      t.includes("unsupported file") ||
      t.includes("libmagic") ||
      /\.ged\b[\s\S]*expected/.test(t) ||
      /expected[\s\S]*\.ged/.test(t),
    message: "That file doesn’t look like a family tree (.ged). Export GEDCOM again from Ancestry/Gramps/FamilySearch.",
  },
  {
    test: (t) => ["gedcom not found", "no such file", "filenotfound", "enoent"].some((w) => t.includes(w)),
    message: "Mirn couldn’t open that file. Pick the .ged again from a folder you can read (Downloads is fine).",
  },
  {
    test: (t) => ["permission", "access is denied", "eacces", "denied (deny_class"].some((w) => t.includes(w)),
    message:
      "Mirn couldn’t write the tree (permission denied). Check folder access or try a different project — Mirn never silently repairs a bad .ged.",
  },
];

export function gedcomImportMessage(error: ErrorLike): string {
  const joined = [error?.message, error?.stderr, error?.code]
    .map(part)
    .filter((p) => p !== "")
    .join("\n")
    .toLowerCase();
  const shown = joined === "" ? "" : errorText(error);
  const rule = GEDCOM_RULES.find((r) => r.test(joined));
  if (rule) return withDetails(rule.message, shown);
  if (/gedcom|truth\.ged|\.ged/i.test(shown)) {
    return withDetails(
      "Could not import that GEDCOM. Re-export a fresh .ged from your other app and try again — Mirn won’t invent tree repairs.",
      shown,
    );
  }
  return replyFailure("import the tree file", error);
}

export function projectIdProblem(id: string): string | null {
  return /^[a-z0-9][a-z0-9_-]{0,63}$/.test(id.trim()) ? null : "Project id must match ^[a-z0-9][a-z0-9_-]{0,63}$";
}

export interface DuplicateAnswer {
  kind: "on_tree" | "pending";
  message: string;
  name: string;
  proposalId?: string;
}

const DUPLICATE_MARKERS: [string, DuplicateAnswer["kind"]][] = [
  ["[ALREADY_ON_TREE]", "on_tree"],
  ["[ALREADY_PENDING]", "pending"],
];

export function parseDuplicateAnswer(value: unknown): DuplicateAnswer | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  for (const [marker, kind] of DUPLICATE_MARKERS) {
    if (!trimmed.startsWith(marker)) continue;
    const message = trimmed.slice(marker.length).trim();
    if (message === "") return null;
    const at = message.toLowerCase().indexOf(" is already");
    const name = at >= 0 ? message.slice(0, at).trim() : "";
    const answer: DuplicateAnswer = { kind, message, name: name || "This person" };
    const id = /\((prop_[A-Za-z0-9_]+)\)/.exec(message);
    if (id?.[1]) answer.proposalId = id[1];
    return answer;
  }
  return null;
}
