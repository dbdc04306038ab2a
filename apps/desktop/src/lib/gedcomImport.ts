// Importing a GEDCOM file the user owns: pick the file, ask before a tree
// with people is replaced, then send it. Home and Documents word the steps
// their own way.
import { getProjectStatus, pickFiles } from "./commands";
import { askConfirm } from "./confirm";
import { importGedcom } from "./engine";
import { gedcomImportMessage } from "./errors";
import { storedVaultRoot } from "./settings";

export const GEDCOM_DIALOG = { title: "Choose a GEDCOM file", filters: [{ name: "GEDCOM", extensions: ["ged"] }] };

export function firstGedcom(paths: readonly string[]): string | null {
  return paths.find((p) => p.toLowerCase().endsWith(".ged")) ?? null;
}

// The number of people on a project's tree, from its status.
export function peopleCount(status: unknown): number {
  if (typeof status !== "object" || status === null) return 0;
  const { indiCount, hasPeople, people } = status as { indiCount?: unknown; hasPeople?: unknown; people?: unknown };
  if (typeof indiCount === "number" && indiCount > 0) return indiCount;
  if (Array.isArray(people) && people.length > 0) return people.length;
  return hasPeople === true ? 1 : 0;
}

export function replaceTreeQuestion(id: string, people: number): string {
  return (
    `Replace the tree of “${id}” (${people} people) with this file?\n\n` +
    "Everyone now on that tree is replaced by the file; nothing is merged."
  );
}

export type ImportOutcome =
  | { kind: "no-file" }
  | { kind: "cancelled" }
  | { kind: "failed"; message: string }
  | { kind: "imported"; path: string };

// Throws what the dialog or the status call throws; nothing is sent then.
export async function importTreeFile(projectId: string): Promise<ImportOutcome> {
  const path = firstGedcom(await pickFiles(GEDCOM_DIALOG));
  if (path === null) return { kind: "no-file" };
  const people = peopleCount(await getProjectStatus(projectId, storedVaultRoot()));
  if (people > 0 && !askConfirm(replaceTreeQuestion(projectId, people))) return { kind: "cancelled" };
  const reply = await importGedcom(projectId, path);
  return reply.ok ? { kind: "imported", path } : { kind: "failed", message: gedcomImportMessage(reply.error) };
}
