// The Find screen's links: the session cache of the last plan and the split
// of a subject's links into the groups the screen shows.
import { findGeneration } from "./autoFind";
import { isObject, num, text, textItems } from "./json";
import { readNextAction, type FindSubject, type NextAction, type OpenUrl } from "./readers";
import { readJson, removeKey, writeJson } from "./storage";

export interface FindPlanCache {
  projectId: string;
  subjects: FindSubject[];
  selectedIndex: number;
  playbookDir: string | null;
  generation: number;
}

function cachedLinks(value: unknown): OpenUrl[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).flatMap((link) => {
    const url = text(link, "url");
    if (url === undefined || !url.startsWith("https://")) return [];
    return [{ label: text(link, "label") ?? url, url, ladder: text(link, "ladder") ?? "" }];
  });
}

function cachedAction(value: unknown): NextAction | null {
  if (!isObject(value)) return null;
  // Saved in the screen's own spelling; the reader takes either.
  return readNextAction(value);
}

function cachedSubject(value: unknown): FindSubject | null {
  if (!isObject(value)) return null;
  const name = text(value, "name");
  if (name === undefined) return null;
  const year = num(value, "birthYear");
  return {
    name,
    surname: text(value, "surname") ?? "",
    place: text(value, "place") ?? "",
    birthYear: year ?? null,
    birthDate: text(value, "birthDate") ?? null,
    openUrls: cachedLinks(value.openUrls),
    nextAction: cachedAction(value.nextAction),
  };
}

export function loadFindPlanCache(projectId: string): FindPlanCache | null {
  if (projectId === "") return null;
  const stored = readJson("findPlanCache");
  if (!isObject(stored) || stored.projectId !== projectId || !Array.isArray(stored.subjects)) return null;
  const subjects = stored.subjects.map(cachedSubject).filter((s): s is FindSubject => s !== null);
  if (subjects.length === 0) return null;
  const index = num(stored, "selectedIndex") ?? 0;
  const dir = text(stored, "playbookDir");
  return {
    projectId,
    subjects,
    selectedIndex: index,
    playbookDir: dir ?? null,
    generation: num(stored, "generation") ?? 0,
  };
}

export function isFindPlanCacheFresh(record: FindPlanCache | null | undefined): boolean {
  return Boolean(record) && (record?.generation ?? 0) >= findGeneration();
}

export function saveFindPlanCache(record: Omit<FindPlanCache, "generation">): void {
  writeJson("findPlanCache", { ...record, generation: findGeneration() });
}

export function clearFindPlanCache(): void {
  removeKey("findPlanCache");
}

export interface LinkGroups {
  priority: OpenUrl[];
  climb: OpenUrl[];
  year: OpenUrl[];
  main: OpenUrl[];
}

// Each link in one group, plan order kept within each.
export function groupLinks(links: readonly OpenUrl[], openLinkLabels: readonly string[] = []): LinkGroups {
  const wanted = new Set(textItems([...openLinkLabels]));
  const groups: LinkGroups = { priority: [], climb: [], year: [], main: [] };
  for (const link of links) {
    if (wanted.has(link.label)) groups.priority.push(link);
    else if (link.ladder === "stato_civile_climb") groups.climb.push(link);
    else if (link.ladder === "stato_civile_year") groups.year.push(link);
    else groups.main.push(link);
  }
  return groups;
}

export function firstWord(name: string, fallback = "them"): string {
  return name.trim().split(/\s+/)[0] || fallback;
}

export function subjectLabel(subject: Pick<FindSubject, "name" | "place" | "birthYear">): string {
  const parts = [subject.name];
  if (subject.place.trim() !== "") parts.push(subject.place);
  if (subject.birthYear !== null) parts.push(String(subject.birthYear));
  return parts.join(" · ");
}

export const OPEN_FAILED_HINT = "if this keeps failing, rebuild links and try the first “browse” Antenati link";
