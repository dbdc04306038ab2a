import { useCallback, useEffect, useRef, useState } from "react";
import { ErrorBlock, StatusLine } from "../components/ErrorBlock";
import { useBusy, useLatest } from "../components/hooks";
import { ScreenHeading } from "../components/ScreenHeading";
import { Working } from "../components/Working";
import { requestAutoFind } from "../lib/autoFind";
import { failureText } from "../lib/bridge";
import { copyText } from "../lib/clipboard";
import { getEngineStatus } from "../lib/commands";
import { deviceLabel } from "../lib/device";
import { createProject, forgetProjectList, listProjects, makeSupportPack } from "../lib/engine";
import { callFailure, errorText, projectIdProblem, replyFailure } from "../lib/errors";
import { importTreeFile } from "../lib/gedcomImport";
import { useLocale } from "../lib/i18n";
import { readProjectList, replyText, type ProjectEntry } from "../lib/readers";
import { saveSelectedProject, saveVaultRoot, storedVaultRoot } from "../lib/settings";
import type { EngineStatus } from "../lib/types";
import {
  checkForUpdate,
  clientSupportReport,
  installOutcome,
  installSilently,
  upToDateMessage,
  type UpdateInfo,
} from "../lib/update";
import { SUPPORT_EMAIL } from "../lib/vendor";
import { EngineBanner } from "./home/EngineBanner";
import { FindPanel, useHomeNote } from "./home/FindPanel";
import { AdvancedUpdates, KitLine, UpdateBanner } from "./home/Updates";
import type { HomeProps } from "./props";

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent || "";
}

