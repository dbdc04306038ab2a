// One thin wrapper per desktop command. A command that fails rejects with its
// own error text; the bridge itself rejects with an Error.
import { invoke, listen } from "./bridge";
import type {
  DragDropEvent,
  EngineStatus,
  MirnRequest,
  MirnResponse,
  PickFilesOpts,
  PlatformOcrResult,
  ProjectStatus,
} from "./types";

export function callRun(req: MirnRequest): Promise<MirnResponse> {
  return invoke<MirnResponse>("mirn_run", { req });
}

export function issueConfirmToken(): Promise<string> {
  return invoke<string>("mirn_issue_confirm_token");
}

export function getEngineStatus(): Promise<EngineStatus> {
  return invoke<EngineStatus>("mirn_engine_status");
}

export function getProjectStatus(projectId: string, vaultRoot?: string | null): Promise<ProjectStatus> {
  const root = typeof vaultRoot === "string" ? vaultRoot.trim() : "";
  return invoke<ProjectStatus>("mirn_project_status", { projectId, vaultRoot: root === "" ? null : root });
}

export function stageTextNote(text: string, filename?: string): Promise<string> {
  return invoke<string>("mirn_stage_text_note", filename === undefined ? { text } : { text, filename });
}

export function pickFiles(opts?: PickFilesOpts): Promise<string[]> {
  return invoke<string[]>("mirn_pick_files", { opts: opts ?? null });
}

export function recogniseImage(input: { imagePath?: string; imageBase64?: string }): Promise<PlatformOcrResult> {
  return invoke<PlatformOcrResult>("mirn_platform_ocr", {
    args: { imagePath: input.imagePath ?? null, imageBase64: input.imageBase64 ?? null },
  });
}

export function revealPath(path: string): Promise<void> {
  return invoke<void>("mirn_reveal_path", { path });
}

export function openLocalUrl(url: string): Promise<void> {
  return invoke<void>("mirn_open_local_url", { url });
}

export function openHttpsUrl(url: string): Promise<void> {
  return invoke<void>("mirn_open_https_url", { url });
}

export function openResearchUrl(url: string): Promise<void> {
  return invoke<void>("mirn_open_research_url", { url });
}

export function previewLocalDist(path: string): Promise<string> {
  return invoke<string>("mirn_preview_local_dist", { path });
}

export function stopPreview(path?: string | null): Promise<void> {
  return invoke<void>("mirn_preview_stop", { path: path ?? null });
}

let pendingPreview: Promise<string> | null = null;

// One preview at a time: while one starts, every caller shares it, whatever
// folder it names.
export function previewAndOpen(path: string): Promise<string> {
  if (pendingPreview) return pendingPreview;
  const started = (async () => {
    const url = await previewLocalDist(path);
    await openLocalUrl(url);
    return url;
  })();
  pendingPreview = started;
  const clear = () => {
    if (pendingPreview === started) pendingPreview = null;
  };
  started.then(clear, clear);
  return started;
}

export const DRAG_DROP_EVENT = "mirn://drag-drop";

// Files dragged over and dropped on the window, as the shell reports them.
export function onDragDrop(callback: (event: DragDropEvent) => void): () => void {
  return listen(DRAG_DROP_EVENT, (payload) => {
    if (typeof payload !== "object" || payload === null) return;
    const { type, paths, skipped } = payload as Record<string, unknown>;
    if (type !== "over" && type !== "leave" && type !== "drop") return;
    callback({
      type,
      paths: Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [],
      skipped: typeof skipped === "number" && Number.isFinite(skipped) ? skipped : 0,
    });
  });
}
