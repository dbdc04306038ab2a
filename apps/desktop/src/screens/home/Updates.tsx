import { External } from "../../components/External";
import { APP_BUILD, APP_VERSION } from "../../lib/appVersion";
import type { UpdateInfo } from "../../lib/update";
import { SUPPORT_EMAIL, SUPPORT_PAGE } from "../../lib/vendor";

export function upToDate(info: UpdateInfo | null): boolean {
  return info !== null && !info.updateAvailable && info.error === null;
}

export function UpdateBanner({
  info,
  updating,
  onInstall,
}: {
  info: UpdateInfo | null;
  updating: boolean;
  onInstall: () => void;
}) {
  if (!info?.updateAvailable || !info.latest) return null;
  return (
    <div className="banner banner-ok update-banner" role="status">
      <div>
        <h2>Update available — v{info.latest.version}</h2>
        <p>{info.latest.notes || "A newer Mirn kit is ready. Your vault stays on this computer."}</p>
        <div className="actions">
          {info.canSilentInstall && (
            <button type="button" disabled={updating} onClick={onInstall}>
              {updating ? "Updating…" : "Install update"}
            </button>
          )}
          {info.downloadUrl && (
            <External href={info.downloadUrl}>
              {info.canSilentInstall ? "Download page instead" : "Download update"}
            </External>
          )}
        </div>
      </div>
    </div>
  );
}

export interface UpdateControlsProps {
  info: UpdateInfo | null;
  checking: boolean;
  updating: boolean;
  onCheck: () => void;
}

function checkLabel(checking: boolean, updating: boolean): string {
  if (checking) return "Checking…";
  return updating ? "Updating…" : "Check for updates";
}

// The line under the project list.
export function KitLine({ info, checking, updating, onCheck }: UpdateControlsProps) {
  return (
    <p className="kit-line">
      <button type="button" className="link-button" disabled={checking || updating} onClick={onCheck}>
        {checkLabel(checking, updating)}
      </button>{" "}
      <span className="muted">
        Kit v{APP_VERSION} (build {APP_BUILD}){upToDate(info) ? " · up to date" : ""}
      </span>
    </p>
  );
}

export function AdvancedUpdates({
  info,
  checking,
  updating,
  busy,
  device,
  onCheck,
  onInstall,
  onCopyReport,
}: UpdateControlsProps & {
  busy: boolean;
  device: string;
  onInstall: () => void;
  onCopyReport: () => void;
}) {
  return (
    <>
      <p>
        Most people can ignore this. App version <strong>v{APP_VERSION}</strong>
        {upToDate(info) ? " · up to date" : ""}. Files stay in a private folder on {device} unless you change it
        below.
      </p>
      <div className="actions">
        <button type="button" disabled={checking || updating} onClick={onCheck}>
          {checkLabel(checking, updating)}
        </button>
        {info?.canSilentInstall && (
          <button type="button" disabled={checking || updating} onClick={onInstall}>
            {updating ? "Updating…" : "Install update"}
          </button>
        )}
        {info?.downloadUrl && <External href={info.downloadUrl}>Open download page</External>}
      </div>
      <p className="hint">
        Mac: Install update uses a signed in-app package when available; otherwise open the download page. Windows:
        reinstall from the download zip until the signed updater lands. Linux: install the new package from the
        download page.
      </p>
      <p>
        Something not working? Copy a short, redacted report — no certificates or private files — and paste it into an
        email to <External href={SUPPORT_PAGE}>{SUPPORT_EMAIL}</External>.
      </p>
      <div className="actions">
        <button type="button" disabled={busy} onClick={onCopyReport}>
          Copy report for support
        </button>
      </div>
    </>
  );
}
