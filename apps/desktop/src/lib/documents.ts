// What the Documents screen needs around the paste parser: the judgement of a
// screenshot reading, images as base64 for the recognition bridge, the
// per-document read cache, the link that Find leaves behind, intake items and
// their stored files, and the search inside a long paste.
import type { NoteFieldsFull } from "./note";
import type { PipelineRead } from "./readers";
import { isPlainObject, readJson, removeKey, writeJson } from "./storage";
import type { PlatformOcrResult } from "./types";

export const PASTE_MARKER = "__website_paste__";

// --- recognition results ----------------------------------------------------

const WEAK_WORDS = ["weak_ocr", "no text", "empty", "unavailable", "failed"];

function notesOf(result: Partial<PlatformOcrResult>): string[] {
  return Array.isArray(result.confidence_notes)
    ? result.confidence_notes.filter((n): n is string => typeof n === "string")
    : [];
}

export function isWeakRecognition(result: Partial<PlatformOcrResult>): boolean {
  const notes = notesOf(result).map((n) => n.toLowerCase());
  if (notes.some((n) => WEAK_WORDS.some((w) => n.includes(w)))) return true;
  const body = typeof result.text === "string" ? result.text.trim() : "";
  if (body === "") return true;
  const lineCount = Array.isArray(result.lines) ? result.lines.length : body.split("\n").length;
  return body.length < 24 && lineCount <= 1;
}

export function recognitionProblem(result: Partial<PlatformOcrResult>): string {
  const notes = notesOf(result).filter((n) => n.trim() !== "");
  return notes.length > 0 ? notes.slice(0, 2).join(" · ") : "Platform OCR unavailable — paste website text instead.";
}

// --- images -----------------------------------------------------------------

const CHUNK = 32768;

// Standard base64 with padding, the bytes turned into text a chunk at a time
// so that no call gets a huge argument list.
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

const IMAGE_NAME = /\.(?:png|jpe?g|gif|webp|tiff?|bmp)$/i;

interface TransferLike {
  files?: ArrayLike<File> | null;
  items?: ArrayLike<DataTransferItem> | null;
}

// The first image of a drop or a paste: among its files, else its items.
export function imageFromTransfer(transfer: TransferLike | null | undefined): File | null {
  if (!transfer) return null;
  for (const file of Array.from(transfer.files ?? [])) {
    if (file.type.startsWith("image/") || IMAGE_NAME.test(file.name)) return file;
  }
  for (const item of Array.from(transfer.items ?? [])) {
    if (item.kind !== "file" || !item.type.startsWith("image/")) continue;
    const file = item.getAsFile();
    if (file) return file;
  }
  return null;
}

// --- the link Find leaves for Documents ---------------------------------------

export const PENDING_FIND_TTL_MS = 30 * 60 * 1000;

export interface PendingFind {
  url: string;
  label: string;
  projectId: string;
  at: number;
}

function readPending(): PendingFind | null {
  const stored = readJson("pendingFind");
  if (!isPlainObject(stored)) return null;
  const { url, label, projectId, at } = stored;
  if (typeof url !== "string" || typeof label !== "string" || typeof projectId !== "string") return null;
  if (typeof at !== "number" || !Number.isFinite(at)) return null;
  return { url, label, projectId, at };
}

export function savePendingFind(link: { url: string; label: string; projectId: string }): void {
  writeJson("pendingFind", { url: link.url, label: link.label, projectId: link.projectId, at: Date.now() });
}

export function clearPendingFind(): void {
  removeKey("pendingFind");
}

// The project's link; a link of another project, an expired one or an
// unreadable one is removed.
export function pendingFindFor(projectId: string): PendingFind | null {
  const link = readPending();
  if (link && link.projectId === projectId && Date.now() - link.at <= PENDING_FIND_TTL_MS) return link;
  if (link || readJson("pendingFind") !== undefined) clearPendingFind();
  return null;
}

export function pendingFindNote(link: Pick<PendingFind, "url" | "label">): string {
  const label = link.label.trim() || "Find link";
  return `\n\nOpened from Find: ${label}\n${link.url.trim()}\n`;
}

// --- the per-document read cache ----------------------------------------------

export interface DocReadEntry {
  read: PipelineRead;
  fields: NoteFieldsFull;
}

function cacheObject(): Record<string, unknown> {
  const stored = readJson("docReadCache");
  return isPlainObject(stored) ? stored : {};
}

export function loadDocRead(sha256: string): DocReadEntry | null {
  const cache = cacheObject();
  const entry = Object.prototype.hasOwnProperty.call(cache, sha256) ? cache[sha256] : undefined;
  return isPlainObject(entry) ? (entry as unknown as DocReadEntry) : null;
}

export function saveDocRead(sha256: string, entry: DocReadEntry): void {
  writeJson("docReadCache", { ...cacheObject(), [sha256]: entry });
}

const FIELD_KEYS = ["name", "town", "year", "parents", "notes"] as const;

export function fieldsFromDocRead(entry: DocReadEntry | null | undefined): NoteFieldsFull {
  const fields = isPlainObject(entry) && isPlainObject(entry.fields) ? entry.fields : {};
  const out = { name: "", town: "", year: "", parents: "", notes: "" };
  for (const key of FIELD_KEYS) {
    const value = (fields as Record<string, unknown>)[key];
    if (typeof value === "string") out[key] = value;
  }
  return out;
}

export function emptyWeakRead(sha256: string): PipelineRead {
  return {
    sourceSha256: sha256,
    extractStatus: null,
    structureStatus: null,
    entities: [],
    transcriptExcerpt: "",
    ocrWeak: true,
  };
}

// --- intake items and their stored files ------------------------------------------

interface ItemLike {
  sha256: string;
  filename: string;
  kind: string;
}

export function isImageItem(item: ItemLike): boolean {
  return item.kind.toLowerCase() === "photo" || IMAGE_NAME.test(item.filename);
}

export function isTextItem(item: ItemLike): boolean {
  const kind = item.kind.toLowerCase();
  return kind === "text" || kind === "oral" || /\.(?:txt|md)$/i.test(item.filename);
}

export function rawBlobPath(root: string, projectId: string, item: ItemLike): string {
  const base = root.endsWith("/") ? root.slice(0, -1) : root;
  const dot = item.filename.lastIndexOf(".");
  const extension = dot >= 0 ? item.filename.slice(dot) : "";
  return `${base}/${projectId}/raw/${item.sha256}${extension}`;
}

// --- searching a long paste ---------------------------------------------------

export interface TextMatch {
  start: number;
  end: number;
}

export function textMatches(haystack: string, query: string): TextMatch[] {
  const needle = query.trim().toLowerCase();
  if (needle === "" || haystack === "") return [];
  const lower = haystack.toLowerCase();
  const step = Math.max(needle.length, 1);
  const out: TextMatch[] = [];
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + step)) {
    out.push({ start: at, end: at + needle.length });
  }
  return out;
}

export function stepMatch(index: number, count: number, step: number): number {
  if (count <= 0) return 0;
  const next = index + step;
  if (next < 0) return count - 1;
  if (next >= count) return 0;
  return next;
}

export function matchCountLabel(count: number): string {
  return count === 1 ? "1 match" : `${count} matches`;
}

export function isLongPaste(value: string): boolean {
  return value.length >= 800;
}
