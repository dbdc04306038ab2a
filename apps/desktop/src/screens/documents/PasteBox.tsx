import type { Dispatch, KeyboardEvent, RefObject } from "react";
import { isLongPaste, matchCountLabel, stepMatch, textMatches } from "../../lib/documents";
import type { DocumentsAction, DocumentsState } from "../../lib/documentsState";

export interface PasteBoxProps {
  state: DocumentsState;
  dispatch: Dispatch<DocumentsAction>;
  projectSelected: boolean;
  saving: boolean;
  platform: string;
  pasteArea: RefObject<HTMLTextAreaElement | null>;
  onFill: () => void;
}

// The box for text copied from a result page, with a search for long pastes.
export function PasteBox({ state, dispatch, projectSelected, saving, platform, pasteArea, onFill }: PasteBoxProps) {
  const set = (patch: Partial<DocumentsState>) => dispatch({ type: "set", patch });
  const matches = textMatches(state.pasteText, state.searchQuery);
  const disabled = !projectSelected || saving;

  const goTo = (index: number) => {
    const match = matches[index];
    set({ searchIndex: index });
    if (!match || !pasteArea.current) return;
    pasteArea.current.focus();
    pasteArea.current.setSelectionRange(match.start, match.end);
  };
  // From no match yet, forward is the first match and back the last.
  const forward = () => (state.searchIndex < 0 ? 0 : stepMatch(state.searchIndex, matches.length, 1));
  const back = () => stepMatch(state.searchIndex < 0 ? 0 : state.searchIndex, matches.length, -1);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || matches.length === 0) return;
    event.preventDefault();
    goTo(event.shiftKey ? back() : forward());
  };

  return (
    <div className="panel paste-box">
      <h2>Paste from website</h2>
      <p className="hint">
        Paste text you copied from FamilySearch/Ancestry (logged-in browser).
        {platform !== ""
          ? ` On ${platform}, you can also Read screenshot below (on-device OCR).`
          : " Screenshot OCR is not available on Linux yet — paste text here."}{" "}
        Mirn fills Name / Town / Year for you to check — it does not scrape sites or send images to the cloud. Long
        pastes can use <strong>Find in this text</strong> below.
      </p>
      <textarea
        ref={pasteArea}
        rows={5}
        spellCheck={false}
        aria-label="Paste FamilySearch or Ancestry result text"
        placeholder={"Name: …\nBirth: … in …\nFather: …\nMother: …\n(or paste a FamilySearch person card)"}
        value={state.pasteText}
        disabled={disabled}
        onChange={(event) => set({ pasteText: event.target.value, pasteNotice: null, searchIndex: -1 })}
      />
      {isLongPaste(state.pasteText) && (
        <div className="paste-search" role="group" aria-label="Find in this text">
          <input
            type="search"
            aria-label="Search in paste text"
            placeholder="Name or town…"
            value={state.searchQuery}
            disabled={disabled}
            onChange={(event) => set({ searchQuery: event.target.value, searchIndex: -1 })}
            onKeyDown={onSearchKey}
          />
          <span aria-live="polite">{state.searchQuery.trim() !== "" ? matchCountLabel(matches.length) : ""}</span>
          <button type="button" disabled={matches.length === 0} onClick={() => goTo(back())}>
            Prev
          </button>
          <button type="button" disabled={matches.length === 0} onClick={() => goTo(forward())}>
            Next
          </button>
          <p className="hint">Search names or towns here first — then check Name / Town / Year below.</p>
        </div>
      )}
      <div className="actions">
        <button type="button" disabled={disabled || state.pasteText.trim() === ""} onClick={onFill}>
          Fill Name / Town / Year
        </button>
        <button
          type="button"
          disabled={state.pasteText === ""}
          onClick={() => set({ pasteText: "", pasteNotice: null, searchQuery: "", searchIndex: -1 })}
        >
          Clear
        </button>
      </div>
      {state.pasteNotice && <p className="success-line">{state.pasteNotice}</p>}
    </div>
  );
}
