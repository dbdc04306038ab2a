import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ErrorBlock } from "./components/ErrorBlock";
import { useDismiss } from "./components/hooks";
import { getProjectStatus } from "./lib/commands";
import { listProjects } from "./lib/engine";
import { useLocale } from "./lib/i18n";
import { navigationModel, NEEDS_PROJECT, type NavEntry, type ScreenKey } from "./lib/navigation";
import { readProjectList } from "./lib/readers";
import { loadSettings, saveSelectedProject, storedVaultRoot } from "./lib/settings";
import { ApproveScreen } from "./screens/Approve";
import { DocumentsScreen } from "./screens/Documents";
import { FindScreen } from "./screens/Find";
import { HomeScreen } from "./screens/Home";
import { SecretsScreen } from "./screens/Secrets";
import { ShareScreen } from "./screens/Share";
import { TreeScreen } from "./screens/Tree";

type Mounted = Partial<Record<ScreenKey, true>>;

// The stored project is checked once against the vault; one that is gone is
// forgotten. A failed listing keeps the selection.
export async function restoreProject(storedId: string): Promise<"keep" | "clear"> {
  if (storedId === "") return "keep";
  try {
    const reply = await listProjects();
    if (!reply.ok) return "keep";
    const known = readProjectList(reply.data).some((p) => p.project_id === storedId);
    return known ? "keep" : "clear";
  } catch {
    return "keep";
  }
}

