import { STDERR_MARKER } from "../lib/errors";
import { useLocale } from "../lib/i18n";

// A failure shown whole: the message and, apart, what the engine wrote on its
// error stream. Line breaks are kept; long text scrolls inside the block.
export function ErrorBlock({ message, onDismiss }: { message: string | null | undefined; onDismiss?: () => void }) {
  const { t } = useLocale();
  if (!message) return null;
  const marker = `\n\n${STDERR_MARKER}\n`;
  const at = message.indexOf(marker);
  const head = at >= 0 ? message.slice(0, at) : message;
  const stderr = at >= 0 ? message.slice(at + marker.length) : null;
  return (
    <div className="banner banner-error" role="alert">
      <div className="error-text" tabIndex={0}>
        {head}
        {stderr !== null && (
          <>
            <div className="stderr-marker">{STDERR_MARKER}</div>
            <pre className="stderr">{stderr}</pre>
          </>
        )}
      </div>
      {onDismiss && (
        <button type="button" className="banner-dismiss" onClick={onDismiss}>
          {t("common.dismiss")}
        </button>
      )}
    </div>
  );
}

// A one-line success message.
export function StatusLine({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  return (
    <p className="banner banner-ok" role="status">
      {message}
    </p>
  );
}
