import type { ClipboardEvent, DragEvent, RefObject } from "react";
import { MessageText } from "../../components/ErrorBlock";
import { imageFromTransfer } from "../../lib/documents";
import { isProblemStatus } from "../../lib/documentsState";

const HINTS: Record<string, string> = {
  Mac:
    "On-device OCR (Apple Vision) — image stays on this Mac. Paste a screenshot here (⌘V), drop an image into this " +
    "box, or choose a file. Not the same as Drop photos below (those are saved only).",
  Windows:
    "On-device OCR (Windows.Media.Ocr) — image stays on this PC. Paste a screenshot here (Ctrl+V), drop an image " +
    "into this box, or choose a file. Not the same as Drop photos below (those are saved only).",
  Linux:
    "On-device OCR — image stays on this computer. Paste a screenshot here (Ctrl+V), drop an image into this box, " +
    "or choose a file. Not the same as Drop photos below (those are saved only).",
};
const UNAVAILABLE_HINT =
  "Screenshot OCR is not available yet on this OS. Paste website text above — that path is more reliable and works everywhere.";
const PRINTED_ONLY =
  "Printed English result cards only — this is not Italian civil-act handwriting (atti di nascita/matrimonio). Use " +
  "What does this say? or Transkribus practice for Italian acts.";

export interface ScreenshotBoxProps {
  boxRef: RefObject<HTMLDivElement | null>;
  platform: string; // "" where there is no on-device recognition
  projectSelected: boolean;
  recognising: boolean;
  saving: boolean;
  status: string | null;
  dragOver: boolean;
  onDragOver: (over: boolean) => void;
  onImage: (file: File) => void;
  onChoose: () => void;
}

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

// A pasted or dropped screenshot, read on this computer.
export function ScreenshotBox({
  boxRef,
  platform,
  projectSelected,
  recognising,
  saving,
  status,
  dragOver,
  onDragOver,
  onImage,
  onChoose,
}: ScreenshotBoxProps) {
  const available = platform !== "";
  const ready = available && projectSelected && !recognising;

  // The box takes the image: the event goes no further.
  const take = (transfer: DataTransfer | null, event: { preventDefault(): void; stopPropagation(): void }) => {
    if (!ready) return;
    const image = imageFromTransfer(transfer);
    if (!image) return;
    event.preventDefault();
    event.stopPropagation();
    onImage(image);
  };

  return (
    <div className="panel screenshot-box">
      <h2>{available ? `Read screenshot (${platform})` : "Read screenshot"}</h2>
      <p className="hint">
        {available ? HINTS[platform] : UNAVAILABLE_HINT} {PRINTED_ONLY}
      </p>
      <div
        ref={boxRef}
        role="region"
        aria-label="Read screenshot for on-device OCR"
        tabIndex={available && projectSelected ? 0 : -1}
        className={[
          "dropzone",
          "shot-drop",
          dragOver ? "dropzone-active" : "",
          available ? "" : "dimmed",
        ]
          .filter(Boolean)
          .join(" ")}
        onPaste={(event: ClipboardEvent) => take(event.clipboardData, event)}
        onDragOver={(event) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          event.stopPropagation();
          onDragOver(true);
        }}
        onDragLeave={() => onDragOver(false)}
        onDrop={(event) => {
          onDragOver(false);
          take(event.dataTransfer, event);
        }}
      >
        <p>
          <strong>
            {recognising ? "Reading screenshot on-device…" : available ? "Paste or drop screenshot here" : "Unavailable on this OS"}
          </strong>
        </p>
        <p className="hint">Printed English result cards work best. Check every field — OCR can misread names and towns.</p>
        <button
          type="button"
          disabled={!available || recognising || saving || !projectSelected}
          title={available ? "Choose a PNG/JPEG screenshot" : "Not available on this OS yet — paste website text"}
          onClick={onChoose}
        >
          {recognising ? "Reading…" : "Choose screenshot…"}
        </button>
      </div>
      {status ? (
        <p className={isProblemStatus(status) ? "error-line" : "success-line"} role="status">
          <MessageText text={status} inline />
        </p>
      ) : (
        <p className="hint">{available ? "Ready for a printed English screenshot." : "OCR unavailable — paste website text instead."}</p>
      )}
    </div>
  );
}
