import { useEffect, useRef, useState } from "react";
import { ErrorBlock, StatusLine } from "../components/ErrorBlock";
import { FilesSavedIn } from "../components/FilesSavedIn";
import { useBusy } from "../components/hooks";
import { ProjectPicker } from "../components/ProjectPicker";
import { ScreenHeading } from "../components/ScreenHeading";
import { Working } from "../components/Working";
import { callFailure } from "../lib/errors";
import { getProjectStatus, previewAndOpen, revealPath, stopPreview } from "../lib/commands";
import { fileManagerLabel } from "../lib/device";
import { buildSite } from "../lib/sitePreview";
import { storedVaultRoot } from "../lib/settings";
import type { TreeProps } from "./props";

type Audience = "family" | "public";

// The approved tree as a private chart in the browser: built, served on the
// local preview and opened. Nothing here writes the vault.
export function TreeScreen({ projectId, onProjectChange }: TreeProps) {
  const [audience, setAudience] = useState<Audience>("family");
  const [siteFolder, setSiteFolder] = useState<string | null>(null);
  const [opened, setOpened] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [people, setPeople] = useState<{ project: string; count: number | null }>({ project: "", count: null });
  const { busy, run } = useBusy();
  // Guards a second build or reopen while one is in flight.
  const building = useRef(false);
  const id = projectId.trim();

  useEffect(() => {
    if (id === "") return;
    let stale = false;
    getProjectStatus(id, storedVaultRoot()).then(
      (status) => {
        const count = status?.indiCount;
        if (!stale) setPeople({ project: id, count: typeof count === "number" && Number.isFinite(count) ? count : null });
      },
      () => {
        if (!stale) setPeople({ project: id, count: null });
      },
    );
    return () => {
      stale = true;
    };
  }, [id]);
  const count = people.project === id ? people.count : null;

  const guarded = (work: () => Promise<void>) => {
    if (building.current) return;
    building.current = true;
    void run(async () => {
      try {
        await work();
      } catch (failure) {
        setError(callFailure("open the tree in your browser", failure));
      } finally {
        building.current = false;
      }
    });
  };

  const buildAndOpen = () => {
    if (building.current) return;
    if (id === "") {
      setError("Pick a project on Home first");
      return;
    }
    guarded(async () => {
      setError(null);
      setOpened(null);
      const built = await buildSite(id, audience);
      if (built.kind === "failed") {
        setError(built.error);
        setSiteFolder(null);
        return;
      }
      if (built.kind === "no-folder") {
        setError("Build finished but no folder path came back — try again");
        return;
      }
      setSiteFolder(built.folder);
      const address = await previewAndOpen(built.folder);
      setOpened(address);
      setNotice(`Tree opened in your browser · ${address}`);
    });
  };

  const openAgain = () => {
    if (building.current) return;
    if (!siteFolder) {
      setError("Build the tree first");
      return;
    }
    guarded(async () => {
      setError(null);
      setNotice(null);
      const address = await previewAndOpen(siteFolder);
      setOpened(address);
      setNotice(`Tree reopened · ${address}`);
    });
  };

  const stop = () =>
    void run(async () => {
      setError(null);
      setNotice(null);
      try {
        await stopPreview(siteFolder);
        setOpened(null);
        setNotice("Local preview stopped");
      } catch (failure) {
        setError(callFailure("stop the local preview", failure));
      }
    });

  const showFolder = () => {
    if (!siteFolder) {
      setError("Build the tree first");
      return;
    }
    void run(async () => {
      setError(null);
      try {
        await revealPath(siteFolder);
        setNotice(`Folder shown in ${fileManagerLabel()}: ${siteFolder}`);
      } catch (failure) {
        setError(callFailure("show the folder", failure));
      }
    });
  };

  const empty = count === 0;
  return (
    <section className="screen tree-screen">
      <ScreenHeading>Tree</ScreenHeading>
      <p className="lede">
        See your private family chart on this computer. Full Social Security numbers are stripped before anything is
        shown.
      </p>
      <ProjectPicker projectId={projectId} onProjectChange={onProjectChange} idPrefix="tree" disabled={busy} />
      <FilesSavedIn />
      {empty && (
        <div className="panel">
          <h2>Your tree is empty so far</h2>
          <p>Mirn set up the tree file for you, but nobody is on it yet. Two ways to start:</p>
          <ul>
            <li>
              <strong>Already have a family tree?</strong> Import a GEDCOM (<code>.ged</code>) from Home or Inbox —
              everyone in it appears here.
            </li>
            <li>
              <strong>Starting from scratch?</strong> Write what you know on Inbox, build a find plan on Research, then
              approve what you find.
            </li>
          </ul>
        </div>
      )}
      <div className="panel">
        <h2>Private chart</h2>
        <label className="fields">
          Audience
          <select
            value={audience}
            disabled={busy}
            onChange={(event) => setAudience(event.target.value === "public" ? "public" : "family")}
          >
            <option value="family">Family (full names &amp; dates)</option>
            <option value="public">More redacted</option>
          </select>
        </label>
        <p className="hint">
          Builds a private copy of the tree, then opens it in your browser. Publishing online is on the Share tab.
        </p>
        <div className="actions">
          <button
            type="button"
            className="primary"
            disabled={busy || id === "" || empty}
            title={empty ? "Add someone to your tree first — import a GEDCOM or approve a find" : undefined}
            onClick={buildAndOpen}
          >
            {busy ? "Opening…" : "Build & open tree"}
          </button>
          <button type="button" disabled={busy || !siteFolder} onClick={openAgain}>
            Open again
          </button>
          <button type="button" disabled={busy || !siteFolder} onClick={stop}>
            Stop preview
          </button>
          <button type="button" disabled={busy || !siteFolder} onClick={showFolder}>
            Show folder
          </button>
          <Working busy={busy} />
        </div>
        {siteFolder && <p className="mono">{siteFolder}</p>}
        {opened && (
          <p>
            Opened: <code>{opened}</code>
          </p>
        )}
      </div>
      <ErrorBlock message={error} onDismiss={() => setError(null)} />
      <StatusLine message={notice} />
    </section>
  );
}
