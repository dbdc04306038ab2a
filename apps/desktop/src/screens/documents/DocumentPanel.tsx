import type { Dispatch, RefObject } from "react";
import { ErrorBlock } from "../../components/ErrorBlock";
import { PASTE_MARKER, isImageItem, isTextItem } from "../../lib/documents";
import type { DocumentsAction, DocumentsState } from "../../lib/documentsState";
import { fieldsReady, type NoteFieldsFull } from "../../lib/note";
import type { IntakeItem } from "../../lib/readers";

export interface DocumentPanelProps {
  panelRef: RefObject<HTMLElement | null>;
  state: DocumentsState;
  dispatch: Dispatch<DocumentsAction>;
  item: IntakeItem | null; // null for a paste or a screenshot
  projectSelected: boolean;
  saving: boolean;
  anyBusy: boolean;
  // The remembered subject's status when it is the person in the fields.
  subjectStatus: "pending_approve" | "on_tree" | null;
  onSave: (openFind: boolean) => void;
  onAddPerson: (force: boolean) => void;
  onOpenApprove: () => void;
  onFillFromNote: () => void;
  onReveal: (item: IntakeItem) => void;
  onPracticeRead: (item: IntakeItem) => void;
  onGenerationBack: () => void;
}

function itemHint(item: IntakeItem) {
  const tail = isTextItem(item)
    ? " · your typed note — fields fill from the file."
    : isImageItem(item)
      ? ""
      : " · PDF/doc — names come from your note above or typing below.";
  return (
    <>
      File: <strong>{item.filename}</strong>
      {tail}
    </>
  );
}