export function HomeScreen({ projectId, onProjectChange, onOpenInbox, onOpenResearch, onStatusDirty }: HomeProps) {
  const { t } = useLocale();
  const device = deviceLabel();
  const [projects, setProjects] = useState<ProjectEntry[]>([]);
  const [newProjectName, setNewProjectName] = useState("");
  const [vaultFolder, setVaultFolder] = useState(() => storedVaultRoot());
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [engineStatus, setEngineStatus] = useState<EngineStatus | null>(null);
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const [updating, setUpdating] = useState(false);
  const [supportText, setSupportText] = useState<string | null>(null);
  const { busy, run } = useBusy();
  const [note, dispatchNote] = useHomeNote(projectId);
  const latestProjects = useLatest(projects);
  const engineLatest = useLatest(engineStatus);
  const id = projectId.trim();
  const engineBroken = engineStatus !== null && !engineStatus.ok;

  // Every action that reports starts a new turn of the messages; an answer
  // that arrives after a later action started leaves that action's messages.
  const messageTurn = useRef(0);
  const clearMessages = useCallback(() => {
    messageTurn.current += 1;
    setStatus(null);
    setError(null);
  }, []);

  // The list, and its count as the status; null when it could not be read.
  // Its answer replaces the messages of the action that asked for it.
  const loadProjects = useCallback(async (): Promise<ProjectEntry[] | null> => {
    const turn = ++messageTurn.current;
    const report = (nextStatus: string | null, nextError: string | null) => {
      if (turn !== messageTurn.current) return;
      setStatus(nextStatus);
      setError(nextError);
    };
    try {
      const reply = await listProjects();
      if (!reply.ok) {
        report(null, replyFailure("list your projects", reply.error));
        setProjects([]);
        return null;
      }
      const found = readProjectList(reply.data);
      setProjects(found);
      report(found.length === 0 ? "No family projects yet — create one below" : `${found.length} project(s) on ${device}`, null);
      return found;
    } catch (failure) {
      report(null, callFailure("list your projects", failure));
      return null;
    }
  }, [device]);

  // A failed call counts as a broken engine, with the failure's text.
  const refreshEngine = useCallback(
    () =>
      getEngineStatus().then(setEngineStatus, (failure: unknown) =>
        setEngineStatus({ ok: false, error: failureText(failure) }),
      ),
    [],
  );

  const runCheck = useCallback(async (report: boolean) => {
    if (report) clearMessages();
    setChecking(true);
    try {
      const info = await checkForUpdate();
      setUpdateInfo(info);
      if (!report) return;
      if (info.error) setError(info.error);
      else if (!info.updateAvailable) setStatus(upToDateMessage());
    } finally {
      setChecking(false);
    }
  }, [clearMessages]);

  useEffect(() => {
    void run(loadProjects);
    void refreshEngine();
    // The silent check only shows a banner, and waits for the first paint.
    const timer = setTimeout(() => void runCheck(false), 0);
    return () => clearTimeout(timer);
  }, [run, loadProjects, refreshEngine, runCheck]);

  const selectProject = useCallback(
    (project: string) => {
      saveSelectedProject(project);
      onProjectChange(project);
    },
    [onProjectChange],
  );

  const openedMessage = (project: string) => `Opened “${project}” — enter who you’re looking for`;

  const openOrCreate = async (raw: string, createdMessage: string) => {
    const project = raw.trim();
    const problem = projectIdProblem(project);
    if (problem) {
      setError(problem);
      return;
    }
    await run(async () => {
      clearMessages();
      try {
        if (latestProjects.current.some((p) => p.project_id === project)) {
          selectProject(project);
          setStatus(openedMessage(project));
          return;
        }
        const reply = await createProject(project);
        if (!reply.ok) {
          // Opened only when the project is really there; a failure is shown
          // and the previous selection stays.
          const text = errorText(reply.error);
          forgetProjectList();
          const listed = await loadProjects();
          if (/project already exists/i.test(text) || listed?.some((p) => p.project_id === project)) {
            selectProject(project);
            setStatus(openedMessage(project));
          } else {
            setError(replyFailure(`create the project “${project}”`, reply.error));
          }
          return;
        }
        selectProject(project);
        setProjects((list) =>
          list.some((p) => p.project_id === project)
            ? list
            : [{ project_id: project, created: new Date().toISOString() }, ...list],
        );
        setStatus(createdMessage);
        await loadProjects();
      } catch (failure) {
        setError(callFailure(`open the project “${project}”`, failure));
      }
    });
  };

  const createdMessage = (project: string) => `Created “${project}” — enter who you’re looking for below`;

  const createByName = async () => {
    const project = newProjectName.trim();
    await openOrCreate(project, createdMessage(project));
    setNewProjectName("");
  };

  const saveFolder = async () => {
    saveVaultRoot(vaultFolder);
    setError(null);
    setStatus(vaultFolder.trim() !== "" ? "Custom folder saved. Refreshing projects…" : `Using the default private folder on ${device}`);
    await run(loadProjects);
  };

  const importTree = async () => {
    const target = id !== "" ? id : newProjectName.trim();
    if (target === "") {
      setError("Create or open a project first, then import a GEDCOM");
      return;
    }
    const problem = projectIdProblem(target);
    if (problem) {
      setError(problem);
      return;
    }
    await run(async () => {
      clearMessages();
      try {
        const outcome = await importTreeFile(target);
        if (outcome.kind === "no-file") setError("Pick a .ged (GEDCOM) file — only import trees you own");
        if (outcome.kind === "failed") setError(outcome.message);
        if (outcome.kind !== "imported") return;
        selectProject(target);
        onStatusDirty();
        setStatus(`Imported tree into “${target}” — open Tree or Research next`);
      } catch (failure) {
        setError(callFailure("import the tree file", failure));
      }
    });
  };

  const findFromList = (project: string) => {
    selectProject(project);
    requestAutoFind();
    onOpenResearch(project);
  };

  const install = async () => {
    const info = updateInfo;
    if (!info) return;
    setUpdating(true);
    clearMessages();
    try {
      let result = null;
      if (info.canSilentInstall) {
        setStatus("Downloading update… Mirn will restart when ready.");
        result = await installSilently();
        if (result.installed) return;
      }
      const outcome = installOutcome(info, result);
      if (outcome.open) window.open(outcome.open, "_blank", "noopener,noreferrer");
      if (outcome.status) setStatus(outcome.status);
      if (outcome.error) setError(outcome.error);
    } finally {
      setUpdating(false);
    }
  };

  const copyReport = async () => {
    await run(async () => {
      clearMessages();
      try {
        const engine = engineLatest.current;
        let text: string;
        if (engine?.ok) {
          const via = typeof engine.via === "string" ? engine.via : undefined;
          const reply = await makeSupportPack({ via, engineOk: true });
          if (!reply.ok) {
            setError(replyFailure("build the support report", reply.error));
            return;
          }
          text = replyText(reply.data) ?? "";
        } else {
          text = clientSupportReport(engine, new Date(), userAgent());
        }
        if (text.trim() === "") {
          setError("Support pack was empty — try again or run: mirn support pack");
          return;
        }
        if (await copyText(text)) {
          setSupportText(null);
          setStatus(`Support report copied. Paste it into an email to ${SUPPORT_EMAIL} — no certificates or private files.`);
        } else {
          setSupportText(text);
          setStatus("Clipboard blocked — select the report below and copy it manually.");
        }
      } catch (failure) {
        setError(callFailure("copy the support report", failure));
      }
    });
  };

  const disabledCreate = busy || engineBroken;
  return (
    <section className="screen home-screen">
      <header className="screen-header">
        <ScreenHeading>{t("home.title")}</ScreenHeading>
        <p className="lede">{t("home.lede")}</p>
      </header>

      <UpdateBanner info={updateInfo} updating={updating} onInstall={() => void install()} />
      {engineBroken && engineStatus && (
        <EngineBanner
          status={engineStatus}
          ua={userAgent()}
          busy={busy}
          onCheckAgain={() => void refreshEngine()}
          onCopyReport={() => void copyReport()}
        />
      )}

      {id === "" && (
        <div className="panel start-here">
          <h2>{t("home.startHere")}</h2>
          <p>{t("home.startHereDetail")}</p>
          <button
            type="button"
            className="primary"
            disabled={disabledCreate}
            onClick={() => void openOrCreate("my-family", createdMessage("my-family"))}
          >
            {busy ? t("home.creating") : t("home.startMyFamily")}
          </button>
        </div>
      )}

      {id !== "" ? (
        <FindPanel
          projectId={id}
          note={note}
          dispatch={dispatchNote}
          engineBroken={engineBroken}
          busy={busy}
          run={run}
          setError={setError}
          setStatus={setStatus}
          onOpenResearch={onOpenResearch}
        />
      ) : (
        <p className="hint">{t("home.guidedHint")}</p>
      )}
      <Working busy={busy} />

      <details className="panel">
        <summary>{t("home.howItWorks")}</summary>
        <ol>
          <li>
            <strong>{t("home.stepCreate")}</strong>
            {t("home.stepCreateDetail")}
            <code>my-family</code>
          </li>
          <li>
            <strong>{t("home.stepWrite")}</strong>
            {t("home.stepWriteDetail")}
          </li>
          <li>
            <strong>{t("home.stepFind")}</strong>
            {t("home.stepFindDetail")}
          </li>
          <li>
            <strong>{t("home.stepApprove")}</strong>
            {t("home.stepApproveDetail")}
          </li>
        </ol>
        <p className="hint">{t("home.filesPrivate", { device })}</p>
      </details>

      <details className="panel">
        <summary>{t("home.newProject")}</summary>
        <form
          className="inline-form"
          onSubmit={(event) => {
            event.preventDefault();
            void createByName();
          }}
        >
          <label htmlFor="home-new-project" className="visually-hidden">
            {t("home.newProject")}
          </label>
          <input
            id="home-new-project"
            type="text"
            spellCheck={false}
            autoComplete="off"
            placeholder="my-family"
            value={newProjectName}
            onChange={(event) => setNewProjectName(event.target.value)}
          />
          <button type="submit" disabled={disabledCreate}>
            {busy ? t("home.creating") : t("home.createProject")}
          </button>
        </form>
        <p className="hint">{t("home.projectIdHint")}</p>
      </details>

      <div className="panel">
        <h2>{t("home.alreadyHaveTree")}</h2>
        <p className="hint">{t("home.importGedcomHint")}</p>
        <div className="actions">
          <button type="button" disabled={busy || engineBroken} onClick={() => void importTree()}>
            {t("home.importGedcom")}
          </button>
          {id !== "" && (
            <button type="button" onClick={() => onOpenInbox(id)}>
              {t("home.openInbox")}
            </button>
          )}
        </div>
      </div>

      <div className="panel">
        <div className="panel-head">
          <h2>{t("home.yourProjects")}</h2>
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              clearMessages();
              forgetProjectList();
              void run(loadProjects);
            }}
          >
            {t("home.refresh")}
          </button>
        </div>
        {projects.length === 0 ? (
          <p className="hint">{t("home.noProjects")}</p>
        ) : (
          <ul className="project-list">
            {projects.map((p) => (
              <li key={p.project_id} className={p.project_id === id ? "selected" : undefined}>
                <button
                  type="button"
                  className="link-button"
                  aria-current={p.project_id === id ? "true" : undefined}
                  onClick={() => selectProject(p.project_id)}
                >
                  {p.project_id}
                </button>
                <button
                  type="button"
                  className="link-button"
                  aria-label={`${t("nav.research")} ${p.project_id}`}
                  onClick={() => findFromList(p.project_id)}
                >
                  {t("nav.research")}
                </button>
                {p.created && <span className="muted">{p.created}</span>}
              </li>
            ))}
          </ul>
        )}
      </div>

      <KitLine info={updateInfo} checking={checking} updating={updating} onCheck={() => void runCheck(true)} />

      <details className="panel">
        <summary>Advanced — updates &amp; support</summary>
        <AdvancedUpdates
          info={updateInfo}
          checking={checking}
          updating={updating}
          busy={busy}
          device={device}
          onCheck={() => void runCheck(true)}
          onInstall={() => void install()}
          onCopyReport={() => void copyReport()}
        />
        <form
          className="inline-form"
          onSubmit={(event) => {
            event.preventDefault();
            void saveFolder();
          }}
        >
          <label htmlFor="home-vault-root">{t("home.vaultRoot")}</label>
          <input
            id="home-vault-root"
            type="text"
            spellCheck={false}
            autoComplete="off"
            placeholder={t("home.vaultPlaceholder")}
            value={vaultFolder}
            onChange={(event) => setVaultFolder(event.target.value)}
          />
          <button type="submit" disabled={busy}>
            {t("home.save")}
          </button>
        </form>
      </details>

      <ErrorBlock message={error} onDismiss={() => setError(null)} />
      <StatusLine message={status} />
      {supportText !== null && (
        <div className="support-box">
          <label htmlFor="home-support-report">Support report (select all → copy)</label>
          <textarea
            id="home-support-report"
            readOnly
            rows={12}
            value={supportText}
            onFocus={(event) => event.currentTarget.select()}
          />
        </div>
      )}
    </section>
  );
}
