import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { ErrorBlock, StatusLine } from "../components/ErrorBlock";
import { ProjectPicker } from "../components/ProjectPicker";
import { ScreenHeading } from "../components/ScreenHeading";
import { Working } from "../components/Working";
import { requestAutoFind } from "../lib/autoFind";
import { failureText } from "../lib/bridge";
import { getProjectStatus, onDragDrop, pickFiles, recogniseImage, revealPath } from "../lib/commands";
import { deviceLabel, recognitionPlatform } from "../lib/device";
import {
  PASTE_MARKER,
  bytesToBase64,
  clearPendingFind,
  emptyWeakRead,
  fieldsFromDocRead,
  isImageItem,
  isTextItem,
  isWeakRecognition,
  loadDocRead,
  pendingFindFor,
  rawBlobPath,
  recognitionProblem,
  saveDocRead,
} from "../lib/documents";
import {
  LIST_REFRESH_DELAY_MS,
  NOTE_LOAD_DELAY_MS,
  PANEL_RESET,
  changedFields,
  documentsReducer,
  droppablePaths,
  fillFromNoteFields,
  fillFromPaste,
  generationBackPerson,
  initialDocuments,
  noteLoadApplies,
  overReading,
  personNotes,
  practiceReadMessage,
  practiceText,
  type DocumentsAction,
  type DocumentsState,
} from "../lib/documentsState";
import { addToIntake, listIntake, planFind, proposePerson, readIntakeItem, runPipeline } from "../lib/engine";
import { callFailure, errorText, parseDuplicateAnswer, replyFailure } from "../lib/errors";
import { importTreeFile } from "../lib/gedcomImport";
import {
  blankNote,
  composeNote,
  fieldsReady,
  loadLatestNote,
  mergeNoteFields,
  noteReady,
  parseNote,
  readTextReply,
  saveNote,
} from "../lib/note";
import { fieldsFromRead, isSearchableSubject, readFindPlan, readIntakeList, readPipelineReads, type IntakeItem } from "../lib/readers";
import { storedVaultRoot } from "../lib/settings";
import { activeSubjectFor, isSameSubject, rememberSubject } from "../lib/subject";
import type { DocumentsProps } from "./props";
import { DocumentPanel } from "./documents/DocumentPanel";
import { PasteBox } from "./documents/PasteBox";
import { ScreenshotBox } from "./documents/ScreenshotBox";

const ADD_FILES_DIALOG = { title: "Add files to Inbox" };
const SCREENSHOT_DIALOG = {
  title: "Choose screenshot for on-device OCR",
  filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif", "tif", "tiff", "bmp"] }],
};
const FROM_NOTE = "Filled from your note above — change if this act is someone else.";