// "What does this say?": the fields of one document, a paste or a screenshot.
export function DocumentPanel({
  panelRef,
  state,
  dispatch,
  item,
  projectSelected,
  saving,
  anyBusy,
  subjectStatus,
  onSave,
  onAddPerson,
  onOpenApprove,
  onFillFromNote,
  onReveal,
  onPracticeRead,
  onGenerationBack,
}: DocumentPanelProps) {
  const { fields } = state;
  const practising = item !== null && state.practiceDoc === item.sha256;
  const unchecked = state.needsCheck && !state.checked;
  const inputsDisabled = saving || practising;
  const edit = (field: keyof NoteFieldsFull) => (event: { target: { value: string } }) =>
    dispatch({ type: "fieldEdited", field, value: event.target.value });
  const shownNotes = state.parserNotes.filter((note) => !note.startsWith("TENTATIVE")).slice(0, 6);
  const read = state.docRead;

  return (
    <section className="panel document-panel" ref={panelRef} aria-label="What does this say?">
      <h2>What does this say?</h2>
      <p className="hint">
        {state.selected === PASTE_MARKER || item === null
          ? "From website paste or screenshot — check fields, then Save & open Find. Town may be country-only (e.g. Italy) until you know the comune."
          : itemHint(item)}
      </p>
      {state.fillNotice && <p className={unchecked ? "error-line" : "success-line"}>{state.fillNotice}</p>}
      {state.selected === PASTE_MARKER && shownNotes.length > 0 && (
        <p className="hint">Parser notes: {shownNotes.join(" · ")}</p>
      )}
      {state.needsCheck && (
        <label className="check">
          <input
            type="checkbox"
            checked={state.checked}
            disabled={saving}
            onChange={(event) => dispatch({ type: "set", patch: { checked: event.target.checked } })}
          />
          I checked these fields (Name / Town / Year). Auto-fill may invent a name or year from weak OCR or loose paste
          text.
        </label>
      )}
      {practising && <p className="hint">Practice read running… (not real OCR)</p>}
      <ErrorBlock message={state.fieldError} />
      {item !== null && read?.ocrWeak && !practising && !fieldsReady(fields) && (
        <p className="hint">
          Type what you see on the act, or use <strong>Fill from note above</strong>. Auto-read is not in this kit yet.
        </p>
      )}
      {read && !read.ocrWeak && read.entities.length > 0 && (
        <p className="hint">
          Practice hints (verify against the photo):{" "}
          {read.entities
            .slice(0, 8)
            .map((e) => e.span)
            .join(" · ")}
        </p>
      )}
      <div className="actions">
        {item !== null && (
          <button
            type="button"
            className="link-button"
            disabled={state.resolvedVaultRoot === ""}
            onClick={() => onReveal(item)}
          >
            Reveal file
          </button>
        )}
        <button type="button" className="link-button" disabled={saving || practising} onClick={onFillFromNote}>
          Fill from note above
        </button>
      </div>
      {item !== null && isImageItem(item) && (
        <details>
          <summary>Advanced: practice pipeline read (not OCR)</summary>
          <p className="hint">
            Runs the kit’s mock/practice extract so developers can test the Documents → Find loop. It does{" "}
            <strong>not</strong> read Italian handwriting. Type the fields above instead.
          </p>
          <button type="button" className="link-button" disabled={anyBusy} onClick={() => onPracticeRead(item)}>
            {practising ? "Running…" : "Run practice read"}
          </button>
        </details>
      )}
      <div className="fields">
        <label>
          Name
          <input type="text" value={fields.name} placeholder="Name on the act" disabled={inputsDisabled} onChange={edit("name")} />
        </label>
        <label>
          Town
          <input type="text" value={fields.town} placeholder="Town" disabled={inputsDisabled} onChange={edit("town")} />
        </label>
        <label>
          Year
          <input
            type="text"
            inputMode="numeric"
            value={fields.year}
            placeholder="Year"
            disabled={inputsDisabled}
            onChange={edit("year")}
          />
        </label>
        <label>
          One generation back (optional)
          <input
            type="text"
            value={fields.parents}
            placeholder="Parents or names one generation back"
            disabled={inputsDisabled}
            onChange={edit("parents")}
          />
        </label>
        <label>
          Other notes
          <textarea
            rows={3}
            value={fields.notes}
            placeholder="Marriage year, emigrated, nickname…"
            disabled={inputsDisabled}
            onChange={edit("notes")}
          />
        </label>
      </div>
      {state.duplicate && (
        <div className="panel duplicate" role="alert">
          <h3>{state.duplicate.kind === "on_tree" ? "Already on your tree" : "Already waiting in Approve"}</h3>
          <p className="hint">{state.duplicate.message}</p>
          <div className="actions">
            {state.duplicate.kind === "pending" && (
              <button type="button" onClick={onOpenApprove}>
                Open Approve →
              </button>
            )}
            <button type="button" onClick={() => onAddPerson(true)}>
              This is a different person — add anyway
            </button>
            <button type="button" onClick={() => dispatch({ type: "set", patch: { duplicate: null } })}>
              Dismiss
            </button>
          </div>
        </div>
      )}
      <div className="actions">
        <button
          type="button"
          className="primary"
          disabled={saving || !projectSelected || unchecked}
          onClick={() => onSave(true)}
        >
          {saving ? "Saving…" : "Save & open Find"}
        </button>
        {subjectStatus === "pending_approve" ? (
          <button type="button" onClick={onOpenApprove}>
            Already queued — open Approve →
          </button>
        ) : subjectStatus === "on_tree" ? (
          <span className="hint">Already on your tree — open Tree.</span>
        ) : (
          <button
            type="button"
            disabled={saving || !projectSelected || state.duplicate !== null || unchecked}
            onClick={() => onAddPerson(false)}
          >
            Add person (Approve once)
          </button>
        )}
        <button type="button" disabled={saving || !projectSelected} onClick={() => onSave(false)}>
          Save only
        </button>
        {state.lastParents.trim() !== "" && (
          <button type="button" className="link-button" disabled={saving} onClick={onGenerationBack}>
            Search one generation back →
          </button>
        )}
        <button type="button" className="link-button" disabled={saving} onClick={() => dispatch({ type: "close" })}>
          Close
        </button>
      </div>
      <p className="hint">
        Check fields → Save &amp; open Find to search. <strong>Add person</strong> only when they are not on the tree yet
        (once → Approve). Searching does not create duplicates.
      </p>
    </section>
  );
}
