import { useState } from "react";
import { STDERR_MARKER, splitDetails } from "../lib/errors";
import { useLocale } from "../lib/i18n";

// Text with the engine's error stream apart, line breaks kept.
function WithStderr({ text }: { text: string }) {
  const marker = `\n\n${STDERR_MARKER}\n`;
  const at = text.indexOf(marker);
  if (at < 0) return <>{text}</>;
  return (
    <>
      {text.slice(0, at)}
      <div className="stderr-marker">{STDERR_MARKER}</div>
      <pre className="stderr">{text.slice(at + marker.length)}</pre>
    </>
  );
}

// A message whose technical words, when it has any, wait behind "Details".
// Inline, inside a paragraph, the words are plain text.
export function MessageText({ text, inline = false }: { text: string; inline?: boolean }) {
  const { summary, details } = splitDetails(text);
  const [open, setOpen] = useState(false);
  if (details === null) return <WithStderr text={summary} />;
  return (
    <>
      {summary}{" "}
      <button type="button" className="link-button details-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        Details
      </button>
      {open &&
        (inline ? (
          <span className="details-text">{details}</span>
        ) : (
          <div className="details-text">
            <WithStderr text={details} />
          </div>
        ))}
    </>
  );
}

// A failure shown whole. Long text scrolls inside the block.
export function ErrorBlock({ message, onDismiss }: { message: string | null | undefined; onDismiss?: () => void }) {
  const { t } = useLocale();
  if (!message) return null;
  return (
    <div className="banner banner-error" role="alert">
      <div className="error-text" tabIndex={0}>
        <MessageText text={message} />
      </div>
      {onDismiss && (
        <button type="button" className="banner-dismiss" onClick={onDismiss}>
          {t("common.dismiss")}
        </button>
      )}
    </div>
  );
}

// A one-line success message (an install that fell back carries details).
export function StatusLine({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  if (splitDetails(message).details === null) {
    return (
      <p className="banner banner-ok" role="status">
        {message}
      </p>
    );
  }
  return (
    <div className="banner banner-ok" role="status">
      <div>
        <MessageText text={message} />
      </div>
    </div>
  );
}
