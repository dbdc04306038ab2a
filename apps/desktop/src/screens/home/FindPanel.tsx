import { useEffect, useReducer, type Dispatch } from "react";
import { requestAutoFind } from "../../lib/autoFind";
import {
  HOME_NOTE_DELAY_MS,
  findButton,
  findRefusal,
  homeNoteReducer,
  initialHomeNote,
  type HomeNoteAction,
  type HomeNoteState,
} from "../../lib/homeNote";
import { composeNote, isPracticeName, loadLatestNote, saveNote } from "../../lib/note";

// The panel's state: reset on every project change, then filled from the
// project's saved note after a short pause unless the user types first.
export function useHomeNote(projectId: string): [HomeNoteState, Dispatch<HomeNoteAction>] {
  const [state, dispatch] = useReducer(homeNoteReducer, initialHomeNote);
  const id = projectId.trim();
  useEffect(() => {
    dispatch({ type: "project", blank: id === "" });
    if (id === "") return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void loadLatestNote(id).then((note) => {
        if (!cancelled) dispatch({ type: "note", text: note?.text ?? null });
      });
    }, HOME_NOTE_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [id]);
  return [state, dispatch];
}

export interface FindPanelProps {
  projectId: string;
  note: HomeNoteState;
  dispatch: Dispatch<HomeNoteAction>;
  engineBroken: boolean;
  busy: boolean;
  run: <T>(work: () => Promise<T>) => Promise<T>;
  setError: (message: string | null) => void;
  setStatus: (message: string | null) => void;
  onOpenResearch: (projectId: string) => void;
}

export function FindPanel({
  projectId,
  note,
  dispatch,
  engineBroken,
  busy,
  run,
  setError,
  setStatus,
  onOpenResearch,
}: FindPanelProps) {
  const id = projectId.trim();
  const { fields } = note;
  const gate = { projectSelected: id !== "", engineBroken, busy, noteLoaded: note.noteLoaded, fields };
  const button = findButton(gate);

  const find = async () => {
    const refusal = findRefusal(gate);
    if (refusal) {
      setError(refusal);
      return;
    }
    await run(async () => {
      setError(null);
      const saved = await saveNote(id, composeNote(fields));
      if (!saved.ok) {
        setError(saved.error);
        return;
      }
      dispatch({ type: "found" });
      setStatus(`Saved ${fields.name.trim()} — opening Find with search links…`);
      requestAutoFind();
      onOpenResearch(id);
    });
  };

  return (
    <div className="panel find-panel">
      <h2>Who are you looking for?</h2>
      <p className="hint">
        One relative is enough. Mirn builds browser search links — you open them. Nothing enters your family tree until
        you Approve.
      </p>
      {note.reloaded && <p className="hint">Reloaded your last person for this project. Edit and find again anytime.</p>}
      <form
        className="fields"
        onSubmit={(event) => {
          event.preventDefault();
          // Enter in a field runs the checks, so their words reach the user.
          if (!busy && note.noteLoaded) void find();
        }}
      >
        <label>
          Their name
          <input
            type="text"
            value={fields.name}
            placeholder="Maria Grazia Esposito"
            autoComplete="off"
            onChange={(event) => dispatch({ type: "edit", field: "name", value: event.target.value })}
          />
        </label>
        <label>
          Town in Italy
          <input
            type="text"
            value={fields.town}
            placeholder="Napoli — leave blank if you only know the year"
            autoComplete="off"
            onChange={(event) => dispatch({ type: "edit", field: "town", value: event.target.value })}
          />
        </label>
        <label>
          Birth year (a guess is fine)
          <input
            type="text"
            inputMode="numeric"
            value={fields.year}
            placeholder="1923"
            autoComplete="off"
            onChange={(event) => dispatch({ type: "edit", field: "year", value: event.target.value })}
          />
        </label>
        <details open={note.extraOpen} onToggle={(event) => dispatch({ type: "extra", open: event.currentTarget.open })}>
          <summary>Add anything else you remember (optional)</summary>
          <textarea
            rows={3}
            aria-label="Anything else you remember"
            value={fields.notes}
            placeholder="Optional: names one generation back, emigrated year, nickname — anything else you remember."
            onChange={(event) => dispatch({ type: "edit", field: "notes", value: event.target.value })}
          />
        </details>
        {isPracticeName(fields.name) && (
          <p className="hint">
            Practice example loaded (public biography) — replace with your family before you treat the links as yours.
          </p>
        )}
        <div className="actions">
          <button type="button" disabled={busy} onClick={() => dispatch({ type: "practice" })}>
            Try a practice example
          </button>
          <button type="submit" className="primary" disabled={!button.enabled} title={button.title}>
            {button.label}
          </button>
        </div>
      </form>
      <p className="hint">
        <strong>You’re ready when:</strong> you have a Name + (Town or Year) → Find, then check fields on Documents
        before Approve.
      </p>
      {engineBroken && <p className="hint">Find is paused until the engine install above is fixed.</p>}
      {note.foundOnce && (
        <p className="hint">
          Next: on Find, click the first <strong>Open</strong> link.
        </p>
      )}
    </div>
  );
}
