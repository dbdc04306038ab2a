import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";

export const PASSPHRASE_MISMATCH = "Passphrases do not match — nothing was sent.";

// A modal that asks for the passphrase, once or, for a new envelope, twice.
// The text lives only here and is emptied whenever the dialog closes.
export function PassphraseDialog({
  title,
  hint = "In-session only. Sent to engine via stdin (MIRN_PASSPHRASE_STDIN). Never argv, never logged.",
  confirmLabel = "Continue",
  twice = false,
  onSubmit,
  onCancel,
}: {
  title: string;
  hint?: string;
  confirmLabel?: string;
  twice?: boolean;
  onSubmit: (passphrase: string) => void;
  onCancel: () => void;
}) {
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const [mismatch, setMismatch] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
  }, []);

  const clear = () => {
    setFirst("");
    setSecond("");
  };
  const cancel = () => {
    clear();
    onCancel();
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (first === "") return;
    if (twice && first !== second) {
      clear();
      setMismatch(true);
      field.current?.focus();
      return;
    }
    const passphrase = first;
    clear();
    onSubmit(passphrase);
  };

  // Escape cancels; Tab goes round inside the dialog.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      cancel();
      return;
    }
    if (event.key !== "Tab" || !dialog.current) return;
    const stops = [...dialog.current.querySelectorAll<HTMLElement>("input, button")].filter(
      (el) => !(el as HTMLButtonElement).disabled,
    );
    const head = stops[0];
    const tail = stops[stops.length - 1];
    if (!head || !tail) return;
    if (event.shiftKey && document.activeElement === head) {
      event.preventDefault();
      tail.focus();
    } else if (!event.shiftKey && document.activeElement === tail) {
      event.preventDefault();
      head.focus();
    }
  };

  const ready = first !== "" && (!twice || second !== "");
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && cancel()}>
      <div
        ref={dialog}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="passphrase-title"
        onKeyDown={onKeyDown}
      >
        <form onSubmit={submit}>
          <h2 id="passphrase-title">{title}</h2>
          <p className="hint">{hint}</p>
          <label className="fields">
            Passphrase
            <input
              ref={field}
              type="password"
              autoComplete="off"
              spellCheck={false}
              value={first}
              onChange={(event) => {
                setFirst(event.target.value);
                setMismatch(false);
              }}
            />
          </label>
          {twice && (
            <label className="fields">
              Repeat passphrase
              <input
                type="password"
                autoComplete="off"
                spellCheck={false}
                value={second}
                onChange={(event) => setSecond(event.target.value)}
              />
            </label>
          )}
          {mismatch && (
            <p className="error-line" role="alert">
              {PASSPHRASE_MISMATCH}
            </p>
          )}
          <div className="actions">
            <button type="button" onClick={cancel}>
              Cancel
            </button>
            <button type="submit" className="primary" disabled={!ready}>
              {confirmLabel}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