function scrollPanel(panel: { current: HTMLElement | null }) {
  requestAnimationFrame(() => panel.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" }));
}

export function DocumentsScreen({
  projectId,
  onProjectChange,
  onOpenResearch,
  onOpenApprove,
  onStatusDirty,
  active = true,
}: DocumentsProps) {
  // React's reducer, with a copy that is current at once: steps that finish
  // later read the fields, the selection and the counters from it, never from
  // what they saw when they began.
  const [state, dispatchRaw] = useReducer(documentsReducer, initialDocuments);
  const live = useRef(initialDocuments);
  const dispatch = useCallback((action: DocumentsAction) => {
    live.current = documentsReducer(live.current, action);
    dispatchRaw(action);
  }, []);
  const id = projectId.trim();
  const panel = useRef<HTMLElement>(null);
  const pasteArea = useRef<HTMLTextAreaElement>(null);
  const shotBox = useRef<HTMLDivElement>(null);
  const [storageHint] = useState(() =>
    storedVaultRoot() !== "" ? `Custom folder: ${storedVaultRoot()}` : `Saved privately on ${deviceLabel()}`,
  );
  const platform = recognitionPlatform();
  const recognitionAvailable = platform !== "";
  const set = useCallback((patch: Partial<DocumentsState>) => dispatch({ type: "set", patch }), [dispatch]);
  const stillProject = useCallback((project: string) => live.current.project === project, [live]);

  // --- H. the next step from the find plan ------------------------------
  const refreshNextStep = useCallback(
    async (project: string) => {
      try {
        const reply = await planFind(project);
        if (!reply.ok || !stillProject(project)) return;
        const plan = readFindPlan(reply.data);
        const searchable = plan.subjects.filter(isSearchableSubject);
        const last = searchable[searchable.length - 1];
        set({ nextStep: last ? (last.nextAction ?? plan.nextAction) : null });
      } catch {
        // the card keeps what it had
      }
    },
    [set, stillProject],
  );

  // --- B1. the file list ------------------------------------------------------
  const refreshList = useCallback(
    async (project: string) => {
      if (project === "") {
        set({ items: [] });
        return;
      }
      dispatch({ type: "listBusy", delta: 1 });
      set({ error: null });
      try {
        const reply = await listIntake(project);
        if (!stillProject(project)) return;
        if (!reply.ok) {
          set({ error: replyFailure("list this project’s files", reply.error), items: [] });
          return;
        }
        const items = readIntakeList(reply.data).items;
        set({ items, notice: items.length === 0 ? "Inbox empty — add what you know below" : `${items.length} item(s) in inbox` });
      } catch (failure) {
        if (stillProject(project)) set({ error: callFailure("list this project’s files", failure) });
      } finally {
        dispatch({ type: "listBusy", delta: -1 });
      }
    },
    [dispatch, set, stillProject],
  );

  // A saved note for the load that took `seq`; true when it was applied.
  const applyNote = useCallback(
    async (project: string, seq: number, announce: boolean) => {
      try {
        const note = await loadLatestNote(project);
        if (!stillProject(project) || !noteLoadApplies(live.current, seq)) return;
        dispatch({ type: "noteArrived", seq, text: note?.text ?? null, announce });
        void refreshNextStep(project);
      } catch {
        // the note stays as it is
      }
    },
    [dispatch, live, refreshNextStep, stillProject],
  );

  // --- A. a project change --------------------------------------------------
  useEffect(() => {
    dispatch({ type: "project", project: id });
    if (id === "") return;
    const seq = live.current.noteSeq;
    getProjectStatus(id, storedVaultRoot()).then(
      (status) => {
        const root = status?.vaultRoot;
        if (typeof root === "string" && stillProject(id)) set({ resolvedVaultRoot: root });
      },
      () => {},
    );
    const noteTimer = setTimeout(() => void applyNote(id, seq, true), NOTE_LOAD_DELAY_MS);
    const listTimer = setTimeout(() => void refreshList(id), LIST_REFRESH_DELAY_MS);
    return () => {
      clearTimeout(noteTimer);
      clearTimeout(listTimer);
    };
  }, [id, dispatch, live, set, stillProject, applyNote, refreshList]);

  // A6, A7: a visible screen reloads the note at once (overtaking the delayed
  // load) and picks up the link Find left.
  useEffect(() => {
    if (id === "") {
      set({ pendingFind: null });
      return;
    }
    if (!active) return;
    set({ pendingFind: pendingFindFor(id) });
    if (live.current.noteEdited) return;
    dispatch({ type: "noteLoadStart" });
    void applyNote(id, live.current.noteSeq, false);
  }, [active, id, dispatch, live, set, applyNote]);

  // --- D. opening a document ---------------------------------------------------
  const openDocument = useCallback(
    async (item: IntakeItem) => {
      const project = live.current.project;
      const entry = loadDocRead(item.sha256);
      let fields = fieldsFromDocRead(entry);
      dispatch({ type: "docStart", selected: item.sha256, patch: PANEL_RESET });
      const seq = live.current.docSeq;
      scrollPanel(panel);
      const moved = () => live.current.docSeq !== seq;
      let message: string | null = null;
      if (isTextItem(item) && project !== "") {
        try {
          const reply = await readIntakeItem(project, item.sha256);
          if (moved()) return;
          const body = reply.ok ? (readTextReply(reply.data)?.text ?? null) : null;
          if (body !== null) {
            const merged = mergeNoteFields(fields, parseNote(body));
            if (fieldsReady(merged) && (fields.name.trim() === "" || changedFields(fields, merged, ["name", "town", "year"]))) {
              message = "Filled from this file — edit if anything is wrong.";
            }
            fields = merged;
          }
        } catch {
          if (moved()) return;
        }
      }
      // The panel shows this file's own reading: never a note saved about
      // someone else ("Fill from note above" is there for that).
      dispatch({
        type: "docStep",
        seq,
        patch: { fields, fillNotice: message, docRead: entry?.read ?? null, lastParents: fields.parents.trim() },
      });
    },
    [dispatch, live],
  );

  // --- B2. adding files ---------------------------------------------------------
  const addPaths = useCallback(
    async (paths: readonly string[], skipped = 0) => {
      const project = live.current.project;
      const skippedNote = skipped > 0 ? `${skipped} file(s) skipped: name not valid text` : null;
      if (project === "") {
        set({ error: "Select or create a project on Home first" });
        return;
      }
      const kept = droppablePaths(paths);
      if (kept.length === 0) {
        set({ notice: "No files selected", error: skippedNote });
        return;
      }
      dispatch({ type: "listBusy", delta: 1 });
      set({ error: null });
      try {
        const reply = await addToIntake(project, kept);
        if (!reply.ok) {
          set({ error: replyFailure("add the files", reply.error, skippedNote ? `check Details and try again (${skippedNote})` : undefined) });
          return;
        }
        set({
          notice:
            `Saved ${kept.length} file(s) privately. Mirn does not auto-read scans — open What does this say? and ` +
            "type the name, town, and year you see (or fill from your Home note).",
        });
        await refreshList(project);
        if (skippedNote) set({ error: skippedNote });
        const again = await listIntake(project);
        const items = again.ok ? readIntakeList(again.data).items : [];
        const last = items[items.length - 1];
        if (last && stillProject(project)) void openDocument(last);
        void refreshNextStep(project);
      } catch (failure) {
        set({ error: callFailure("add the files", failure) });
      } finally {
        dispatch({ type: "listBusy", delta: -1 });
      }
    },
    [dispatch, live, set, refreshList, openDocument, refreshNextStep, stillProject],
  );

  // B4: files dropped anywhere on the window, while this screen is mounted.
  useEffect(() => {
    let unsubscribe = () => {};
    try {
      unsubscribe = onDragDrop((event) => {
        if (event.type === "over") set({ windowDragOver: true });
        else if (event.type === "leave") set({ windowDragOver: false });
        else {
          set({ windowDragOver: false });
          void addPaths(event.paths, event.skipped);
        }
      });
    } catch {
      // no drops, then
    }
    return () => unsubscribe();
  }, [set, addPaths]);

  const addFiles = async () => {
    try {
      const paths = await pickFiles(ADD_FILES_DIALOG);
      await addPaths(paths);
    } catch (failure) {
      set({ error: callFailure("open the file dialog", failure) });
    }
  };

  // --- B5. a tree file ------------------------------------------------------------
  const importTree = async () => {
    const project = live.current.project;
    if (project === "") {
      set({ error: "Select a project first" });
      return;
    }
    dispatch({ type: "listBusy", delta: 1 });
    set({ error: null });
    try {
      const outcome = await importTreeFile(project);
      if (outcome.kind === "no-file") set({ error: "Pick a .ged file" });
      if (outcome.kind === "failed") set({ error: outcome.message });
      if (outcome.kind === "imported") {
        set({ notice: "GEDCOM imported — open Tree when ready" });
        onStatusDirty();
      }
    } catch (failure) {
      set({ error: callFailure("import the tree file", failure) });
    } finally {
      dispatch({ type: "listBusy", delta: -1 });
    }
  };

  // --- C. the labelled note -------------------------------------------------------------
  const saveLabelledNote = async (openFind: boolean) => {
    const project = live.current.project;
    if (project === "") {
      set({ error: "Select a project first" });
      return;
    }
    dispatch({ type: "saving", delta: 1 });
    set({ error: null, fieldError: null });
    try {
      const saved = await saveNote(project, live.current.noteText, { requireFindReady: true });
      if (!saved.ok) {
        set({ fieldError: saved.error });
        return;
      }
      set({ noteEdited: false, notice: "Saved note" });
      void refreshList(project);
      void refreshNextStep(project);
      if (openFind) {
        requestAutoFind();
        onOpenResearch(project);
      }
    } finally {
      dispatch({ type: "saving", delta: -1 });
    }
  };

  // --- E. fill from the note --------------------------------------------------------------
  const fillFromNote = async () => {
    const project = live.current.project;
    let text = live.current.noteText;
    if (project !== "" && !live.current.noteEdited) {
      try {
        const note = await loadLatestNote(project);
        if (note?.text) {
          text = note.text;
          set({ noteText: text, notePractice: practiceText(text) });
        }
      } catch {
        // use the note as shown
      }
    }
    const parsed = parseNote(text);
    if (parsed.name.trim() === "" && parsed.town.trim() === "" && parsed.year.trim() === "") {
      set({ fieldError: "No saved note yet — use Home Name/Town/Year first, or type below." });
      return;
    }
    const filled = fillFromNoteFields(live.current.fields, live.current.practice, parsed);
    set({ ...filled, fieldError: null, fillNotice: FROM_NOTE });
  };

  // --- F. a website paste, G. a screenshot ------------------------------------------------
  const fillPaste = (text: string, recognition?: { weak: boolean; notes: readonly string[] }) => {
    const s = live.current;
    const selectedIsItem = s.selected !== null && s.items.some((i) => i.sha256 === s.selected);
    const pending = s.project !== "" ? pendingFindFor(s.project) : null;
    const outcome = fillFromPaste({
      text,
      fields: s.fields,
      typed: s.typed,
      selected: s.selected,
      selectedIsItem,
      pending,
      ...(recognition ? { recognition } : {}),
    });
    if (!outcome.ok) {
      set({ pasteNotice: outcome.pasteNotice, fieldError: outcome.fieldError });
      return;
    }
    if (outcome.usedPending) clearPendingFind();
    set(outcome.patch);
    scrollPanel(panel);
  };

  const recognise = async (input: { imagePath?: string; imageBase64?: string }) => {
    if (!recognitionAvailable) {
      set({ recognitionStatus: "Screenshot OCR is not available on this OS yet — paste website text above instead." });
      return;
    }
    if (live.current.project === "") {
      set({ recognitionStatus: "Select or create a project on Home first." });
      return;
    }
    set({ recognising: true, recognitionStatus: null, fieldError: null });
    try {
      const result = await recogniseImage(input);
      const body = typeof result?.text === "string" ? result.text : "";
      if (result?.provider === "unavailable" || body.trim() === "") {
        set({ recognitionStatus: `Could not read screenshot — ${recognitionProblem(result ?? {})}. Paste website text instead.` });
        return;
      }
      const weak = isWeakRecognition(result);
      set({ pasteText: body, pasteNotice: null, searchIndex: -1 });
      const notes = Array.isArray(result.confidence_notes) ? result.confidence_notes : [];
      fillPaste(body, { weak, notes });
      set({
        recognitionStatus: weak
          ? "OCR may be weak — check every field, or paste website text instead."
          : "Screenshot read on-device — check Name / Town / Year, then Save & open Find.",
      });
    } catch (failure) {
      const shown = callFailure("read the screenshot", failure, "paste website text instead");
      set({ recognitionStatus: shown, fieldError: shown });
    } finally {
      set({ recognising: false });
    }
  };

  const chooseScreenshot = async () => {
    let paths: string[];
    try {
      paths = await pickFiles(SCREENSHOT_DIALOG);
    } catch (failure) {
      const message = failureText(failure);
      if (!/cancel/i.test(message)) set({ recognitionStatus: callFailure("open the file picker", failure) });
      return;
    }
    const first = paths[0];
    if (first !== undefined) await recognise({ imagePath: first });
  };

  const recogniseFile = async (file: File) => {
    let base64: string;
    try {
      base64 = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
    } catch (failure) {
      set({ recognitionStatus: callFailure("read the image", failure, "choose the file with Choose screenshot… instead") });
      return;
    }
    await recognise({ imageBase64: base64 });
  };

  // --- I. saving the fields ------------------------------------------------------------------
  const saveFields = async (openFind: boolean): Promise<boolean> => {
    const s = live.current;
    const project = s.project;
    const refusal =
      project === ""
        ? "Select a project first"
        : s.fields.name.trim() === ""
          ? "Enter the name of the person on this document."
          : s.fields.town.trim() === "" && s.fields.year.trim() === ""
            ? "Add a town or birth year so Find knows what to search."
            : openFind && s.needsCheck && !s.checked
              ? "Check Name / Town / Year, then tick “I checked these fields” before Save & open Find."
              : null;
    if (refusal) {
      set({ fieldError: refusal });
      return false;
    }
    dispatch({ type: "saving", delta: 1 });
    set({ fieldError: null });
    try {
      const note = composeNote(s.fields);
      const saved = await saveNote(project, note);
      if (!saved.ok) {
        set({ fieldError: saved.error });
        return false;
      }
      const now = live.current;
      const shown = now.noteText.trim();
      if (!now.noteEdited || shown === "" || shown === blankNote.trim() || !noteReady(now.noteText)) {
        set({ noteText: note, noteEdited: false });
      }
      const item = now.items.find((i) => i.sha256 === now.selected);
      if (item) saveDocRead(item.sha256, { read: now.docRead ?? emptyWeakRead(item.sha256), fields: now.fields });
      const parents = now.fields.parents.trim();
      set({
        ...(parents !== "" ? { lastParents: parents } : {}),
        notice: "Saved what this document says. Next: Find search links, or Send to Approve.",
      });
      void refreshList(project);
      void refreshNextStep(project);
      if (openFind) {
        requestAutoFind();
        onOpenResearch(project);
      }
      return true;
    } finally {
      dispatch({ type: "saving", delta: -1 });
    }
  };

  // --- J. a new person for Approve ------------------------------------------------------------
  const addPerson = async (force: boolean) => {
    const s = live.current;
    if (s.project === "" || s.fields.name.trim() === "") {
      set({ fieldError: "Enter a name before sending to Approve." });
      return;
    }
    if (s.needsCheck && !s.checked) {
      set({ fieldError: "Check Name / Town / Year, then tick “I checked these fields” before Add person." });
      return;
    }
    set({ fieldError: null, duplicate: null });
    if (!(await saveFields(false))) return;
    const project = s.project;
    const fields = live.current.fields;
    dispatch({ type: "saving", delta: 1 });
    try {
      const reply = await proposePerson(project, {
        name: fields.name.trim(),
        place: fields.town.trim(),
        birthYear: fields.year.trim(),
        notes: personNotes(fields),
        force,
      });
      if (!reply.ok) {
        const text = errorText(reply.error);
        const duplicate = parseDuplicateAnswer(text) ?? parseDuplicateAnswer(reply.error?.message);
        set(duplicate ? { duplicate } : { fieldError: replyFailure("send this person to Approve", reply.error) });
        return;
      }
      const name = fields.name.trim();
      rememberSubject(project, { name, year: fields.year.trim(), place: fields.town.trim(), status: "pending_approve" });
      set({ notice: `${name} is waiting in Approve — confirm once there.` });
      onStatusDirty();
      onOpenApprove(project);
    } catch (failure) {
      set({ fieldError: callFailure("send this person to Approve", failure) });
    } finally {
      dispatch({ type: "saving", delta: -1 });
    }
  };

  // --- K. one generation back -----------------------------------------------------------------
  const searchGenerationBack = async () => {
    const s = live.current;
    if (s.lastParents.trim() === "") return;
    const person = generationBackPerson(s.lastParents);
    const related = s.fields.name.trim() !== "" ? s.fields.name.trim() : "previous person";
    const note = composeNote({
      name: person,
      town: s.fields.town,
      year: "",
      notes: `Related to ${related}; one generation back: ${s.lastParents}`,
    });
    const saved = await saveNote(s.project, note);
    if (!saved.ok) {
      set({ fieldError: saved.error });
      return;
    }
    set({ noteText: note });
    requestAutoFind();
    onOpenResearch(s.project);
  };

  // --- L. the practice read -------------------------------------------------------------------
  const practiceRead = async (item: IntakeItem) => {
    const project = live.current.project;
    if (project === "") {
      set({ error: "Select a project first" });
      return;
    }
    if (!isImageItem(item)) {
      set({ fieldError: "Type what you see below (or Fill from note above). Auto-read is not available for PDFs." });
      void openDocument(item);
      return;
    }
    const changed = live.current.selected !== item.sha256;
    dispatch({
      type: "docStart",
      selected: item.sha256,
      patch: {
        practiceDoc: item.sha256,
        error: null,
        fieldError: null,
        notice: "Running practice read (not real OCR)…",
        // Another document's panel: nothing typed there is this one's.
        ...(changed ? { typed: [], practice: [] } : {}),
      },
    });
    const seq = live.current.docSeq;
    const moved = () => live.current.docSeq !== seq;
    const entry = loadDocRead(item.sha256);
    try {
      if (changed) {
        const fields = fieldsFromDocRead(entry);
        set({ docRead: entry?.read ?? null, fillNotice: null, fields, lastParents: fields.parents.trim() });
        scrollPanel(panel);
      }
      let root = live.current.resolvedVaultRoot;
      if (root === "") {
        try {
          const status = await getProjectStatus(project, storedVaultRoot());
          if (typeof status?.vaultRoot === "string") {
            root = status.vaultRoot;
            if (stillProject(project)) set({ resolvedVaultRoot: root });
          }
        } catch {
          // read by file id instead
        }
      }
      const reply = await runPipeline(
        project,
        root !== "" ? { images: [rawBlobPath(root, project, item)], stages: "extract,structure" } : { shas: [item.sha256], stages: "extract,structure" },
      );
      if (moved()) return;
      if (!reply.ok) {
        const message = practiceReadMessage(reply.error);
        set({ fieldError: message, error: message, notice: null });
        scrollPanel(panel);
        return;
      }
      const reads = readPipelineReads(reply.data);
      const read = reads.find((r) => r.sourceSha256 === item.sha256) ?? reads[0] ?? null;
      const guess = fieldsFromRead(read);
      const cachedParents = entry ? fieldsFromDocRead(entry).parents : "";
      const docRead = read ?? emptyWeakRead(item.sha256);
      const now = live.current;
      const fields = overReading(now.fields, now.typed, { ...guess, parents: cachedParents });
      const patch: Partial<DocumentsState> = { docRead, fields, lastParents: fields.parents.trim() };
      saveDocRead(item.sha256, { read: docRead, fields });
      patch.notice =
        read === null || read.ocrWeak
          ? fieldsReady(fields)
            ? "Check the fields, then save. Dropped files are not OCR’d until you Read screenshot or paste text."
            : "Type the names, dates, and places you see — or paste / Read screenshot above. That feeds Find."
          : "Pulled practice hints — check every field against the photo, then save.";
      dispatch({ type: "docStep", seq, patch });
      scrollPanel(panel);
    } catch (failure) {
      if (!moved()) {
        const message = callFailure("run the practice read", failure);
        set({ fieldError: message, error: message, notice: null });
        scrollPanel(panel);
      }
    } finally {
      set({ practiceDoc: null });
    }
  };

  // --- M. reveal, N. close ---------------------------------------------------------------------
  const revealItem = async (item: IntakeItem) => {
    const s = live.current;
    if (s.resolvedVaultRoot === "" || s.project === "") {
      set({ fieldError: "Vault folder not ready yet — try again in a moment." });
      return;
    }
    try {
      await revealPath(rawBlobPath(s.resolvedVaultRoot, s.project, item));
      set({ notice: "Opened the file’s folder" });
    } catch (failure) {
      set({ fieldError: callFailure("show the file’s folder", failure) });
    }
  };

  const listBusy = state.listBusy > 0;
  const saving = state.saving > 0;
  const anyBusy = listBusy || saving || state.practiceDoc !== null;
  const selectedItem = state.items.find((i) => i.sha256 === state.selected) ?? null;
  const panelOpen = state.selected === PASTE_MARKER || selectedItem !== null;
  const subject = id !== "" ? activeSubjectFor(id) : null;
  const sameSubject = isSameSubject(subject, state.fields.name, state.fields.year, state.fields.town);
  const link = state.pendingFind;

  return (
    <section className="screen documents-screen">
      <ScreenHeading>Documents</ScreenHeading>
      <p className="lede">
        Photos stay private here. Paste FamilySearch/Ancestry text, or use <strong>Read screenshot</strong> for
        on-device OCR (Mac/Windows/Linux) — Mirn does <strong>not</strong> auto-OCR files when you drop them. Check Name /
        Town / Year, then save. Nothing enters your tree until you Approve.
      </p>
      <ProjectPicker projectId={projectId} onProjectChange={onProjectChange} idPrefix="inbox" disabled={anyBusy} />
      <p className="hint">{storageHint}</p>

      {link && (
        <div className="panel opened-link">
          <h2>Check what you opened</h2>
          <p>
            Paste text or Read screenshot from <strong>{link.label}</strong>. We'll fill Name / Town / Year for you to
            check.
          </p>
          <p className="mono">{link.url.length > 96 ? `${link.url.slice(0, 96)}…` : link.url}</p>
          {!recognitionAvailable && (
            <p className="hint">Screenshot OCR is not available on this OS — paste website text from the browser page instead.</p>
          )}
          <div className="actions">
            {recognitionAvailable ? (
              <button
                type="button"
                disabled={id === "" || state.recognising}
                onClick={() => {
                  shotBox.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
                  shotBox.current?.querySelector<HTMLElement>("button, [tabindex]")?.focus();
                }}
              >
                Read screenshot
              </button>
            ) : (
              <button
                type="button"
                disabled={id === ""}
                onClick={() => {
                  pasteArea.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
                  pasteArea.current?.focus();
                }}
              >
                Paste from website
              </button>
            )}
            <button
              type="button"
              className="link-button"
              onClick={() => {
                clearPendingFind();
                set({ pendingFind: null });
              }}
            >
              Dismiss
            </button>
          </div>
        </div>
      )}

      {state.nextStep && (
        <div className="panel next-step">
          <h2>Next: {state.nextStep.title}</h2>
          {state.nextStep.yearsWindow !== "" && (
            <p>
              Years to search: <strong>{state.nextStep.yearsWindow}</strong>
              {state.nextStep.certificateTypes[0] ? ` · start with ${state.nextStep.certificateTypes[0]}` : ""}
            </p>
          )}
          <p className="hint">{state.nextStep.why}</p>
          <button
            type="button"
            disabled={id === ""}
            onClick={() => {
              requestAutoFind();
              onOpenResearch(projectId);
            }}
          >
            Open Find →
          </button>
        </div>
      )}

      <details className="panel">
        <summary>Advanced: labeled note (Subject / Birth / Place)</summary>
        <p className="hint">
          Prefer Home → Name / Town / Year → <strong>Find records</strong>. This box is the same saved note — in{" "}
          <strong>What does this say?</strong>, Fill from note above copies it into a document’s fields.
        </p>
        {selectedItem === null && <ErrorBlock message={state.fieldError} />}
        <textarea
          rows={5}
          spellCheck={false}
          aria-label="Labeled note"
          placeholder={"Subject: …\nBirth: …\nPlace: …"}
          value={state.noteText}
          disabled={id === "" || saving}
          onChange={(event) => dispatch({ type: "noteTyped", text: event.target.value })}
        />
        <div className="actions">
          <button type="button" disabled={saving} onClick={() => dispatch({ type: "notePractice" })}>
            Practice example
          </button>
          <button type="button" disabled={saving || id === ""} onClick={() => void saveLabelledNote(false)}>
            {saving ? "Saving…" : "Save note"}
          </button>
          <button
            type="button"
            disabled={saving || id === "" || !noteReady(state.noteText)}
            onClick={() => void saveLabelledNote(true)}
          >
            Save &amp; open Find
          </button>
        </div>
      </details>

      <div className="panel">
        <h2>Already have a tree file?</h2>
        <p className="hint">Import a GEDCOM (.ged) you own. Optional — Find plan works from notes alone.</p>
        <button type="button" disabled={anyBusy || id === ""} onClick={() => void importTree()}>
          Import GEDCOM…
        </button>
      </div>

      <PasteBox
        state={state}
        dispatch={dispatch}
        projectSelected={id !== ""}
        saving={saving}
        platform={platform}
        pasteArea={pasteArea}
        onFill={() => fillPaste(state.pasteText)}
      />

      <ScreenshotBox
        boxRef={shotBox}
        platform={platform}
        projectSelected={id !== ""}
        recognising={state.recognising}
        saving={saving}
        status={state.recognitionStatus}
        dragOver={state.shotDragOver}
        onDragOver={(over) => set({ shotDragOver: over })}
        onImage={(file) => void recogniseFile(file)}
        onChoose={() => void chooseScreenshot()}
      />

      <div
        className={state.windowDragOver ? "dropzone dropzone-active" : "dropzone"}
        role="region"
        aria-label="Drop files to ingest"
      >
        <p>
          <strong>Drop photos here</strong>
        </p>
        <p className="hint">
          Saved only — Mirn does not OCR them on drop. Then open What does this say? and type, paste website text above
          {recognitionAvailable ? `, Read screenshot (${platform}),` : ","} or fill from your note.
        </p>
        <div className="actions">
          <button type="button" disabled={anyBusy || id === ""} onClick={() => void addFiles()}>
            Add files…
          </button>
          <button type="button" disabled={listBusy || id === ""} onClick={() => void refreshList(id)}>
            Refresh list
          </button>
          <Working busy={anyBusy} />
        </div>
      </div>

      <div className="panel">
        <h2>Files ({state.items.length})</h2>
        {state.items.length === 0 ? (
          <p className="hint">Empty — save a note or add files.</p>
        ) : (
          <table className="manifest-table">
            <thead>
              <tr>
                <th>Filename</th>
                <th>Kind</th>
                <th>Status</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {state.items.map((item) => (
                <tr key={item.sha256}>
                  <td>{item.filename}</td>
                  <td>{item.kind}</td>
                  <td>{loadDocRead(item.sha256) ? "Fields saved" : "Not typed yet"}</td>
                  <td>
                    <button
                      type="button"
                      className="link-button"
                      disabled={anyBusy}
                      aria-label={`What does this say? ${item.filename}`}
                      onClick={() => void openDocument(item)}
                    >
                      What does this say?
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>

      <ErrorBlock message={state.error} onDismiss={() => set({ error: null })} />
      <StatusLine message={state.notice} />

      {panelOpen && (
        <DocumentPanel
          panelRef={panel}
          state={state}
          dispatch={dispatch}
          item={selectedItem}
          projectSelected={id !== ""}
          saving={saving}
          anyBusy={anyBusy}
          subjectStatus={sameSubject ? (subject?.status ?? null) : null}
          onSave={(openFind) => void saveFields(openFind)}
          onAddPerson={(force) => void addPerson(force)}
          onOpenApprove={() => onOpenApprove(projectId)}
          onFillFromNote={() => void fillFromNote()}
          onReveal={(item) => void revealItem(item)}
          onPracticeRead={(item) => void practiceRead(item)}
          onGenerationBack={() => void searchGenerationBack()}
        />
      )}
    </section>
  );
}
