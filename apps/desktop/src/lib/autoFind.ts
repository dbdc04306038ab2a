// The hand-over to the Find screen after a note or a person was saved: Find
// rebuilds its links once, whether it sees the window event or its next visit.
import { readText, removeKey, writeText } from "./storage";

export const AUTO_FIND_EVENT = "mirn:auto-find";

let pendingAutoFind = false;

export function findGeneration(): number {
  const value = Number.parseInt(readText("findGeneration") ?? "", 10);
  return Number.isFinite(value) && value >= 0 ? value : 0;
}

export function bumpFindGeneration(): number {
  const next = findGeneration() + 1;
  writeText("findGeneration", String(next));
  return next;
}

export function requestAutoFind(): void {
  pendingAutoFind = true;
  bumpFindGeneration();
  writeText("autoFindOnce", "1");
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(AUTO_FIND_EVENT));
}

export function takeAutoFind(): boolean {
  const stored = readText("autoFindOnce");
  removeKey("autoFindOnce");
  const taken = pendingAutoFind || stored !== undefined;
  pendingAutoFind = false;
  return taken;
}
