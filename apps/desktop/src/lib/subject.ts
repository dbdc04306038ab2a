// The person the user last sent to Approve or added to the tree, per project,
// so screens do not offer the same person twice.
import { isPlainObject, readJson, writeJson } from "./storage";

export interface ActiveSubject {
  name: string;
  year?: string;
  place?: string;
  status: "pending_approve" | "on_tree";
  updatedAt: number;
}

function allSubjects(): Record<string, unknown> {
  const stored = readJson("activeSubject");
  return isPlainObject(stored) ? stored : {};
}

export function rememberSubject(projectId: string, subject: Omit<ActiveSubject, "updatedAt">): void {
  if (projectId.trim() === "") return;
  writeJson("activeSubject", { ...allSubjects(), [projectId]: { ...subject, updatedAt: Date.now() } });
}

export function activeSubjectFor(projectId: string): ActiveSubject | null {
  const all = allSubjects();
  const entry = Object.prototype.hasOwnProperty.call(all, projectId) ? all[projectId] : undefined;
  return isPlainObject(entry) && typeof entry.name === "string" ? (entry as unknown as ActiveSubject) : null;
}

const TITLE = /^(nonna|nonno|zia|zio|signora|signore|mrs\.?|mr\.?|ms\.?|miss|dr\.?)\s+/i;

function normaliseName(name: string): string {
  return name.trim().replace(TITLE, "").replace(/\//g, " ").replace(/\s+/g, " ").trim().toLowerCase();
}

function placeHead(place: string): string {
  return (place.split(",")[0] ?? "").trim().toLowerCase();
}

export function isSameSubject(
  stored: { name?: unknown; year?: unknown; place?: unknown } | null | undefined,
  name: string,
  year?: string | number | null,
  place?: string | null,
): boolean {
  if (!stored || typeof stored.name !== "string" || !name || name.trim() === "") return false;
  const a = normaliseName(stored.name);
  if (a === "" || a !== normaliseName(name)) return false;
  const storedYear = stored.year === undefined || stored.year === null ? "" : String(stored.year).trim();
  const typedYear = year === undefined || year === null ? "" : String(year).trim();
  if (storedYear !== "" && typedYear !== "" && storedYear !== typedYear) return false;
  const storedPlace = typeof stored.place === "string" ? stored.place.trim() : "";
  const typedPlace = (place ?? "").trim();
  if (storedPlace !== "" && typedPlace !== "" && placeHead(storedPlace) !== placeHead(typedPlace)) return false;
  return true;
}
