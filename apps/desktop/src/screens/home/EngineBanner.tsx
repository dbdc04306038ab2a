import { External } from "../../components/External";
import type { EngineStatus } from "../../lib/types";
import { DOWNLOAD_PAGE, SUPPORT_EMAIL, SUPPORT_PAGE } from "../../lib/vendor";

type BannerPlatform = "mac" | "windows" | "linux";

export function bannerPlatform(ua: string): BannerPlatform {
  if (ua.includes("Windows")) return "windows";
  if (ua.includes("Linux")) return "linux";
  return "mac";
}

const STILL_STUCK = (
  <li>
    Still stuck? Email <External href={SUPPORT_PAGE}>{SUPPORT_EMAIL}</External>
  </li>
);

// Shown while the engine status is known and not ok.
export function EngineBanner({
  status,
  ua,
  busy,
  onCheckAgain,
  onCopyReport,
}: {
  status: EngineStatus;
  ua: string;
  busy: boolean;
  onCheckAgain: () => void;
  onCopyReport: () => void;
}) {
  const platform = bannerPlatform(ua);
  const detail = typeof status.error === "string" && status.error.trim() !== "" ? status.error : null;
  return (
    <div className="banner banner-error engine-banner" role="alert">
      <div>
        <h2>Something’s missing from this install</h2>
        {platform === "mac" && (
          <>
            <p>
              Mirn can’t start Documents, Find, or Approve until you reinstall the Mac app. Quit Mirn, download a fresh
              copy, drag it out of the disk image, and open it again.
            </p>
            <ol>
              <li>
                Download from <External href={DOWNLOAD_PAGE}>{DOWNLOAD_PAGE}</External>, replace <code>Mirn.app</code>,
                then reopen. Or use Home → Advanced → Check for updates if this build already has that button.
              </li>
              {STILL_STUCK}
            </ol>
          </>
        )}
        {platform === "windows" && (
          <>
            <p>
              Mirn can’t start Documents, Find, or Approve until its engine is back. Quit Mirn and install the Windows
              kit again over the old app — your vault stays on this PC.
            </p>
            <ol>
              <li>
                Download from <External href={DOWNLOAD_PAGE}>{DOWNLOAD_PAGE}</External>, install it over the old app,
                then reopen.
              </li>
              {STILL_STUCK}
            </ol>
          </>
        )}
        {platform === "linux" && (
          <>
            <p>
              Mirn can’t start Documents, Find, or Approve until its engine is installed beside the app. Reinstall Mirn
              from the <External href={DOWNLOAD_PAGE}>Linux download page</External>; if the window does not open at all,
              install your system’s WebKitGTK 4.1 package first.
            </p>
            <ol>{STILL_STUCK}</ol>
          </>
        )}
        {detail && <p className="engine-detail">Details: {detail}</p>}
        <div className="actions">
          <button type="button" onClick={onCheckAgain}>
            Check again
          </button>
          <button type="button" disabled={busy} onClick={onCopyReport}>
            Copy report for support
          </button>
        </div>
      </div>
    </div>
  );
}