export function App() {
  const { t } = useLocale();
  const [screen, setScreen] = useState<ScreenKey>("home");
  const [mounted, setMounted] = useState<Mounted>({ home: true });
  const [projectId, setProjectId] = useState(() => loadSettings().selectedProjectId);
  const [status, setStatus] = useState({ hasPeople: false, pendingProposals: 0 });
  const [researchFocus, setResearchFocus] = useState(0);
  const [statusRevision, setStatusRevision] = useState(0);
  const [moreOpen, setMoreOpen] = useState(false);
  const moreButton = useRef<HTMLButtonElement>(null);
  const moreMenu = useRef<HTMLDivElement>(null);
  const panes = useRef<Partial<Record<ScreenKey, HTMLDivElement | null>>>({});
  const firstScreen = useRef(true);

  useEffect(() => {
    let gone = false;
    const stored = loadSettings().selectedProjectId;
    void restoreProject(stored).then((verdict) => {
      if (gone || verdict !== "clear") return;
      saveSelectedProject("");
      setProjectId((current) => (current === stored ? "" : current));
    });
    return () => {
      gone = true;
    };
  }, []);

  // Each answer belongs to the inputs that asked for it.
  useEffect(() => {
    let stale = false;
    const id = projectId.trim();
    if (id === "") return;
    getProjectStatus(id, storedVaultRoot()).then(
      (answer) => {
        if (stale) return;
        const pending = answer?.pendingProposals;
        setStatus({
          hasPeople: Boolean(answer?.hasPeople),
          pendingProposals: typeof pending === "number" && Number.isFinite(pending) ? pending : 0,
        });
      },
      () => {
        if (!stale) setStatus({ hasPeople: false, pendingProposals: 0 });
      },
    );
    return () => {
      stale = true;
    };
  }, [projectId, screen, statusRevision]);

  // After a switch, focus goes to the new screen's heading.
  useEffect(() => {
    if (firstScreen.current) {
      firstScreen.current = false;
      return;
    }
    panes.current[screen]?.querySelector<HTMLElement>("[data-screen-heading]")?.focus();
  }, [screen]);

  const show = useCallback((key: ScreenKey) => {
    setMounted((m) => (m[key] ? m : { ...m, [key]: true }));
    setScreen(key);
    setMoreOpen(false);
  }, []);

  const openWith = useCallback(
    (key: ScreenKey, raiseFocus = false) =>
      (id: string) => {
        setProjectId(id);
        if (raiseFocus) setResearchFocus((n) => n + 1);
        show(key);
      },
    [show],
  );
  const onOpenInbox = useCallback((id: string) => openWith("inbox")(id), [openWith]);
  const onOpenResearch = useCallback((id: string) => openWith("research", true)(id), [openWith]);
  const onOpenApprove = useCallback((id: string) => openWith("approve")(id), [openWith]);
  const onOpenTree = useCallback((id: string) => openWith("tree")(id), [openWith]);
  const onStatusDirty = useCallback(() => setStatusRevision((n) => n + 1), []);
  const onProjectChange = useCallback((id: string) => setProjectId(id), []);
  const closeMore = useCallback(() => setMoreOpen(false), []);
  useDismiss(moreOpen, closeMore, moreButton, moreMenu);

  const onNav = (key: ScreenKey) => {
    if (key === "research") setResearchFocus((n) => n + 1);
    show(key);
  };

  // Without a project there is no status to show.
  const projectSelected = projectId.trim() !== "";
  const hasPeople = projectSelected && status.hasPeople;
  const pendingProposals = projectSelected ? status.pendingProposals : 0;
  const nav = navigationModel({ projectSelected, hasPeople, pendingProposals, screen, moreOpen }, t);
  const navButton = (entry: NavEntry, className: string) => (
    <button
      key={entry.key}
      type="button"
      className={entry.active ? `${className} active` : className}
      aria-current={entry.active ? "page" : undefined}
      title={entry.title}
      disabled={entry.disabled}
      onClick={() => onNav(entry.key)}
    >
      {entry.label}
    </button>
  );

  const pane = (key: ScreenKey, content: () => ReactNode) =>
    mounted[key] ? (
      <div
        key={key}
        className="screen-pane"
        hidden={screen !== key}
        ref={(el) => {
          panes.current[key] = el;
        }}
      >
        {content()}
      </div>
    ) : null;

  const project = { projectId, onProjectChange };
  const showMissingProject = NEEDS_PROJECT.has(screen) && !projectSelected;

  return (
    <div className="app">
      <header className="app-header">
        <div className="brand">
          <img src="/mirn-mark.svg" width={28} height={28} alt="" />
          <span className="brand-name">Mirn</span>
          <span className="brand-tagline">{t("brand.tagline")}</span>
        </div>
        <nav className="main-nav" aria-label={t("nav.mainAria")}>
          {nav.bar.map((entry) => navButton(entry, "nav-button"))}
          {nav.more && (
            <div className="more">
              <button
                ref={moreButton}
                type="button"
                className={nav.more.active ? "nav-button active" : "nav-button"}
                aria-expanded={moreOpen}
                aria-controls="more-menu"
                onClick={() => setMoreOpen((open) => !open)}
              >
                {t("nav.more")}
              </button>
              {moreOpen && (
                <div id="more-menu" className="more-menu" ref={moreMenu}>
                  {nav.more.entries.map((entry) => navButton(entry, "more-entry"))}
                  <p className="hint">{t("nav.moreHint")}</p>
                </div>
              )}
            </div>
          )}
        </nav>
        {projectId.trim() !== "" && (
          <span className="project-chip" title={t("nav.selectedProject")}>
            {projectId}
          </span>
        )}
      </header>
      <main className="app-main">
        {pane("home", () => (
          <HomeScreen
            {...project}
            onOpenInbox={onOpenInbox}
            onOpenResearch={onOpenResearch}
            onStatusDirty={onStatusDirty}
          />
        ))}
        {pane("inbox", () => (
          <DocumentsScreen
            {...project}
            onOpenResearch={onOpenResearch}
            onOpenApprove={onOpenApprove}
            onStatusDirty={onStatusDirty}
            active={screen === "inbox"}
          />
        ))}
        {pane("research", () => (
          <FindScreen
            {...project}
            onOpenInbox={onOpenInbox}
            onOpenApprove={onOpenApprove}
            researchFocus={researchFocus}
            onStatusDirty={onStatusDirty}
          />
        ))}
        {pane("approve", () => (
          <ApproveScreen
            {...project}
            onOpenResearch={onOpenResearch}
            onOpenTree={onOpenTree}
            onStatusDirty={onStatusDirty}
            active={screen === "approve"}
          />
        ))}
        {pane("tree", () => <TreeScreen {...project} />)}
        {pane("share", () => <ShareScreen {...project} />)}
        {pane("secrets", () => <SecretsScreen initialProjectId={projectId.trim() === "" ? null : projectId} />)}
        {showMissingProject && <ErrorBlock message="Select a project on Home first." />}
      </main>
    </div>
  );
}
