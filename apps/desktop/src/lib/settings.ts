// The interface's stored choices: the vault folder, the selected project and
// the language.
import type { MirnRequest } from "./types";
import { readText, removeKey, writeText } from "./storage";

export interface Settings {
  vaultRoot: string;
  selectedProjectId: string;
  locale: "en";
}

export const LOCALE = "en";

export function storedVaultRoot(): string {
  return (readText("vaultRoot") ?? "").trim();
}

export function loadSettings(): Settings {
  const locale = (readText("locale") ?? "").trim();
  if (locale !== "" && locale !== LOCALE) writeText("locale", LOCALE);
  return {
    vaultRoot: storedVaultRoot(),
    selectedProjectId: (readText("selectedProjectId") ?? "").trim(),
    locale: LOCALE,
  };
}

function saveTrimmed(name: "vaultRoot" | "selectedProjectId", value: string): void {
  const trimmed = value.trim();
  if (trimmed === "") removeKey(name);
  else writeText(name, trimmed);
}

export function saveVaultRoot(value: string): void {
  saveTrimmed("vaultRoot", value);
}

export function saveSelectedProject(value: string): void {
  saveTrimmed("selectedProjectId", value);
}

// The request with the chosen vault folder, or unchanged (no key) without one.
export function withVaultRoot(request: MirnRequest): MirnRequest {
  const vaultRoot = storedVaultRoot();
  if (vaultRoot === "") return request;
  return { ...request, vaultRoot };
}
