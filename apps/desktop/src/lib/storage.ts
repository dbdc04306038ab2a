// Every piece of state the interface keeps between pages, and guarded access
// to it: storage that is missing, throws, is full or holds garbage leaves the
// interface working; it only forgets.

export const STORAGE_KEYS = {
  vaultRoot: { key: "mirn.vaultRoot", scope: "local" },
  selectedProjectId: { key: "mirn.selectedProjectId", scope: "local" },
  locale: { key: "mirn.locale", scope: "local" },
  activeSubject: { key: "mirn.activeSubject.v1", scope: "session" },
  autoFindOnce: { key: "mirn.autoFindOnce", scope: "session" },
  findGeneration: { key: "mirn.findGeneration", scope: "session" },
  findPlanCache: { key: "mirn.findPlanCache.v1", scope: "session" },
  pendingFind: { key: "mirn.assistiveFind.pending.v1", scope: "session" },
  docReadCache: { key: "mirn.docReadCache.v1", scope: "session" },
} as const;

export type StorageName = keyof typeof STORAGE_KEYS;

function area(name: StorageName): Storage | undefined {
  try {
    if (typeof window === "undefined") return undefined;
    return STORAGE_KEYS[name].scope === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return undefined; // a web view may refuse storage altogether
  }
}

export function readText(name: StorageName): string | undefined {
  try {
    const value = area(name)?.getItem(STORAGE_KEYS[name].key);
    return typeof value === "string" ? value : undefined;
  } catch {
    return undefined;
  }
}

export function writeText(name: StorageName, value: string): void {
  try {
    area(name)?.setItem(STORAGE_KEYS[name].key, value);
  } catch {
    // full or refused: forget quietly
  }
}

export function removeKey(name: StorageName): void {
  try {
    area(name)?.removeItem(STORAGE_KEYS[name].key);
  } catch {
    // nothing to do
  }
}

// A stored JSON value; undefined when absent or unreadable.
export function readJson(name: StorageName): unknown {
  const text = readText(name);
  if (text === undefined) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(name: StorageName, value: unknown): void {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  if (text !== undefined) writeText(name, text);
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
