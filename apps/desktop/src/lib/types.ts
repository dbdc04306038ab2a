// Records exchanged with the desktop, as the desktop writes them.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export interface MirnRequest {
  cmd: string;
  projectId?: string;
  vaultRoot?: string;
  args: Record<string, unknown>;
}

export interface MirnError {
  code: string;
  message: string;
  stderr?: string | null;
}

export interface MirnMeta {
  argv: string[];
  exitCode: number | null;
  durationMs: number;
}

export interface MirnResponse {
  ok: boolean;
  data?: unknown;
  error?: MirnError | null;
  meta?: MirnMeta;
}

export interface EngineStatus {
  ok: boolean;
  via?: string | null;
  error?: string | null;
  [key: string]: unknown;
}

export interface ProjectStatus {
  hasPeople?: unknown;
  pendingProposals?: unknown;
  people?: { xref: string; name: string }[];
  [key: string]: unknown;
}

export interface PickFilesOpts {
  title?: string;
  filters?: { name: string; extensions: string[] }[];
}

export interface PlatformOcrResult {
  text: string;
  provider: string;
  confidence_notes: string[];
  lines?: unknown[];
}

// A window drag-and-drop event as the shell emits it.
export interface DragDropEvent {
  type: "over" | "leave" | "drop";
  paths: string[];
  skipped: number;
}
